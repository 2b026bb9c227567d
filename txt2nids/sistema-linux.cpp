// The system layer on Linux: names go to the system as they are.
#include "sistema.h"

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>

// An old file's size, number and times must fit, on 32-bit systems too,
// where the build asks for 64-bit ones: else looking at a file dated after
// 2038 fails, and the file would be taken for one that is not there.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8 && sizeof(time_t) == 8,
              "64-bit file offsets, inode numbers and times (_FILE_OFFSET_BITS=64, _TIME_BITS=64)");

// ---------------------------------------------------------------------------
// Files.

namespace {

// The descriptor through which the old file is held.
int descriptorDe(const Existente& visto) { return static_cast<int>(visto.asidero); }

}  // namespace

std::FILE* abreFichero(const std::string& nombre) { return std::fopen(nombre.c_str(), "rb"); }

std::FILE* creaNuevo(const std::string& nombre, bool privado, bool& choque) {
    // While a long block is written, the bytes that replace an old file that
    // others may not read are not theirs to read either.
    const int descriptor = open(nombre.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privado ? 0600 : 0666);
    choque = descriptor < 0 && errno == EEXIST;
    if (descriptor < 0) return nullptr;
    std::FILE* const fichero = fdopen(descriptor, "wb");
    if (fichero == nullptr) {
        close(descriptor);
        unlink(nombre.c_str());
    }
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

// The access control list, as the kernel hands it over: a header, then one
// entry for each user or group.
constexpr char kAcl[] = "system.posix_acl_access";

// Reads into valor what lectura gives, a call of getxattr's or listxattr's
// kind: an attribute's value, or the names of them all. False when it cannot
// be read, errno then telling why.
bool leeAtributo(const std::function<ssize_t(char*, size_t)>& lectura, std::string& valor) {
    valor.clear();
    for (;;) {
        const ssize_t largo = lectura(nullptr, 0);
        if (largo <= 0) return largo == 0;
        valor.resize(static_cast<size_t>(largo));
        const ssize_t leido = lectura(valor.data(), valor.size());
        if (leido >= 0) {
            valor.resize(static_cast<size_t>(leido));
            return true;
        }
        if (errno != ERANGE) return false;  // else it grew meanwhile
    }
}

// Reads the access control list through lectura into acl, left empty when
// the file has none beyond its mode, or its file system none at all. False
// when it cannot be read.
bool leeAcl(const std::function<ssize_t(char*, size_t)>& lectura, std::string& acl) {
    return leeAtributo(lectura, acl) || errno == ENODATA || errno == ENOTSUP;
}

uint16_t dosBytes(const char* bytes) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8);
}

// Where the rights of each entry of an access control list lie, 0 for an
// entry the list lacks.
struct EntradasAcl {
    size_t dueno = 0;
    size_t grupo = 0;
    size_t mascara = 0;
    size_t otros = 0;
};

EntradasAcl buscaEntradas(const std::string& acl) {
    constexpr size_t kEntrada = sizeof(posix_acl_xattr_entry);
    EntradasAcl entradas;
    for (size_t en = sizeof(posix_acl_xattr_header); en + kEntrada <= acl.size(); en += kEntrada) {
        const uint16_t etiqueta = dosBytes(&acl[en]);
        if (etiqueta == ACL_USER_OBJ) entradas.dueno = en + 2;
        if (etiqueta == ACL_GROUP_OBJ) entradas.grupo = en + 2;
        if (etiqueta == ACL_MASK) entradas.mascara = en + 2;
        if (etiqueta == ACL_OTHER) entradas.otros = en + 2;
    }
    return entradas;
}

// The rights at en of the list acl, or sinEntrada where the list lacks the entry.
unsigned derechosEn(const std::string& acl, size_t en, unsigned sinEntrada) {
    return en == 0 ? sinEntrada : static_cast<unsigned>(acl[en]) & 07U;
}

