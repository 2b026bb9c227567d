// The program's trace on standard output, which the emulator writes into its
// log and a host link shows: what the debug screen prints, the free memory
// the kernel reports, the CPU clock as read back, what the kernel answers
// when the exit callback is made and registered, and the first controller
// read after a print, where the program has printed everything it will
// before the wait.
#ifndef QYT_TESTER_DEVICE_TRACE_H
#define QYT_TESTER_DEVICE_TRACE_H

#include <stddef.h>

// Writes the text on standard output as it stands.
void traceText(const char* text, size_t length);

// Writes one line, at most 63 characters, formatted as the debug screen's
// printf does.
void traceLine(const char* format, ...);

// The screen printed something: the next controller read is traced.
void tracePrinted();

#endif
