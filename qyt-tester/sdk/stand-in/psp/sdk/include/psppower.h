/* Stands in for the SDK's psppower.h in the tests: the clocks. */
#ifndef STAND_IN_PSPPOWER_H
#define STAND_IN_PSPPOWER_H

#ifdef __cplusplus
extern "C" {
#endif

int scePowerSetClockFrequency(int pllfreq, int cpufreq, int busfreq);
int scePowerGetCpuClockFrequency(void);

#ifdef __cplusplus
}
#endif

#endif
