// qyt-tester: a self-test that runs on the device. It reports on the debug
// screen whether the kernel has at least 20 MiB of free memory and whether the
// CPU clock, once set to 333 MHz, reads back as 333 give or take 1; then it
// waits for Cross and hands control back to the system.
//
// The file also declares the module to the system: the record module_info,
// the marker sections that bracket the entry and stub tables, and two words
// for the start-up code.

#include <cstdint>

#include "platform.h"

// ---------------------------------------------------------------------------
// The report.

constexpr int32_t kMinFreeBytes = 20 * 1024 * 1024;
constexpr uint32_t kCrossButton = 0x4000;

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

// ---------------------------------------------------------------------------
// The module declaration.

// Four marker sections of one zero word each. The top labels sit behind their
// section's word and the bottom labels at their section's start, so that the
// bounds in module_info enclose whatever the link places between a top and a
// bottom section (this program places nothing there). The labels are local to
// this object.
#ifdef _WIN32
#define QYT_MARKER_SECTION(name) ".section " name ",\"dr\"\n"  // COFF's read-only data
#else
// %progbits, not @progbits: the ARM assembler reads @ as the start of a comment.
#define QYT_MARKER_SECTION(name) ".section " name ",\"a\",%progbits\n"
#endif

asm(QYT_MARKER_SECTION(".lib.ent.top") ".balign 4\n.long 0\n__lib_ent_top:\n"
    QYT_MARKER_SECTION(".lib.ent.btm") ".balign 4\n__lib_ent_bottom:\n.long 0\n"
    QYT_MARKER_SECTION(".lib.stub.top") ".balign 4\n.long 0\n__lib_stub_top:\n"
    QYT_MARKER_SECTION(".lib.stub.btm") ".balign 4\n__lib_stub_bottom:\n.long 0\n"
    // Back to the section the compiler takes to be current.
    ".text\n");

// The global pointer, placed by the link. With C++ linkage, as the SDK's
// pspmoduleinfo.h declares it too: a variable's symbol is its plain name
// either way, but the SDK's declaration and a second one with C linkage do not
// compile together.
extern char _gp[];
extern "C" {
extern char __lib_ent_top[], __lib_ent_bottom[], __lib_stub_top[], __lib_stub_bottom[];
}

// What the system reads to load the module: 52 bytes on the device, where a
// pointer is 4.
struct ModuleInfo {
    uint16_t attribute;
    uint8_t version[2];
    char name[28];  // zero-padded
    const void* globalPointer;
    const void* entryTableStart;
    const void* entryTableEnd;
    const void* stubTableStart;
    const void* stubTableEnd;
};

static_assert(sizeof(void*) != 4 || sizeof(ModuleInfo) == 52, "the device reads a 52-byte record");

// On MIPS, alone in the section where the loader looks for it, which the
// assembler rounds up with zeros to the section's 16-byte alignment: 64 bytes
// on the device. The record holds addresses yet stays read-only because the
// MIPS programs are linked at fixed addresses (see CMakeLists.txt). Elsewhere
// no loader reads it, and it stays where the compiler puts it.
#ifdef __mips__
#define QYT_MODULE_INFO_SECTION gnu::section(".rodata.sceModuleInfo")
#else
#define QYT_MODULE_INFO_SECTION
#endif
extern "C" const ModuleInfo module_info;
[[QYT_MODULE_INFO_SECTION]] alignas(16) const ModuleInfo module_info = {
    0x0000, {0x00, 0x01}, "QYT Tester", _gp, __lib_ent_top, __lib_ent_bottom, __lib_stub_top, __lib_stub_bottom};

// Read by the start-up code, never by the program: the attribute of the main
// thread and the size of its stack in kilobytes.
extern "C" {
uint32_t sce_newlib_attribute = 0x80000000;
uint32_t sce_newlib_stack_kb_size = 256;
}

// With the SDK, the C library's set-up allocates before main, and its first
// malloc takes all the free memory but 512 KiB unless the program sizes the
// heap: the memory check would find 512 KiB. The program allocates nothing;
// the set-up and the C library's own state need a few KiB of this.
PSP_HEAP_SIZE_KB(64);
