# Start-up of the module. The loader runs module_start, which the module
# exports (below), in a thread of its own, with a0 = the length of the module's path (its zero included) and
# a1 = the path. The program's main thread is created from the two start-up
# words that module.cpp defines, started with those same two arguments, and the
# loader's thread ends by returning: its return address leads back into the
# kernel.

        .set    noreorder               # delay slots are written out
        .set    nomacro                 # so no instruction hides in a macro

        # The usual priority of a program's main thread (lower runs first).
        .equ    MAIN_THREAD_PRIORITY, 32

        .section .rodata
main_thread_name:
        .asciz  "user_main"

# The module's exports, as the platform's start-up objects write them: one
# record for the system library, whose function module_start the loader runs
# and whose variable module_info it reads. Its NIDs, functions before
# variables, then the addresses in the same order.
        .equ    NID_MODULE_START, 0xD632ACDB
        .equ    NID_MODULE_INFO, 0xF01D73A7
        .equ    SYSTEM_LIBRARY_ATTRIBUTE, 0x8000
        .equ    EXPORT_RECORD_WORDS, 4

        .section .rodata.sceResident, "a", @progbits
        .balign 4
system_library_exports:
        .word   NID_MODULE_START, NID_MODULE_INFO, module_start, module_info

        .section .lib.ent, "a", @progbits
        .balign 4
        .word   0                       # the system library has no name
        .hword  0, SYSTEM_LIBRARY_ATTRIBUTE     # version, attribute
        .byte   EXPORT_RECORD_WORDS, 1  # one variable
        .hword  1                       # one function
        .word   system_library_exports

        .text
        .globl  module_start
        .type   module_start, @function
module_start:
        addiu   $sp, $sp, -32           # 16 bytes for the callees, then ours
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        move    $s0, $a0                # the arguments, for the main thread
        move    $s1, $a1

        # sceKernelCreateThread(name, entry, priority, stack bytes,
        # attributes, options). The kernel takes arguments 5 and 6 in $t0 and
        # $t1, where a call from compiled o32 code would leave them on the
        # stack: this is why the start-up is written here.
        lui     $a0, %hi(main_thread_name)
        addiu   $a0, $a0, %lo(main_thread_name)
        lui     $a1, %hi(main_thread)
        addiu   $a1, $a1, %lo(main_thread)
        li      $a2, MAIN_THREAD_PRIORITY
        lui     $a3, %hi(sce_newlib_stack_kb_size)
        lw      $a3, %lo(sce_newlib_stack_kb_size)($a3)
        sll     $a3, $a3, 10            # kilobytes to bytes
        lui     $t0, %hi(sce_newlib_attribute)
        lw      $t0, %lo(sce_newlib_attribute)($t0)
        jal     sceKernelCreateThread
        move    $t1, $zero              # no options
        bltz    $v0, 1f                 # no thread: end with its error code
        nop

        # sceKernelStartThread(thread, argument length, arguments)
        move    $a0, $v0
        move    $a1, $s0
        jal     sceKernelStartThread
        move    $a2, $s1
        move    $v0, $zero

1:      lw      $s0, 20($sp)
        lw      $s1, 24($sp)
        lw      $ra, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        .size   module_start, . - module_start

# The main thread: the exit callback made in this thread, the one that will
# run it (exit_callback.cpp), then main(0, 0), as the program takes no
# arguments. Should main return (only if sceKernelExitGame came back), the
# thread ends with it.
        .type   main_thread, @function
main_thread:
        addiu   $sp, $sp, -24           # 16 bytes for the callees, then ours
        sw      $ra, 20($sp)
        jal     registerExitCallback
        nop
        move    $a0, $zero
        jal     main
        move    $a1, $zero
        lw      $ra, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        .size   main_thread, . - main_thread
