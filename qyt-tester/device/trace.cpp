// The trace of trace.h, and the three calls it wraps: the free memory, the
// clock read back and the controller read go through here on their way to
// the system. The controller read also runs the callbacks that are due, as
// the wait for Cross is where the program waits (exit_callback.cpp).

#include "trace.h"

#include <stdint.h>

#include "../platform.h"
#include "format.h"

extern "C" {
// imports.S: the system's own functions behind the wrapped ones, and the write
int32_t kernelMaxFreeMemSize(void);
int powerGetCpuClockFrequency(void);
int ctrlReadBufferPositive(SceCtrlData* samples, int count);
int sceIoWrite(int descriptor, const void* data, size_t length);
int sceKernelCheckCallback(void);
}

namespace {

constexpr int kStandardOutput = 1;

bool printedSinceRead = false;

}  // namespace

// Variadic as the screen's printf is, whose formatter it shares: the device has no C++ library.
void traceLine(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
    char line[64];
    va_list arguments;
    va_start(arguments, format);
    const size_t length = formatText(line, sizeof line, format, arguments);
    va_end(arguments);
    traceText(line, length);
}

void traceText(const char* text, size_t length) { sceIoWrite(kStandardOutput, text, length); }

void tracePrinted() { printedSinceRead = true; }

int32_t sceKernelMaxFreeMemSize(void) {
    const int32_t freeBytes = kernelMaxFreeMemSize();
    traceLine("qyt-tester: sceKernelMaxFreeMemSize = %d\n", freeBytes);
    return freeBytes;
}

int scePowerGetCpuClockFrequency(void) {
    const int cpuMHz = powerGetCpuClockFrequency();
    traceLine("qyt-tester: scePowerGetCpuClockFrequency = %d\n", cpuMHz);
    return cpuMHz;
}

// Every frame the program waits reads the controller: only the first read
// after a print is traced. HOME's quit, once chosen, runs here.
int sceCtrlReadBufferPositive(SceCtrlData* samples, int count) {
    if (printedSinceRead) {
        printedSinceRead = false;
        traceLine("qyt-tester: sceCtrlReadBufferPositive after a print\n");
    }
    sceKernelCheckCallback();
    return ctrlReadBufferPositive(samples, count);
}
