// The system layer on Windows. Names go to the system in UTF-16, through its
// wide-character functions, so that they are not limited to the ANSI code
// page; a console window gets its text the same way.
#include "sistema.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The UTF-16 form of UTF-8 text; empty when it is not valid UTF-8.
std::wstring enUtf16(std::string_view utf8) {
    const int largo =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring ancho(static_cast<size_t>(largo), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), ancho.data(), largo);
    return ancho;
}

// The name of a file as the system is given it: in UTF-16, made absolute
// (the working folder joined with it, as the system would join them) and
// behind \\?\, which the system takes past MAX_PATH (260 characters) without
// reading it again. A device (\\.\NUL) and a name already behind \\?\ are
// left as they are; so is a name that cannot be made absolute. Empty when
// the name is not valid UTF-8.
std::wstring aAncho(std::string_view utf8) {
    std::wstring ancho = enUtf16(utf8);
    if (ancho.empty() || ancho.rfind(L"\\\\?\\", 0) == 0) return ancho;
    const DWORD largo = GetFullPathNameW(ancho.c_str(), 0, nullptr, nullptr);
    std::wstring completo(largo, L'\0');
    completo.resize(largo == 0 ? 0 : GetFullPathNameW(ancho.c_str(), largo, completo.data(), nullptr));
    if (completo.empty() || completo.size() >= largo) return ancho;
    if (completo.rfind(L"\\\\.\\", 0) == 0) return completo;
    if (completo.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC" + completo.substr(1);  // \\server\share
    return L"\\\\?\\" + completo;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files.

std::FILE* abreFichero(const std::string& nombre) {
    const std::wstring ancho = aAncho(nombre);
    // A name that is not valid UTF-8 converts to nothing and is not opened.
    if (ancho.empty() && !nombre.empty()) return nullptr;
    return _wfopen(ancho.c_str(), L"rb");
}

std::FILE* creaNuevo(const std::string& nombre, bool /*privado*/, bool& choque) {
    choque = false;
    const std::wstring ancho = aAncho(nombre);
    if (ancho.empty()) return nullptr;  // not valid UTF-8
    const HANDLE manejador = CreateFileW(ancho.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (manejador == INVALID_HANDLE_VALUE) {
        const DWORD motivo = GetLastError();
        choque = motivo == ERROR_FILE_EXISTS || motivo == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(manejador), _O_WRONLY | _O_BINARY);
    std::FILE* fichero = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
    if (fichero == nullptr) {
        if (descriptor < 0) {
            CloseHandle(manejador);
        } else {
            _close(descriptor);
        }
        DeleteFileW(ancho.c_str());
    }
    return fichero;
}

namespace {

// Another process that holds the old file for a moment (an antivirus scan,
// the search indexer, another run comparing its block with it) makes its
// replacement fail with a sharing violation or a denied access: the rename is
// tried again for about 2 s, each pause twice the one before.
constexpr DWORD kEsperaDeRenombre = 2000;  // ms

bool esDeSoloLectura(const std::wstring& nombre) {
    const DWORD atributos = GetFileAttributesW(nombre.c_str());
    return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

// A read-only file is not replaced, as Windows refuses to replace it by a
// rename; said here too, for one made read-only while its block was
// written, so that Wine, which would replace it, does the same.
bool renombra(const std::string& desde, const std::string& hacia) {
    const std::wstring origen = aAncho(desde);
    const std::wstring destino = aAncho(hacia);
    if (esDeSoloLectura(destino)) return false;
    for (DWORD pausa = 1, esperado = 0;; esperado += pausa, pausa *= 2) {
        if (MoveFileExW(origen.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
        const DWORD motivo = GetLastError();
        if ((motivo != ERROR_SHARING_VIOLATION && motivo != ERROR_ACCESS_DENIED) || esperado >= kEsperaDeRenombre) {
            return false;
        }
        Sleep(pausa);
    }
}

void borraFichero(const std::string& nombre) { DeleteFileW(aAncho(nombre).c_str()); }

namespace {

uint64_t tamDe(DWORD alto, DWORD bajo) { return uint64_t{alto} << 32 | bajo; }

}  // namespace

namespace {

// A change less than this before a file's times are taken may have a twin,
// within the same tick of the clock that stamps them, that would leave them
// as they are.
constexpr int64_t kReciente = 500000;  // 50 ms, in the 100 ns units of a file's times

// The handle through which the old file is held, kept as a number in the
// field that the Linux layer keeps its descriptor in.
HANDLE manejadorDe(const Existente& visto) {
    return reinterpret_cast<HANDLE>(visto.asidero);  // NOLINT(performance-no-int-to-ptr)
}

// What a held file's handle tells of it; false when it is no file of its own
// on a disk.
bool describe(HANDLE manejador, BY_HANDLE_FILE_INFORMATION& datos, FILE_BASIC_INFO& tiempos) {
    return GetFileType(manejador) == FILE_TYPE_DISK && GetFileInformationByHandle(manejador, &datos) != 0 &&
           (datos.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           GetFileInformationByHandleEx(manejador, FileBasicInfo, &tiempos, sizeof tiempos) != 0;
}

}  // namespace

// A link is a reparse point, and so are a few other things that stand in
// for a file elsewhere: each is taken for itself, never for what it names.
Existente abreExistente(const std::string& nombre) {
    const std::wstring ancho = aAncho(nombre);
    WIN32_FILE_ATTRIBUTE_DATA atributos{};
    if (GetFileAttributesExW(ancho.c_str(), GetFileExInfoStandard, &atributos) == 0) return {};
    if ((atributos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {Existente::carpeta};
    if ((atributos.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {Existente::otro};
    Existente visto{Existente::fichero, tamDe(atributos.nFileSizeHigh, atributos.nFileSizeLow)};
    visto.permisos = atributos.dwFileAttributes;  // for a file that its access list keeps from being read
    // Opened as it stands: a reparse point that took the file's place since
    // is opened itself, and refused by describe. Others may read, write,
    // rename or remove it meanwhile, as with any file this run does not hold.
    const HANDLE manejador =
        CreateFileW(ancho.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (manejador == INVALID_HANDLE_VALUE) return visto;
    BY_HANDLE_FILE_INFORMATION datos{};
    FILE_BASIC_INFO tiempos{};
    if (!describe(manejador, datos, tiempos)) {
        CloseHandle(manejador);
        return visto;
    }
    visto.abierto = true;
    visto.asidero = reinterpret_cast<intptr_t>(manejador);
    visto.dispositivo = datos.dwVolumeSerialNumber;
    visto.numero = tamDe(datos.nFileIndexHigh, datos.nFileIndexLow);
    return visto;
}

bool fijaExistente(Existente& visto) {
    BY_HANDLE_FILE_INFORMATION datos{};
    FILE_BASIC_INFO tiempos{};
    if (!visto.abierto || !describe(manejadorDe(visto), datos, tiempos)) return false;
    // The coarse clock, a tick behind at most, errs on the side of distrust.
    FILETIME ahora{};
    GetSystemTimeAsFileTime(&ahora);
    visto.tam = tamDe(datos.nFileSizeHigh, datos.nFileSizeLow);
    visto.modificado = tiempos.LastWriteTime.QuadPart;
    visto.cambiado = tiempos.ChangeTime.QuadPart;
    visto.enlaces = datos.nNumberOfLinks;
    return static_cast<int64_t>(tamDe(ahora.dwHighDateTime, ahora.dwLowDateTime)) - visto.cambiado >= kReciente;
}

bool leeExistente(const Existente& visto, uint64_t desde, char* destino, size_t largo) {
    OVERLAPPED posicion{};
    posicion.Offset = static_cast<DWORD>(desde);
    posicion.OffsetHigh = static_cast<DWORD>(desde >> 32);
    DWORD leidos = 0;
    // A short read, rare on a file, counts as a failed one.
    return visto.abierto && ReadFile(manejadorDe(visto), destino, static_cast<DWORD>(largo), &leidos, &posicion) != 0 &&
           leidos == largo;
}

namespace {

// Compares the held file as it is now with what fijaExistente took; the
// change time counts only when the number of names has not changed.
bool comoEstaba(const Existente& visto, bool aunqueCambienSusNombres) {
    BY_HANDLE_FILE_INFORMATION datos{};
    FILE_BASIC_INFO tiempos{};
    if (!visto.abierto || !describe(manejadorDe(visto), datos, tiempos)) return false;
    const bool nombres = datos.nNumberOfLinks == visto.enlaces;
    return tamDe(datos.nFileSizeHigh, datos.nFileSizeLow) == visto.tam &&
           tiempos.LastWriteTime.QuadPart == visto.modificado &&
           (nombres ? tiempos.ChangeTime.QuadPart == visto.cambiado : aunqueCambienSusNombres);
}

}  // namespace

bool sigueSinCambios(const Existente& visto) { return comoEstaba(visto, false); }

bool sigueConSusBytes(const Existente& visto) { return comoEstaba(visto, true); }

bool sigueEnSuNombre(const Existente& visto, const std::string& nombre) {
    if (!visto.abierto) return false;
    const HANDLE manejador = CreateFileW(aAncho(nombre).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (manejador == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION datos{};
    const bool mismo = GetFileInformationByHandle(manejador, &datos) != 0 &&
                       datos.dwVolumeSerialNumber == visto.dispositivo &&
                       tamDe(datos.nFileIndexHigh, datos.nFileIndexLow) == visto.numero;
    CloseHandle(manejador);
    return mismo;
}

namespace {

// Whether two access lists hold the same entries in the same order; a
// missing list (which lets everyone in) is the same only as another.
bool mismaLista(ACL* una, ACL* otra) {
    ACL_SIZE_INFORMATION tamUna{};
    ACL_SIZE_INFORMATION tamOtra{};
    if (una == nullptr || otra == nullptr) return una == otra;
    return GetAclInformation(una, &tamUna, sizeof tamUna, AclSizeInformation) != 0 &&
           GetAclInformation(otra, &tamOtra, sizeof tamOtra, AclSizeInformation) != 0 &&
           tamUna.AclBytesInUse == tamOtra.AclBytesInUse && std::memcmp(una, otra, tamUna.AclBytesInUse) == 0;
}

// Gives the new file the held one's access list (DACL), as ReplaceFileW
// keeps it, unless it has the same already, as two files of one folder have
// when they take their entries from the folder alone. Its handle, which
// writes, is opened again to change the list; setting one reads the list
// there (to merge what the folder gives), so that is asked for too.
void copiaSeguridad(const Existente& visto, HANDLE nuevo) {
    PACL listaVieja = nullptr;
    PACL listaNueva = nullptr;
    PSECURITY_DESCRIPTOR descriptorViejo = nullptr;
    PSECURITY_DESCRIPTOR descriptorNuevo = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    SECURITY_DESCRIPTOR_CONTROL controlNuevo = 0;
    DWORD revision = 0;
    if (GetSecurityInfo(manejadorDe(visto), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &listaVieja,
                        nullptr, &descriptorViejo) == ERROR_SUCCESS &&
        GetSecurityInfo(nuevo, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &listaNueva, nullptr,
                        &descriptorNuevo) == ERROR_SUCCESS &&
        GetSecurityDescriptorControl(descriptorViejo, &control, &revision) != 0 &&
        GetSecurityDescriptorControl(descriptorNuevo, &controlNuevo, &revision) != 0 &&
        (!mismaLista(listaVieja, listaNueva) || ((control ^ controlNuevo) & SE_DACL_PROTECTED) != 0)) {
        const HANDLE cambiable =
            ReOpenFile(nuevo, WRITE_DAC | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        if (cambiable != INVALID_HANDLE_VALUE) {
            // A protected list takes no entries from the folder, as the old one took none.
            const SECURITY_INFORMATION que = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                              : UNPROTECTED_DACL_SECURITY_INFORMATION);
            SetSecurityInfo(cambiable, SE_FILE_OBJECT, que, nullptr, nullptr, listaVieja, nullptr);
            CloseHandle(cambiable);
        }
    }
    LocalFree(descriptorViejo);
    LocalFree(descriptorNuevo);
}

// Whether the program runs under Wine, which keeps no access list: it makes
// one from the file's POSIX mode, and turns a list that is set back into a
// mode wider than the one it came from (0600 comes back as 0775).
bool bajoWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

// A file that replaces another by a rename keeps its own security and
// attributes: it is given the old one's access list, and the attributes the
// user sets to hide a file or keep it out of the index. A read-only file is
// not replaced at all (see renombra), and the archive attribute of the new
// file is its own, since its bytes are new. A file that could not be held
// gives the attributes its name showed, and no access list.
void copiaPermisos(const Existente& visto, std::FILE* fichero) {
    constexpr DWORD kConservados = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // The C runtime hands the handle over as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto manejador = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fichero)));
    DWORD atributos = visto.permisos;
    if (visto.abierto) {
        BY_HANDLE_FILE_INFORMATION viejo{};
        if (GetFileInformationByHandle(manejadorDe(visto), &viejo) == 0) return;
        atributos = viejo.dwFileAttributes;
        // Under Wine the list stays as the folder gave it, the mode of a new file.
        static const bool wine = bajoWine();  // asked once for the run, not for each file
        if (!wine) copiaSeguridad(visto, manejador);
    } else if (visto.tipo != Existente::fichero) {
        return;
    }
    BY_HANDLE_FILE_INFORMATION nuevo{};
    if ((atributos & kConservados) == 0 || GetFileInformationByHandle(manejador, &nuevo) == 0) return;
    FILE_BASIC_INFO datos{};  // times of zero are left as they are
    datos.FileAttributes = nuevo.dwFileAttributes | (atributos & kConservados);
    SetFileInformationByHandle(manejador, FileBasicInfo, &datos, sizeof datos);
}

bool esDeSoloLectura(const Existente& visto, const std::string& nombre) {
    return visto.tipo == Existente::fichero && esDeSoloLectura(aAncho(nombre));
}

void cierraExistente(Existente& visto) {
    if (visto.abierto) CloseHandle(manejadorDe(visto));
    visto = {};
}

namespace {

// Windows keeps CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 for its
// devices, whatever follows them after a dot and whatever spaces stand before
// that dot; the superscript digits U+00B9, U+00B2 and U+00B3 count as digits.
// CreateFileW opens the console for CONIN$ and CONOUT$ too, taken the same
// way (by Wine at least: conout$.txt).
bool nombraDispositivo(std::string_view nombre) {
    std::string base(nombre.substr(0, nombre.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& letra : base) {
        if (letra >= 'a' && letra <= 'z') letra = static_cast<char>(letra - 'a' + 'A');
    }
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$") {
        return true;
    }
    if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
    const std::string_view cifra = std::string_view(base).substr(3);
    return (cifra.size() == 1 && cifra[0] >= '0' && cifra[0] <= '9') || cifra == "\xC2\xB9" || cifra == "\xC2\xB2" ||
           cifra == "\xC2\xB3";
}

}  // namespace

// Windows makes no file of a name that is not UTF-8, since its names are in
// UTF-16, nor of one that holds one of these, nor of a device name.
std::string_view rechazoDelSistema(std::string_view nombre) {
    const bool utf8 = nombre.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, nombre.data(),
                                                            static_cast<int>(nombre.size()), nullptr, 0) != 0;
    if (!utf8) return " (no es UTF-8)";
    if (nombre.find_first_of("<>\"|?*") != std::string_view::npos) return " (contiene < > \" | ? o *)";
    if (nombraDispositivo(nombre)) return " (es un nombre de dispositivo)";
    return {};
}

// ---------------------------------------------------------------------------
// The console. The C runtime would pass the bytes to a console window through
// a code page of its own, which garbles every letter that is not ASCII: a
// window gets them in UTF-16 instead, a piece at a time.

namespace {

constexpr size_t kTamPieza = size_t{1} << 16;  // as much as the converter's write buffer holds

// For standard output and standard error, the first bytes of a character
// that the last piece cut off.
std::string cortadoDeSalida;
std::string cortadoDeError;

// The console window that flujo goes to, or nullptr when it goes to a file or
// a pipe.
HANDLE ventanaDe(const std::FILE* flujo) {
    if (flujo != stdout && flujo != stderr) return nullptr;
    HANDLE salida = GetStdHandle(flujo == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD modo = 0;
    return GetConsoleMode(salida, &modo) != 0 ? salida : nullptr;
}

// Where the last character of the UTF-8 text starts when the text ends
// before its last byte; the text's size when it ends whole.
size_t inicioDelCortado(std::string_view texto) {
    for (size_t atras = 1; atras <= 3 && atras <= texto.size(); ++atras) {
        const auto byte = static_cast<unsigned char>(texto[texto.size() - atras]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const size_t largo = byte >= 0xF0 && byte <= 0xF4   ? 4
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                                                            : 1;
        return largo > atras ? texto.size() - atras : texto.size();
    }
    return texto.size();
}

// Shows UTF-8 text on a console window in one call, in UTF-16 with CRLF line
// ends; bytes that are not UTF-8 show as U+FFFD. Returns false when the
// console did not take it all.
bool muestraEnVentana(HANDLE ventana, std::string_view utf8) {
    const int largo = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring ancho(static_cast<size_t>(largo), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), ancho.data(), largo);
    std::wstring texto;
    texto.reserve(ancho.size() + ancho.size() / 8);
    for (const wchar_t letra : ancho) {
        if (letra == L'\n') texto += L'\r';
        texto += letra;
    }
    DWORD escritas = 0;
    return WriteConsoleW(ventana, texto.data(), static_cast<DWORD>(texto.size()), &escritas, nullptr) != 0 &&
           escritas == texto.size();
}

// Writes on a console window in pieces of kTamPieza bytes. A character whose
// bytes a piece cuts off waits in cortado for the next piece, so that it is
// not shown as two wrong ones. After a failure nothing more is shown.
bool escribeEnVentana(HANDLE ventana, std::string& cortado, std::string_view texto) {
    while (!texto.empty()) {
        const size_t tomados = std::min(texto.size(), kTamPieza);
        std::string pieza = std::move(cortado);
        pieza.append(texto.substr(0, tomados));
        texto.remove_prefix(tomados);
        const size_t corte = inicioDelCortado(pieza);
        cortado = pieza.substr(corte);
        pieza.resize(corte);
        if (!muestraEnVentana(ventana, pieza)) {
            cortado.clear();
            return false;
        }
    }
    return true;
}

}  // namespace

bool escribeEnFlujo(std::FILE* flujo, std::string_view texto) {
    if (HANDLE ventana = ventanaDe(flujo)) {
        return escribeEnVentana(ventana, flujo == stdout ? cortadoDeSalida : cortadoDeError, texto);
    }
    return std::fwrite(texto.data(), 1, texto.size(), flujo) == texto.size();
}

bool vaciaFlujo(std::FILE* flujo) {
    bool mostrado = true;
    if (HANDLE ventana = ventanaDe(flujo)) {
        // A character cut off at the very end is shown all the same, as U+FFFD.
        std::string& cortado = flujo == stdout ? cortadoDeSalida : cortadoDeError;
        mostrado = cortado.empty() || muestraEnVentana(ventana, cortado);
        cortado.clear();
    }
    return std::fflush(flujo) == 0 && mostrado;
}

// ---------------------------------------------------------------------------
// Interruptions: the console's control events, which come on a thread of
// their own.

namespace {

// Held while the interruptions are held back, and taken by the handler first.
SRWLOCK guardaInterrupciones = SRWLOCK_INIT;
void (*accionAlInterrumpir)() = nullptr;

// The process ends at once, as by a signal: an orderly exit would flush
// streams whose locks the main thread may hold.
BOOL WINAPI alRecibirEvento(DWORD /*evento*/) {
    AcquireSRWLockExclusive(&guardaInterrupciones);  // never released: the run ends here
    accionAlInterrumpir();
    TerminateProcess(GetCurrentProcess(), 130);
    return TRUE;
}

}  // namespace

void preparaInterrupciones(void (*alInterrumpir)()) {
    accionAlInterrumpir = alInterrumpir;
    SetConsoleCtrlHandler(alRecibirEvento, TRUE);
}

void retieneInterrupciones(bool retener) {
    if (retener) {
        AcquireSRWLockExclusive(&guardaInterrupciones);
    } else {
        ReleaseSRWLockExclusive(&guardaInterrupciones);
    }
}

// ---------------------------------------------------------------------------
// The command line.

const std::string_view kOpcionDeAyuda = "/?";  // how Windows programs are asked
