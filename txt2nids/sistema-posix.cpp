// The system layer on POSIX systems: names go to the system as they are.
#include "sistema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// ---------------------------------------------------------------------------
// Files.

std::FILE* abreFichero(const std::string& nombre) { return std::fopen(nombre.c_str(), "rb"); }

std::FILE* creaNuevo(const std::string& nombre, bool& choque) {
    std::FILE* fichero = std::fopen(nombre.c_str(), "wbx");
    choque = fichero == nullptr && errno == EEXIST;
    return fichero;
}

bool renombra(const std::string& desde, const std::string& hacia) {
    return std::rename(desde.c_str(), hacia.c_str()) == 0;
}

void borraFichero(const std::string& nombre) { unlink(nombre.c_str()); }

Existente examina(const std::string& nombre) {
    struct stat datos {};
    if (lstat(nombre.c_str(), &datos) != 0) return {};
    if (S_ISDIR(datos.st_mode)) return {Existente::carpeta};
    if (!S_ISREG(datos.st_mode)) return {Existente::otro};
    return {Existente::fichero, static_cast<uint64_t>(datos.st_size)};
}

bool leeExistente(const std::string& nombre, const Existente& visto, uint64_t desde, char* destino, size_t largo) {
    // Whatever took the file's place since examina, a link is not followed,
    // nor is a FIFO waited on.
    const int descriptor = open(nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat datos {};
    // A short read, rare on a file, counts as a failed one.
    const bool leido = visto.tipo == Existente::fichero && fstat(descriptor, &datos) == 0 &&
                       S_ISREG(datos.st_mode) && static_cast<uint64_t>(datos.st_size) == visto.tam &&
                       pread(descriptor, destino, largo, static_cast<off_t>(desde)) == static_cast<ssize_t>(largo);
    close(descriptor);
    return leido;
}

bool admiteNombre(std::string_view /*nombre*/) { return true; }

// ---------------------------------------------------------------------------
// The console.

bool escribeEnFlujo(std::FILE* flujo, std::string_view texto) {
    return std::fwrite(texto.data(), 1, texto.size(), flujo) == texto.size();
}

bool vaciaFlujo(std::FILE* flujo) { return std::fflush(flujo) == 0; }

// ---------------------------------------------------------------------------
// Interruptions.

namespace {

sigset_t senalesDeInterrupcion;
void (*accionAlInterrumpir)() = nullptr;

// The signal, back to its default action, is raised again as the handler
// returns, so that whoever started the run sees it ended by that signal.
extern "C" void alRecibirSenal(int senal) {
    accionAlInterrumpir();
    static_cast<void>(std::raise(senal));
}

}  // namespace

void preparaInterrupciones(void (*alInterrumpir)()) {
    accionAlInterrumpir = alInterrumpir;
    const int senales[] = {SIGINT, SIGTERM, SIGHUP};
    sigemptyset(&senalesDeInterrupcion);
    for (const int senal : senales) sigaddset(&senalesDeInterrupcion, senal);
    struct sigaction accion {};
    accion.sa_handler = alRecibirSenal;
    accion.sa_mask = senalesDeInterrupcion;  // one interruption at a time
    accion.sa_flags = SA_RESETHAND;
    for (const int senal : senales) {
        struct sigaction anterior {};
        if (sigaction(senal, nullptr, &anterior) == 0 && anterior.sa_handler != SIG_IGN) {
            sigaction(senal, &accion, nullptr);
        }
    }
}

void retieneInterrupciones(bool retener) {
    sigprocmask(retener ? SIG_BLOCK : SIG_UNBLOCK, &senalesDeInterrupcion, nullptr);
}

// ---------------------------------------------------------------------------
// The command line.

const std::string_view kOpcionDeAyuda{};
