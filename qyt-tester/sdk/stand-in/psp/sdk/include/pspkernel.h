/* Stands in for the SDK's pspkernel.h in the tests: of the kernel's
   functions, those the tester calls, the free memory here and the others in
   the headers it includes, as the SDK's does. */
#ifndef STAND_IN_PSPKERNEL_H
#define STAND_IN_PSPKERNEL_H

#include "psptypes.h"
#include "psploadexec.h"
#include "pspthreadman.h"

#ifdef __cplusplus
extern "C" {
#endif

SceSize sceKernelMaxFreeMemSize(void);

#ifdef __cplusplus
}
#endif

#endif
