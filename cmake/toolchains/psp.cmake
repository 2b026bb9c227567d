# The device: Debian's 32-bit little-endian MIPS cross compiler, made to write
# code the device's processor runs and nothing of the Linux target's runtime.
#
# The device runs MIPS II code with a single-precision FPU and no 64-bit
# operations. Its code is linked at fixed addresses (no position-independent
# calls, no global-pointer data), and divisions are not checked by traps,
# which it lacks. -msingle-float rather than -msoft-float, because the cross
# compiler's C++ headers only know the target's hard-float libc; the program
# uses no floating point either way, and the build's tests check the
# disassembly for double-precision operations.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_OBJDUMP mipsel-linux-gnu-objdump)

set(psp_machine_flags "-march=mips2 -mabi=32 -mno-abicalls -fno-pic -G0 -msingle-float -mno-check-zero-division")
set(CMAKE_ASM_FLAGS_INIT "${psp_machine_flags} -Wa,-mno-pdr")
# Freestanding: no library, no exceptions, no run-time type information, no
# unwind tables, and no loops turned into calls of a memset that is not there.
set(CMAKE_CXX_FLAGS_INIT "${psp_machine_flags} -Wa,-mno-pdr -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-tree-loop-distribute-patterns")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static")
# The optimisation is the platform's SDK's, -O2 (the psp preset sets it for
# its Release build), so that the three builds differ in no compiler flag
# that matters: -O2 -G0 -fno-exceptions -fno-rtti.

# The compiler checks cannot link a program without the module's own
# linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