// The mode that grants no one more than the access control list acl does,
// for the file to have should the list not be given to it: the group bits of
// a file with a list hold its mask, and its own group has only what both its
// entry and the mask grant. Without the list, the users and groups it names
// have the others' rights, which the list's mask already bounds. A list that
// could not be read (leida false) leaves the group nothing.
mode_t modoSinAcl(mode_t modo, const std::string& acl, bool leida) {
    if (leida && acl.empty()) return modo & 07777;
    if (!leida) return modo & 07707;
    const EntradasAcl entradas = buscaEntradas(acl);
    const unsigned grupo = derechosEn(acl, entradas.grupo, 0) & derechosEn(acl, entradas.mascara, 07);
    return (modo & 07707) | grupo << 3;
}

// The mode modo cut down for a new file that could not be given the old
// file's group (sinGrupo) or owner (sinDueno). Its group is then one that the
// old file did not let in: it gets at most what the old file gave everyone
// else, and no set-group-ID. Its owner is the run's user, who gets no bit
// that only the old owner had, and no set-user-ID.
mode_t recortaModo(mode_t modo, bool sinGrupo, bool sinDueno) {
    const mode_t otros = modo & 07;
    if (sinGrupo) modo &= ~mode_t{S_ISGID} & ~(070 & ~(otros << 3));
    if (sinDueno) modo &= ~mode_t{S_ISUID} & ~(0700 & ~((((modo >> 3) | modo) & 07) << 6));
    return modo;
}

// The access control list acl cut down likewise: without the group, its
// entry and the mask, which bounds every user and group the list names, get
// at most the others' rights; without the owner, the owner's entry gets at
// most what the group and the others are then let do.
void recortaAcl(std::string& acl, bool sinGrupo, bool sinDueno) {
    const EntradasAcl entradas = buscaEntradas(acl);
    const auto fija = [&](size_t en, unsigned valor) {
        if (en != 0) acl[en] = static_cast<char>((static_cast<unsigned>(acl[en]) & ~07U) | valor);
    };
    const unsigned otros = derechosEn(acl, entradas.otros, 0);
    if (sinGrupo) {
        fija(entradas.grupo, derechosEn(acl, entradas.grupo, 0) & otros);
        fija(entradas.mascara, derechosEn(acl, entradas.mascara, 07) & otros);
    }
    const unsigned grupo = derechosEn(acl, entradas.grupo, 0) & derechosEn(acl, entradas.mascara, 07);
    if (sinDueno) fija(entradas.dueno, derechosEn(acl, entradas.dueno, 0) & (grupo | otros));
}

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
    if (descriptor < 0) {
        // One its owner may not read: its rights as the name shows them, its
        // list, which anyone may look at, taken as far as the mode can hold it.
        std::string acl;
        const bool leida =
            leeAcl([&](char* valor, size_t largo) { return lgetxattr(nombre.c_str(), kAcl, valor, largo); }, acl);
        visto.permisos = modoSinAcl(datos.st_mode, acl, leida);
        visto.propietario = datos.st_uid;
        visto.grupo = datos.st_gid;
        return visto;
    }
    visto.abierto = true;
    visto.asidero = descriptor;
    return visto;
}

