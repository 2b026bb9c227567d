// The debug screen's printf: the forms a debug screen is used with, written
// for a device that has no C library.
#ifndef QYT_TESTER_DEVICE_FORMAT_H
#define QYT_TESTER_DEVICE_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

// Writes `format` with its arguments into `out`, at most `capacity` - 1
// characters and a closing zero, and returns the number written (the zero
// left out). Conversions: %s %c %d %i %u %x %X %p and %%, each with an
// optional width, padded on the left with spaces, or with zeros behind a 0
// flag (numbers only; a sign stays in front of the zeros). %p is 0x and eight
// hexadecimal digits. Anything else behind a % is written as it stands.
size_t formatText(char* out, size_t capacity, const char* format, va_list arguments);

#endif
