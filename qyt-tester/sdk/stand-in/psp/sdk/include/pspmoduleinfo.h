/* Stands in for the SDK's pspmoduleinfo.h in the tests. As in the SDK's, _gp
   is declared outside any extern "C", so in C++ with C++ linkage: a second
   declaration of it with C linkage does not compile. */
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

#endif
