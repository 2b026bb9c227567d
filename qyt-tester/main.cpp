// qyt-tester: a self-test that runs on the device. It reports on the debug
// screen whether the kernel has at least 20 MiB of free memory and whether the
// CPU clock, once set to 333 MHz, reads back as 333 give or take 1; then it
// waits for Cross and hands control back to the system.
//
// The module's declaration to the system is module.cpp.

#include <cstdint>

#include "platform.h"

constexpr int32_t kMinFreeBytes = 20 * 1024 * 1024;

int32_t nbErrors = 0;  // failed checks; counted, never shown

int ok() {
    pspDebugScreenPrintf("ok\n");
    return 1;
}

int error() {
    pspDebugScreenPrintf("ERROR\n");
    nbErrors = nbErrors + 1;
    return 0;
}

// The label comes first, so that a call that hangs shows which check it is.
// The size is compared as a signed number, so an error code fails; exactly
// 20 MiB passes.
int testFreeRam() {
    pspDebugScreenPrintf("sceKernelMaxFreeMemSize > 20MB...");
    const int32_t freeBytes = static_cast<int32_t>(sceKernelMaxFreeMemSize());
    if (freeBytes < kMinFreeBytes) return error();
    return ok();
}

// The clock is set before its label is printed. One unsigned comparison
// accepts 332 to 334: anything below 332, negative values included, wraps
// round to a large number.
int testFrequencies() {
    scePowerSetClockFrequency(333, 333, 166);
    pspDebugScreenPrintf("scePowerGetCpuClockFrequency = 333...");
    const uint32_t cpuMHz = static_cast<uint32_t>(scePowerGetCpuClockFrequency());
    if (cpuMHz - 332U < 3U) return ok();
    return error();
}

int main(int /*argc*/, char* /*argv*/[]) {
    pspDebugScreenInit();
    pspDebugScreenClear();
    pspDebugScreenPrintf("Testing QYT\n\n");
    // Free memory is measured before the clock is changed.
    testFreeRam();
    testFrequencies();
    pspDebugScreenPrintf("\nPress X to exit\n\n");

    SceCtrlData sample;
    do {
        sceCtrlReadBufferPositive(&sample, 1);
    } while ((sample.Buttons & kCrossButton) == 0);

    pspDebugScreenPrintf("Exiting...\n");
    sceKernelExitGame();
    return 0;
}
