/* The module's layout: one loadable segment, readable, writable and
   executable, from MODULE_BASE on (given on the command line: 0x08804000,
   where the loader puts a plain executable, or 0 for the relocatable form,
   whose segment pack.py marks readable and executable, as the platform's
   own PRX maker does).
   The marker sections of module.cpp bracket the tables the linker gathers
   between them; the loader finds module_info by its section's name. */

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

PHDRS
{
  module PT_LOAD FLAGS(7);
}

SECTIONS
{
  . = MODULE_BASE;

  .text : { *(.text .text.*) } :module
  /* The import stubs, overwritten by the loader with system calls. */
  .sceStub.text : { *(.sceStub.text) }

  /* The export table and the import table, each between its two marker
     sections. */
  .lib.ent.top : { *(.lib.ent.top) }
  .lib.ent : { *(.lib.ent) }
  .lib.ent.btm : { *(.lib.ent.btm) }
  .lib.stub.top : { *(.lib.stub.top) }
  .lib.stub : { *(.lib.stub) }
  .lib.stub.btm : { *(.lib.stub.btm) }

  .rodata.sceModuleInfo : { *(.rodata.sceModuleInfo) }
  .rodata.sceNid : { *(.rodata.sceNid) }
  .rodata.sceResident : { *(.rodata.sceResident) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing is reached through the global pointer (-G0); module_info names
     it all the same. */
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.bss .bss.* COMMON) }

  /* What the loader has no use for. */
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.eh_frame) *(.comment) *(.note.*) *(.gnu.attributes) *(.mdebug.*) }
}
