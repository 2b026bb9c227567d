/* Stands in for the SDK's pspthreadman.h in the tests: a callback made, and
   the callbacks that are due run. */
#ifndef STAND_IN_PSPTHREADMAN_H
#define STAND_IN_PSPTHREADMAN_H

#ifdef __cplusplus
extern "C" {
#endif

int sceKernelCreateCallback(const char *name, int (*func)(int arg1, int arg2, void *arg), void *arg);
int sceKernelCheckCallback(void);

#ifdef __cplusplus
}
#endif

#endif
