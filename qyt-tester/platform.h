// The platform layer: the device operations that qyt-tester calls, under the
// device's own names, and the controller sample they fill. On the device they
// come from device/ (the psp preset) or from the platform's SDK; on a desktop,
// from the simulated device (simulated_device.cpp); in the unit tests, from a
// fake.
#ifndef QYT_TESTER_PLATFORM_H
#define QYT_TESTER_PLATFORM_H

#ifdef __PSP__

// The device build: the SDK's own declarations.
#include <pspctrl.h>
#include <pspdebug.h>
#include <pspkernel.h>
#include <psppower.h>

#else

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One controller sample, 16 bytes.
typedef struct SceCtrlData {
    uint32_t TimeStamp;  // when it was taken, in microseconds
    uint32_t Buttons;    // one bit per button held down; kCrossButton is Cross
    uint8_t unused[8];   // the analog stick and reserved bytes, never read
} SceCtrlData;

// The debug text screen: set up, cleared, written at the cursor ("\n" starts
// a new line). The format and its arguments are those of printf.
void pspDebugScreenInit(void);
void pspDebugScreenClear(void);
void pspDebugScreenPrintf(const char* format, ...);

// The largest block of free memory, in bytes; negative for an error.
int32_t sceKernelMaxFreeMemSize(void);

// The clocks, in MHz.
int scePowerSetClockFrequency(int cpuMHz, int ramMHz, int busMHz);
int scePowerGetCpuClockFrequency(void);

// Stores `count` controller samples, one per record, and returns how many.
int sceCtrlReadBufferPositive(SceCtrlData* samples, int count);

// Ends the program and returns to the system.
void sceKernelExitGame(void);

#ifdef __cplusplus
}

// With the SDK this sizes the C library's heap; these builds have no such
// heap, and the declaration leaves nothing behind.
#define PSP_HEAP_SIZE_KB(size_kb) \
    static_assert((size_kb) > 0 || (size_kb) == -1, "a size in KiB, or -1 for all the memory but a threshold")

static_assert(sizeof(SceCtrlData) == 16, "a controller sample is 16 bytes");
static_assert(offsetof(SceCtrlData, Buttons) == 4, "the button word is at byte 4");
#endif

#endif

#ifdef __cplusplus
#include <cstdint>

// Cross's bit in a sample's button word: the button that ends the wait.
constexpr uint32_t kCrossButton = 0x4000;
#endif

#endif
