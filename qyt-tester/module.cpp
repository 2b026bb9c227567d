// qyt-tester's declaration of itself as a module to the system: the record
// module_info, the marker sections that bracket the entry and stub tables,
// and the words that the start-up code and the SDK's C library read. The
// self-test itself is main.cpp.

#include <cstdint>

#include "platform.h"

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
