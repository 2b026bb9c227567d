// Stands in for the SDK's libraries in the test that links the SDK routes'
// program on this machine and runs it (sdk_test.py): each call that matters to
// HOME's quit is written on standard output, a line each. The user chooses
// HOME's quit during the first controller read, and the exit callback runs at
// the next call that runs callbacks, as the system runs it. Cross is never
// pressed, so a wait that runs no callbacks gives up after a few reads.

#include <pspctrl.h>
#include <pspdebug.h>
#include <pspkernel.h>
#include <psppower.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char _gp[4];

namespace {

constexpr int kCallbackId = 7;
constexpr int kReadsWithoutQuit = 3;

int (*createdCallback)(int, int, void*) = nullptr;
void* createdArgument = nullptr;
bool exitCallbackRegistered = false;
bool quitChosen = false;
int reads = 0;

}  // namespace

int sceKernelCreateCallback(const char* name, int (*func)(int, int, void*), void* arg) {
    std::printf("sceKernelCreateCallback %s\n", name);
    createdCallback = func;
    createdArgument = arg;
    return kCallbackId;
}

int sceKernelRegisterExitCallback(int cbid) {
    std::printf("sceKernelRegisterExitCallback %d\n", cbid);
    exitCallbackRegistered = cbid == kCallbackId && createdCallback != nullptr;
    return exitCallbackRegistered ? 0 : -1;
}

int sceKernelCheckCallback(void) {
    std::printf("sceKernelCheckCallback\n");
    if (!quitChosen || !exitCallbackRegistered) return 0;
    quitChosen = false;
    std::printf("the exit callback runs\n");
    createdCallback(1, 0, createdArgument);
    return 1;
}

int sceCtrlReadBufferPositive(SceCtrlData* pad_data, int count) {
    std::printf("sceCtrlReadBufferPositive\n");
    if (++reads > kReadsWithoutQuit) {
        std::printf("HOME's quit did not end the wait\n");
        std::exit(1);
    }
    quitChosen = true;
    std::memset(pad_data, 0, sizeof *pad_data * count);
    return count;
}

void sceKernelExitGame(void) {
    std::printf("sceKernelExitGame\n");
    std::exit(0);
}

void pspDebugScreenInit(void) { std::printf("pspDebugScreenInit\n"); }
void pspDebugScreenClear(void) {}
void pspDebugScreenPrintf(const char* /*fmt*/, ...) {}

SceSize sceKernelMaxFreeMemSize(void) { return 24 * 1024 * 1024; }
int scePowerSetClockFrequency(int /*pllfreq*/, int /*cpufreq*/, int /*busfreq*/) { return 0; }
int scePowerGetCpuClockFrequency(void) { return 333; }
