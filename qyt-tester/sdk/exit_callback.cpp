// HOME's quit in the builds with the platform's SDK: when the user chooses to
// quit from the HOME menu, the system runs the program's exit callback, which
// ends the program. The system runs a callback only in the thread that made
// it, and only while that thread is in a call that runs callbacks. The
// program has one thread: the SDK's start-up runs the constructor below in it
// before main, and the link sends main's controller read through the wrap
// below (-Wl,--wrap=sceCtrlReadBufferPositive), so that the wait for Cross
// runs the callbacks that are due. main.cpp knows nothing of it.

#include <pspctrl.h>
#include <pspkernel.h>

namespace {

int quit(int /*count*/, int /*argument*/, void* /*common*/) {
    sceKernelExitGame();
    return 0;
}

// A failed creation leaves an error code, which the registration refuses:
// the program still runs, without HOME's quit.
__attribute__((constructor)) void registerExitCallback() {
    sceKernelRegisterExitCallback(sceKernelCreateCallback("qyt-tester exit", quit, nullptr));
}

}  // namespace

extern "C" {

int __real_sceCtrlReadBufferPositive(SceCtrlData* samples, int count);

// Where the program waits: the check returns at once when nothing is due.
int __wrap_sceCtrlReadBufferPositive(SceCtrlData* samples, int count) {
    sceKernelCheckCallback();
    return __real_sceCtrlReadBufferPositive(samples, count);
}
}
