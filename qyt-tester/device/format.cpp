// A printf of the debug screen's few forms; see format.h.

#include "format.h"

#include <stdint.h>

namespace {

constexpr size_t kMaxDigits = 10;  // of a 32-bit number in decimal
constexpr int kPointerDigits = 8;

struct Output {
    char* out;
    size_t capacity;  // of out, the closing zero included
    size_t length;    // written so far
};

// What does not fit is dropped, the room for the closing zero kept.
void put(Output& output, char character) {
    if (output.length + 1 >= output.capacity) return;
    output.out[output.length] = character;
    output.length = output.length + 1;
}

void padWithSpaces(Output& output, int count) {
    for (int i = 0; i < count; i++) put(output, ' ');
}

void putText(Output& output, const char* text, int width) {
    if (text == nullptr) text = "(null)";
    int length = 0;
    while (text[length] != '\0') length++;
    padWithSpaces(output, width - length);
    for (int i = 0; i < length; i++) put(output, text[i]);
}

// The digits of `value` in `base`, padded to `width` with spaces, or with
// zeros behind the sign when `zeroPadded`.
void putNumber(Output& output, uint32_t value, bool negative, unsigned base, bool upperCase, int width,
               bool zeroPadded) {
    const char* digitsOf = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[kMaxDigits];
    int count = 0;
    do {
        digits[count++] = digitsOf[value % base];
        value = value / base;
    } while (value != 0);
    const int length = count + (negative ? 1 : 0);
    if (!zeroPadded) padWithSpaces(output, width - length);
    if (negative) put(output, '-');
    for (int i = length; zeroPadded && i < width; i++) put(output, '0');
    while (count > 0) put(output, digits[--count]);
}

}  // namespace

size_t formatText(char* out, size_t capacity, const char* format, va_list arguments) {
    Output output = {out, capacity, 0};
    const char* next = format;
    while (*next != '\0') {
        if (*next != '%') {
            put(output, *next++);
            continue;
        }
        const char* conversionStart = next++;
        const bool zeroPadded = *next == '0';
        while (*next == '0') next++;
        int width = 0;
        while (*next >= '0' && *next <= '9') width = width * 10 + (*next++ - '0');

        const char conversion = *next;
        if (conversion != '\0') next++;
        switch (conversion) {
            case 's':
                putText(output, va_arg(arguments, const char*), width);
                break;
            case 'c':
                padWithSpaces(output, width - 1);
                put(output, static_cast<char>(va_arg(arguments, int)));
                break;
            case 'd':
            case 'i': {
                const int value = va_arg(arguments, int);
                // The magnitude in unsigned arithmetic, where the most
                // negative value has one too.
                const uint32_t magnitude = value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
                putNumber(output, magnitude, value < 0, 10, false, width, zeroPadded);
                break;
            }
            case 'u':
                putNumber(output, va_arg(arguments, unsigned), false, 10, false, width, zeroPadded);
                break;
            case 'x':
            case 'X':
                putNumber(output, va_arg(arguments, unsigned), false, 16, conversion == 'X', width, zeroPadded);
                break;
            case 'p':
                padWithSpaces(output, width - 2 - kPointerDigits);
                put(output, '0');
                put(output, 'x');
                putNumber(output, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(arguments, void*))), false,
                          16, false, kPointerDigits, true);
                break;
            case '%':
                put(output, '%');
                break;
            default:  // not a conversion of this printf: written as it stands
                while (conversionStart != next) put(output, *conversionStart++);
                break;
        }
    }
    if (capacity > 0) out[output.length] = '\0';
    return output.length;
}
