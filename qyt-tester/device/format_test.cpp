// Unit tests of the debug screen's printf, built for the desktop.

#include "format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Wraps the variadic call in the va_list that formatText takes; va_end has to wait until
// formatText has fetched its arguments.
size_t formatInto(char* out, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const size_t length = formatText(out, capacity, format, arguments);
    va_end(arguments);
    return length;
}

// What formatText writes into `capacity` bytes, the closing zero left out.
template <typename... Arguments>
std::string formatted(size_t capacity, const char* format, Arguments... arguments) {
    // The filler is not zero, so the first zero found below can only be one that formatText wrote.
    // Capacity must be at least 1 to leave room for it.
    std::string out(capacity, '#');
    const size_t length = formatInto(&out[0], capacity, format, arguments...);
    EXPECT_EQ(out.find('\0'), length) << "the zero closes what was written";
    return out.substr(0, length);
}

constexpr size_t kRoom = 64;

TEST(FormatText, Conversions) {
    EXPECT_EQ(formatted(kRoom, "Testing QYT\n\n"), "Testing QYT\n\n");
    EXPECT_EQ(formatted(kRoom, "%s|%c|%%", "text", 'x'), "text|x|%");
    EXPECT_EQ(formatted(kRoom, "%d %i %d", 42, -7, 0), "42 -7 0");
    EXPECT_EQ(formatted(kRoom, "%u %u", 3000000000U, 0U), "3000000000 0");
    EXPECT_EQ(formatted(kRoom, "%x %X %x", 0xBEEF, 0xBEEF, 0xFFFFFFFFU), "beef BEEF ffffffff");
    EXPECT_EQ(formatted(kRoom, "%p", reinterpret_cast<void*>(0x8804000)), "0x08804000");
    // INT_MIN has the magnitude 2147483648, whose ten digits fill putNumber's digit buffer; the
    // sign is written apart from it.
    EXPECT_EQ(formatted(kRoom, "%d %u", INT_MIN, UINT_MAX), "-2147483648 4294967295");
    EXPECT_EQ(formatted(kRoom, "%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(FormatText, WidthAndZeroPadding) {
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    };
    // Each text is formatted while the table is built. For %12p, 12 - 2 - 8 leaves two spaces
    // before the 0x.
    const Case cases[] = {
        {"a number padded with spaces", formatted(kRoom, "[%5d]", 42), "[   42]"},
        {"a number padded with zeros", formatted(kRoom, "[%05d]", 42), "[00042]"},
        {"the sign stays in front of the zeros", formatted(kRoom, "[%05d]", -42), "[-0042]"},
        {"the sign counts in the width", formatted(kRoom, "[%4d]", -42), "[ -42]"},
        {"hexadecimal zero-padded", formatted(kRoom, "[%08X]", 0x1A2B), "[00001A2B]"},
        {"a width below the length cuts nothing", formatted(kRoom, "[%2u]", 12345U), "[12345]"},
        {"a width of two digits", formatted(kRoom, "[%12u]", 7U), "[           7]"},
        {"a text padded with spaces, even behind a 0", formatted(kRoom, "[%6s|%06s]", "ab", "ab"), "[    ab|    ab]"},
        {"a character padded", formatted(kRoom, "[%3c]", 'z'), "[  z]"},
        {"a pointer padded to the width", formatted(kRoom, "[%12p]", reinterpret_cast<void*>(0x10)), "[  0x00000010]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(FormatText, WhatIsNotAConversionIsWrittenAsItStands) {
    EXPECT_EQ(formatted(kRoom, "100%"), "100%");
    // The minus is no width digit, so it is taken as the conversion: "%-" is copied, then "5d"
    // follows as plain text, and the 1 is never fetched.
    EXPECT_EQ(formatted(kRoom, "%q %-5d|", 1), "%q %-5d|");
    // The format ends after the width, so the parser stays on the closing zero and copies "%08".
    EXPECT_EQ(formatted(kRoom, "%08"), "%08");
}

TEST(FormatText, CutToTheRoomGiven) {
    EXPECT_EQ(formatted(6, "%s", "0123456789"), "01234");
    // The full text would be ab00001234; six bytes hold its first five characters and the zero.
    EXPECT_EQ(formatted(6, "ab%08x", 0x1234), "ab000");
    EXPECT_EQ(formatted(1, "anything"), "");
    // Calls formatInto directly, because with capacity 0 not even the closing zero may be written.
    char untouched = '#';
    EXPECT_EQ(formatInto(&untouched, 0, "anything"), 0U);
    EXPECT_EQ(untouched, '#');
}

}  // namespace
