// The entry point on Windows: wmain (CMake links it with -municode), which gets
// the listing's path whole, whatever the ANSI code page. It is passed on in
// UTF-8.
#include <windows.h>

#include <string>

#include "conversion.h"

namespace {

// The UTF-8 form of a wide-character string; empty when it holds a lone
// surrogate, which UTF-8 cannot carry, so that no other file is opened in
// its place.
std::string aUtf8(const wchar_t* ancho) {
    const int largo = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, ancho, -1, nullptr, 0, nullptr, nullptr);
    if (largo <= 0) return {};
    std::string utf8(static_cast<size_t>(largo), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, ancho, -1, utf8.data(), largo, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return ejecuta(argc, argc >= 2 ? aUtf8(argv[1]) : std::string()); }