bool fijaExistente(Existente& visto) {
    struct stat datos {};
    timespec ahora{};
    if (!visto.abierto || fstat(descriptorDe(visto), &datos) != 0 || !S_ISREG(datos.st_mode) ||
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
    return visto.abierto &&
           pread(descriptorDe(visto), destino, largo, static_cast<off_t>(desde)) == static_cast<ssize_t>(largo);
}

namespace {

// Compares the held file as it is now with what fijaExistente took; the
// change time counts only when the number of names has not changed.
bool comoEstaba(const Existente& visto, bool aunqueCambienSusNombres) {
    struct stat datos {};
    if (!visto.abierto || fstat(descriptorDe(visto), &datos) != 0) return false;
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

namespace {

// Gives the file at hacia the user attributes (user.*) of the held file:
// those that users and their tools tag files with. One that cannot be read or
// given is left.
void copiaAtributosDeUsuario(const Existente& visto, int hacia) {
    const int desde = descriptorDe(visto);
    std::string nombres;
    if (!leeAtributo([&](char* lista, size_t largo) { return flistxattr(desde, lista, largo); }, nombres)) return;
    std::string valor;
    for (size_t inicio = 0; inicio < nombres.size(); inicio += std::strlen(&nombres[inicio]) + 1) {
        const char* const nombre = &nombres[inicio];
        if (std::strncmp(nombre, "user.", 5) != 0) continue;
        if (leeAtributo([&](char* dato, size_t largo) { return fgetxattr(desde, nombre, dato, largo); }, valor)) {
            static_cast<void>(fsetxattr(hacia, nombre, valor.data(), valor.size(), 0));
        }
    }
}

}  // namespace

void copiaPermisos(const Existente& visto, std::FILE* fichero) {
    const int descriptor = fileno(fichero);
    mode_t modo = visto.permisos;
    uid_t propietario = visto.propietario;
    gid_t grupo = visto.grupo;
    std::string acl;
    bool leida = true;
    if (visto.abierto) {
        struct stat datos {};
        if (fstat(descriptorDe(visto), &datos) != 0 || !S_ISREG(datos.st_mode)) return;
        modo = datos.st_mode;
        propietario = datos.st_uid;
        grupo = datos.st_gid;
        leida =
            leeAcl([&](char* valor, size_t largo) { return fgetxattr(descriptorDe(visto), kAcl, valor, largo); }, acl);
    } else if (visto.tipo != Existente::fichero) {
        return;
    }
    // As the owner can give a file only to themselves, the group alone is
    // tried next; failing both, the file stays the run's own, as sed -i leaves it.
    const bool dado =
        fchown(descriptor, propietario, grupo) == 0 || fchown(descriptor, static_cast<uid_t>(-1), grupo) == 0;
    static_cast<void>(dado);
    struct stat nuevo {};
    const bool visible = fstat(descriptor, &nuevo) == 0;
    const bool sinDueno = !visible || nuevo.st_uid != propietario;
    const bool sinGrupo = !visible || nuevo.st_gid != grupo;
    if (sinDueno || sinGrupo) recortaAcl(acl, sinGrupo, sinDueno);
    // Before the mode, which may take the write permission they need away.
    if (visto.abierto) copiaAtributosDeUsuario(visto, descriptor);
    // The list that the folder's default list gave the new file goes, unless
    // the old file's takes its place. Asked first: a removal of nothing costs
    // some file systems a journal entry.
    if (acl.empty() && fgetxattr(descriptor, kAcl, nullptr, 0) > 0) static_cast<void>(fremovexattr(descriptor, kAcl));
    // Set after the owner, whose change clears the set-user-ID bit; and first
    // the mode that the list can only widen to what the old file granted.
    static_cast<void>(fchmod(descriptor, recortaModo(modoSinAcl(modo, acl, leida), sinGrupo, sinDueno)));
    if (!acl.empty()) static_cast<void>(fsetxattr(descriptor, kAcl, acl.data(), acl.size(), 0));
}

// Decided as opening it for writing would be, for root as for anyone: root
// may write a file whose mode grants no one the right. Only a refused right
// counts; a read-only file system or a name gone meanwhile is found when the
// block's file is made.
bool esDeSoloLectura(const Existente& visto, const std::string& nombre) {
    if (visto.tipo != Existente::fichero) return false;
    return faccessat(AT_FDCWD, nombre.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

void cierraExistente(Existente& visto) {
    if (visto.abierto) close(descriptorDe(visto));
    visto = {};
}

std::string_view rechazoDelSistema(std::string_view /*nombre*/) { return {}; }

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
sigset_t mascaraRetenida;  // the mask that the signals were held back from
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
    accion.sa_mask = senalesDeInterrupcion;            // one interruption at a time
    accion.sa_flags = static_cast<int>(SA_RESETHAND);  // the C library's constant is unsigned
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

// Let through again, the signals are as the caller of the run had them: one
// it had blocked stays blocked.
void retieneInterrupciones(bool retener) {
    if (retener) {
        sigprocmask(SIG_BLOCK, &senalesDeInterrupcion, &mascaraRetenida);
    } else {
        sigprocmask(SIG_SETMASK, &mascaraRetenida, nullptr);
    }
}

// ---------------------------------------------------------------------------
// The command line.

const std::string_view kOpcionDeAyuda{};
