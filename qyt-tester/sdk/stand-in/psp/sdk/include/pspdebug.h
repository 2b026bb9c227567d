/* Stands in for the SDK's pspdebug.h in the tests: the debug screen. */
#ifndef STAND_IN_PSPDEBUG_H
#define STAND_IN_PSPDEBUG_H

#include "psptypes.h"
#include "pspmoduleinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

void pspDebugScreenInit(void);
void pspDebugScreenClear(void);
void pspDebugScreenPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
