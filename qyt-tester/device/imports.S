# The system functions the module calls: one import record per library,
# placed between the stub-table bounds of module_info, with the NIDs that
# name the functions and one 8-byte stub per function. The loader writes each
# stub over with the jump into the system call.

        .set    noreorder
        .set    nomacro

        # Of the import record, as the platform's own stub files write it:
        # version 0, which the loader's comparison with the export's always
        # passes, and the attribute 0x4001 but for the system memory
        # library's 0x4000.
        .equ    IMPORT_VERSION, 0
        .equ    IMPORT_ATTRIBUTE, 0x4001
        .equ    IMPORT_RECORD_WORDS, 5

# library NAME [ATTRIBUTE]: opens the record of library NAME; its functions
# follow.
        .macro  library name, attribute=IMPORT_ATTRIBUTE
        .section .rodata
.L\name\()_name:
        .asciz  "\name"

        .section .lib.stub, "a", @progbits
        .balign 4
        .word   .L\name\()_name
        .hword  IMPORT_VERSION, \attribute
        .byte   IMPORT_RECORD_WORDS, 0          # no variables
        .hword  (.L\name\()_nids_end - .L\name\()_nids) / 4
        .word   .L\name\()_nids, .L\name\()_stubs

        .section .rodata.sceNid, "a", @progbits
        .balign 4
.L\name\()_nids:
        .section .sceStub.text, "ax", @progbits
        .balign 4
.L\name\()_stubs:
        .endm

# function NAME NID [SYMBOL]: the function's NID and its stub, callable from
# C as NAME, or as SYMBOL where the device layer wraps the call (trace.cpp).
        .macro  function name, nid, symbol
        .section .rodata.sceNid, "a", @progbits
        .word   \nid
        .section .sceStub.text, "ax", @progbits
        .ifb    \symbol
        stub    \name
        .else
        stub    \symbol
        .endif
        .endm

        .macro  stub symbol
        .globl  \symbol
        .type   \symbol, @function
\symbol:
        jr      $ra
        nop
        .size   \symbol, 8
        .endm

# end_library NAME: closes the record, which counts the NIDs.
        .macro  end_library name
        .section .rodata.sceNid, "a", @progbits
.L\name\()_nids_end:
        .endm

        library SysMemUserForUser, 0x4000
        function sceKernelMaxFreeMemSize, 0xA291F107, kernelMaxFreeMemSize
        end_library SysMemUserForUser

        library LoadExecForUser
        function sceKernelExitGame, 0x05572A5F
        function sceKernelRegisterExitCallback, 0x4AC57943
        end_library LoadExecForUser

        library scePower
        function scePowerSetClockFrequency, 0x737486F2
        function scePowerGetCpuClockFrequency, 0xFEE03A2F, powerGetCpuClockFrequency
        end_library scePower

        library sceCtrl
        function sceCtrlReadBufferPositive, 0x1F803938, ctrlReadBufferPositive
        end_library sceCtrl

        library sceDisplay
        function sceDisplaySetMode, 0x0E20F177
        function sceDisplaySetFrameBuf, 0x289D82FE
        end_library sceDisplay

        library ThreadManForUser
        function sceKernelCreateThread, 0x446D8DE6
        function sceKernelStartThread, 0xF475845D
        function sceKernelCreateCallback, 0xE81CAF8F
        function sceKernelCheckCallback, 0x349D6D6C
        end_library ThreadManForUser

        library IoFileMgrForUser
        function sceIoWrite, 0x42EC03AC
        end_library IoFileMgrForUser
