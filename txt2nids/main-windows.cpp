// The entry point on Windows: wmain (CMake links it with -municode), which gets
// the listing's path whole, whatever the ANSI code page. It is passed on in
// UTF-8.
#include <windows.h>

#include <cstdio>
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

// A standard handle closed at the start could leave its C descriptor to the
// first file the run opens, and the console would then be written into that
// file: each such stream is opened on the null device instead, for reading
// only, so that a closed console still fails as one that cannot be written.
bool abreLosCerrados() {
    const struct {
        DWORD manejador;
        std::FILE* flujo;
    } estandar[] = {{STD_INPUT_HANDLE, stdin}, {STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
    for (const auto& uno : estandar) {
        const HANDLE manejador = GetStdHandle(uno.manejador);
        if ((manejador == nullptr || manejador == INVALID_HANDLE_VALUE) &&
            _wfreopen(L"NUL", L"rb", uno.flujo) == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (!abreLosCerrados()) return 1;
    return ejecuta(argc, argc >= 2 ? aUtf8(argv[1]) : std::string());
}
