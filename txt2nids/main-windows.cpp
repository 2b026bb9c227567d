// The entry point on Windows: wmain (CMake links it with -municode), which gets
// the listing's path whole, whatever the ANSI code page. It is passed on in
// UTF-8.
//
// Explorer starts the program alone in a console window of its own (a double
// click, or listings dropped on its icon), and the window closes as the
// program ends, before a word of it can be read: there the program ends by
// saying where the files went, and waits for Enter. Started so by anything
// else (start /wait in a script, Start-Process -Wait, a scheduled task), it
// ends at once, since no person may be there to press Enter.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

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

// A standard handle missing at the start (closed, null, or none at all in a
// process started without a console) could leave its C descriptor to the
// first file the run opens, and the console would then be written into that
// file: each such descriptor is opened on the null device instead, for
// reading only, so that a missing console still fails as one that cannot be
// written. The C runtime gives a stream without a handle no descriptor, which
// _wfreopen cannot reopen under Wine: the null device's handle is made the
// descriptor itself.
bool abreLosCerrados() {
    const struct {
        DWORD manejador;
        int descriptor;
    } estandar[] = {{STD_INPUT_HANDLE, 0}, {STD_OUTPUT_HANDLE, 1}, {STD_ERROR_HANDLE, 2}};
    for (const auto& uno : estandar) {
        const HANDLE manejador = GetStdHandle(uno.manejador);
        if (manejador != nullptr && manejador != INVALID_HANDLE_VALUE) continue;
        const HANDLE nulo =
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nulo == INVALID_HANDLE_VALUE) return false;
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(nulo), _O_RDONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(nulo);
            return false;
        }
        if (descriptor != uno.descriptor) {
            const bool puesto = _dup2(descriptor, uno.descriptor) == 0;
            _close(descriptor);
            if (!puesto) return false;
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

// Whether the process that started this one is Explorer, known by the name
// of its program, as the parent's entry in the list of processes gives it.
bool lanzadaPorExplorer() {
    const HANDLE procesos = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (procesos == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W proceso{};
    proceso.dwSize = sizeof proceso;
    DWORD padre = 0;
    for (BOOL hay = Process32FirstW(procesos, &proceso); hay != 0 && padre == 0;
         hay = Process32NextW(procesos, &proceso)) {
        if (proceso.th32ProcessID == GetCurrentProcessId()) padre = proceso.th32ParentProcessID;
    }
    bool explorer = false;
    for (BOOL hay = Process32FirstW(procesos, &proceso); hay != 0 && padre != 0 && !explorer;
         hay = Process32NextW(procesos, &proceso)) {
        explorer = proceso.th32ProcessID == padre &&
                   CompareStringOrdinal(proceso.szExeFile, -1, L"explorer.exe", -1, TRUE) == CSTR_EQUAL;
    }
    CloseHandle(procesos);
    return explorer;
}

// The working folder, where the files go, as the system names it.
std::string carpetaDeTrabajo() {
    const DWORD largo = GetCurrentDirectoryW(0, nullptr);
    std::wstring carpeta(largo, L'\0');
    carpeta.resize(GetCurrentDirectoryW(largo, carpeta.data()));
    return aUtf8(carpeta.c_str());
}

// The file name at the end of a path.
std::string nombreDeFichero(const std::string& ruta) {
    const size_t corte = ruta.find_last_of("\\/:");
    return corte == std::string::npos ? ruta : ruta.substr(corte + 1);
}

// Whether the listing can be opened, as the run opens it.
bool seAbre(const std::string& ruta) {
    std::FILE* const listado = abreFichero(ruta);
    if (listado == nullptr) return false;
    static_cast<void>(std::fclose(listado));  // opened for reading: nothing to lose
    return true;
}

// The closing lines: how to give a listing when none was given; where the
// files went, unless the listing could not be opened, and which listing was
// converted when several were dropped; and how the window closes.
std::string despedida(int argc, const std::string& primerArgumento, int estado) {
    if (argc < 2) {
        return "Para convertir un listado, arrastra el fichero txt sobre txt2nids.exe\nPulsa Intro para cerrar";
    }
    std::string texto;
    if (pideConversion(argc, primerArgumento)) {
        if (estado == 0 || seAbre(primerArgumento)) {
            texto += "Carpeta de los ficheros .nids: " + carpetaDeTrabajo() + "\n";
        }
        // Explorer gives first the file under the pointer, not the first by
        // name: the one converted is named.
        if (argc > 2) {
            texto += "Listados sin convertir: " + std::to_string(argc - 2) + " (solo se trata " +
                     nombreDeFichero(primerArgumento) + ")\n";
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
    const bool aMedias =
        GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &pantalla) != 0 && pantalla.dwCursorPosition.X != 0;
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
    const bool desdeExplorer = solaEnSuConsola() && lanzadaPorExplorer();
    if (!abreLosCerrados()) return 1;
    const std::string primerArgumento = argc >= 2 ? aUtf8(argv[1]) : std::string();
    const int estado = ejecuta(argc, primerArgumento);
    if (desdeExplorer) esperaIntro(despedida(argc, primerArgumento, estado), estado);
    return estado;
}
