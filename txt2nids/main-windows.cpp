// The entry point on Windows: wmain (CMake links it with -municode), which gets
// the listing's path whole, whatever the ANSI code page. It is passed on in
// UTF-8.
//
// Explorer starts the program alone in a console window of its own (a double
// click, or listings dropped on its icon), and the window closes as the
// program ends, before a word of it can be read: there the program ends by
// saying where the files went, and waits for Enter.
#include <windows.h>

#include <cstdio>
#include <string>

#include "conversion.h"
#include "sistema.h"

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

// Whether the program is its console's only process, the console has a
// window, and it is both the standard input and the standard output: so it
// is when Explorer starts the program, and never in cmd, PowerShell or a
// script, whose shell shares the console, nor with either handle redirected,
// nor in a console started without a window, where nobody could press Enter.
// Asked first, before another process could attach to the console.
bool solaEnSuConsola() {
    DWORD procesos[2];
    DWORD eventos = 0;
    CONSOLE_SCREEN_BUFFER_INFO pantalla{};
    return GetConsoleProcessList(procesos, 2) == 1 && GetConsoleWindow() != nullptr &&
           GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &eventos) != 0 &&
           GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &pantalla) != 0;
}

// The working folder, where the files go, as the system names it.
std::string carpetaDeTrabajo() {
    const DWORD largo = GetCurrentDirectoryW(0, nullptr);
    std::wstring carpeta(largo, L'\0');
    carpeta.resize(GetCurrentDirectoryW(largo, carpeta.data()));
    return aUtf8(carpeta.c_str());
}

// The closing lines: where the files went and how many listings were left,
// when a listing was given, and how the window closes.
std::string despedida(int argc, const std::string& primerArgumento) {
    std::string texto;
    if (pideConversion(argc, primerArgumento)) {
        texto += "Carpeta de los ficheros .nids: " + carpetaDeTrabajo() + "\n";
        if (argc > 2) {
            texto += "Listados sin convertir: " + std::to_string(argc - 2) + " (solo se convierte el primero)\n";
        }
    }
    return texto + "Pulsa Intro para cerrar";
}

// The run's exit status, which the program keeps when the wait ends by
// Ctrl-C or by the window being closed.
UINT estadoDeLaEspera = 0;

BOOL WINAPI alCortarLaEspera(DWORD /*evento*/) {
    TerminateProcess(GetCurrentProcess(), estadoDeLaEspera);
    return TRUE;
}

// Shows the closing lines, on a line of their own, and waits until a line is
// entered.
void esperaIntro(const std::string& texto, int estado) {
    estadoDeLaEspera = static_cast<UINT>(estado);
    SetConsoleCtrlHandler(alCortarLaEspera, TRUE);
    // The run's last message may end without a line break.
    CONSOLE_SCREEN_BUFFER_INFO pantalla{};
    const bool aMedias = GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &pantalla) != 0 &&
                         pantalla.dwCursorPosition.X != 0;
    if (!escribeEnFlujo(stdout, (aMedias ? "\n" : "") + texto) || !vaciaFlujo(stdout)) return;
    const HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t letras[64];
    DWORD leidas = 0;
    while (ReadConsoleW(entrada, letras, sizeof letras / sizeof letras[0], &leidas, nullptr) != 0 && leidas > 0 &&
           letras[leidas - 1] != L'\n') {
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool sola = solaEnSuConsola();
    if (!abreLosCerrados()) return 1;
    const std::string primerArgumento = argc >= 2 ? aUtf8(argv[1]) : std::string();
    const int estado = ejecuta(argc, primerArgumento);
    if (sola) esperaIntro(despedida(argc, primerArgumento), estado);
    return estado;
}
