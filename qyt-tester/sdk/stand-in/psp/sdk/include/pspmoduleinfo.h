/* Stands in for the SDK's pspmoduleinfo.h in the tests. As in the SDK's, _gp
   is declared outside any extern "C", so in C++ with C++ linkage: a second
   declaration of it with C linkage does not compile. PSP_HEAP_SIZE_KB defines
   the word from which the C library's first malloc takes the size of its
   heap, in KiB (-1: all the free memory but a threshold). */
#ifndef STAND_IN_PSPMODULEINFO_H
#define STAND_IN_PSPMODULEINFO_H

typedef struct SceModuleInfo {
    unsigned short modattribute;
    unsigned char modversion[2];
    char modname[27];
    char terminal;
    void *gp_value;
    void *ent_top;
    void *ent_end;
    void *stub_top;
    void *stub_end;
} SceModuleInfo;

extern char _gp[];

#define PSP_MODULE_INFO(name, attributes, major, minor) \
    SceModuleInfo module_info = {attributes, {minor, major}, name, 0, _gp, 0, 0, 0, 0}

#define PSP_HEAP_SIZE_KB(size_kb) int sce_newlib_heap_kb_size = (size_kb)

#endif
