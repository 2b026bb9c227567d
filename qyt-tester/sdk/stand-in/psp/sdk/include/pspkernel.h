/* Stands in for the SDK's pspkernel.h in the tests: of the kernel's
   functions, the two the tester calls. */
#ifndef STAND_IN_PSPKERNEL_H
#define STAND_IN_PSPKERNEL_H

#include "psptypes.h"

#ifdef __cplusplus
extern "C" {
#endif

SceSize sceKernelMaxFreeMemSize(void);
void sceKernelExitGame(void);

#ifdef __cplusplus
}
#endif

#endif
