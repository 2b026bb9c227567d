/* Stands in for the SDK's psploadexec.h in the tests: the program's end, and
   the callback that the HOME menu's quit runs. */
#ifndef STAND_IN_PSPLOADEXEC_H
#define STAND_IN_PSPLOADEXEC_H

#ifdef __cplusplus
extern "C" {
#endif

void sceKernelExitGame(void);
int sceKernelRegisterExitCallback(int cbid);

#ifdef __cplusplus
}
#endif

#endif
