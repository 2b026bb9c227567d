// HOME's quit: when the user chooses to quit from the HOME menu, the system
// runs the program's exit callback, which ends the program. The system runs
// a callback only in the thread that made it, and only while that thread is
// in a call that runs callbacks. So the main thread makes it, before main
// (start.S), and the one place where the program waits, the controller read
// of its wait for Cross, lets it run (trace.cpp): no thread of its own.

#include "../platform.h"
#include "trace.h"

extern "C" {
// imports.S
int sceKernelCreateCallback(const char* name, int (*function)(int, int, void*), void* argument);
int sceKernelRegisterExitCallback(int callback);
}

namespace {

int quit(int /*count*/, int /*argument*/, void* /*common*/) {
    sceKernelExitGame();
    return 0;
}

}  // namespace

// Without a callback the program still runs; only HOME's quit is lost. The
// trace shows what the kernel answered, as the emulator does not log it.
extern "C" void registerExitCallback(void) {
    const int callback = sceKernelCreateCallback("qyt-tester exit", quit, nullptr);
    traceLine("qyt-tester: sceKernelCreateCallback = %d\n", callback);
    if (callback < 0) return;
    traceLine("qyt-tester: sceKernelRegisterExitCallback = %d\n", sceKernelRegisterExitCallback(callback));
}
