// The system layer on POSIX systems: names go to the system as they are.
#include "sistema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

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

namespace {

// A change less than this before a file's times are taken may have a twin,
// within the same tick of the clock that stamps them, that would leave them
// as they are; the tick is at most 10 ms on Linux.
constexpr int64_t kReciente = 50'000'000;  // ns

int64_t nanosegundos(const timespec& tiempo) { return int64_t{tiempo.tv_sec} * 1'000'000'000 + tiempo.tv_nsec; }

}  // namespace

Existente abreExistente(const std::string& nombre) {
    struct stat datos {};
    if (lstat(nombre.c_str(), &datos) != 0) return {};
    if (S_ISDIR(datos.st_mode)) return {Existente::carpeta};
    if (!S_ISREG(datos.st_mode)) return {Existente::otro};
    Existente visto{Existente::fichero, static_cast<uint64_t>(datos.st_size)};
    // Whatever took the file's place since lstat, a link is not followed,
    // nor is a FIFO waited on.
    // What was opened is looked at by fijaExistente.
    const int descriptor = open(nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return visto;
    visto.abierto = true;
    visto.descriptor = descriptor;
    return visto;
}

bool fijaExistente(Existente& visto) {
    struct stat datos {};
    timespec ahora {};
    if (!visto.abierto || fstat(visto.descriptor, &datos) != 0 || !S_ISREG(datos.st_mode) ||
        clock_gettime(CLOCK_REALTIME, &ahora) != 0) {
        return false;
    }
    visto.dispositivo = datos.st_dev;
    visto.numero = datos.st_ino;
    visto.tam = static_cast<uint64_t>(datos.st_size);
    visto.modificado = nanosegundos(datos.st_mtim);
    visto.cambiado = nanosegundos(datos.st_ctim);
    visto.enlaces = datos.st_nlink;
    return nanosegundos(ahora) - visto.cambiado >= kReciente;
}

bool leeExistente(const Existente& visto, uint64_t desde, char* destino, size_t largo) {
    // A short read, rare on a file, counts as a failed one.
    return visto.abierto && pread(visto.descriptor, destino, largo, static_cast<off_t>(desde)) ==
                                static_cast<ssize_t>(largo);
}

namespace {

// Compares the held file as it is now with what fijaExistente took; the
// change time counts only when the number of names has not changed.
bool comoEstaba(const Existente& visto, bool aunqueCambienSusNombres) {
    struct stat datos {};
    if (!visto.abierto || fstat(visto.descriptor, &datos) != 0) return false;
    const bool nombres = datos.st_nlink == visto.enlaces;
    return static_cast<uint64_t>(datos.st_size) == visto.tam && nanosegundos(datos.st_mtim) == visto.modificado &&
           (nombres ? nanosegundos(datos.st_ctim) == visto.cambiado : aunqueCambienSusNombres);
}

}  // namespace

bool sigueSinCambios(const Existente& visto) { return comoEstaba(visto, false); }

bool sigueConSusBytes(const Existente& visto) { return comoEstaba(visto, true); }

bool sigueEnSuNombre(const Existente& visto, const std::string& nombre) {
    struct stat datos {};
    return visto.abierto && lstat(nombre.c_str(), &datos) == 0 && datos.st_dev == visto.dispositivo &&
           datos.st_ino == visto.numero;
}

void copiaPermisos(const Existente& visto, std::FILE* fichero) {
    struct stat datos {};
    const int descriptor = fileno(fichero);
    if (!visto.abierto || fstat(visto.descriptor, &datos) != 0 || !S_ISREG(datos.st_mode)) return;
    // As the owner can give a file only to themselves, the group alone is
    // tried next; failing both, the file stays the run's own, as sed -i leaves it.
    const bool dado = fchown(descriptor, datos.st_uid, datos.st_gid) == 0 ||
                      fchown(descriptor, static_cast<uid_t>(-1), datos.st_gid) == 0;
    static_cast<void>(dado);
    // Set after the owner, whose change clears the set-user-ID bit.
    static_cast<void>(fchmod(descriptor, datos.st_mode & 07777));
}

void cierraExistente(Existente& visto) {
    if (visto.abierto) close(visto.descriptor);
    visto = {};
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

// Every signal that ends a run by its default action and can be caught, sent
// from outside the run: a request to end, a closed terminal, a timer or
// limit, one a user's script sends. Left out are SIGPIPE and SIGXFSZ, which
// main ignores, and those of the program's own faults (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), whose core and sanitizer
// reports must show where it failed. The real-time signals, which end a run
// too, are added to these.
const int kSenalesDeInterrupcion[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGVTALRM, SIGPROF,
                                      SIGUSR1, SIGUSR2, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};

// The signal, back to its default action, is raised again as the handler
// returns, so that whoever started the run sees it ended by that signal.
extern "C" void alRecibirSenal(int senal) {
    accionAlInterrumpir();
    static_cast<void>(std::raise(senal));
}

}  // namespace

void preparaInterrupciones(void (*alInterrumpir)()) {
    accionAlInterrumpir = alInterrumpir;
    sigemptyset(&senalesDeInterrupcion);
    for (const int senal : kSenalesDeInterrupcion) sigaddset(&senalesDeInterrupcion, senal);
    for (int senal = SIGRTMIN; senal <= SIGRTMAX; ++senal) sigaddset(&senalesDeInterrupcion, senal);
    struct sigaction accion {};
    accion.sa_handler = alRecibirSenal;
    accion.sa_mask = senalesDeInterrupcion;  // one interruption at a time
    accion.sa_flags = SA_RESETHAND;
    // A signal the run was started with ignored (nohup, a background job),
    // or with a handler of its own (a profiler's), is left so.
    for (int senal = 1; senal < NSIG; ++senal) {
        struct sigaction anterior {};
        if (sigismember(&senalesDeInterrupcion, senal) == 1 && sigaction(senal, nullptr, &anterior) == 0 &&
            anterior.sa_handler == SIG_DFL) {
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
