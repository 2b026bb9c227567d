// End-to-end tests: a second run over the files of a first. A file that
// already holds its block's bytes is left as it is, with its inode,
// modification time and permissions; any other is replaced by a new file with
// the block's bytes, and a link by a file, the file it names left alone. The
// console says the same either way. The cases go by what they vary: the old
// file's contents, the folder it is in, the rights set on it, and the users
// it and the run belong to. Under Wine the working directory is still a Linux
// folder, which the Windows build reaches through Wine's drive for the root:
// its inodes, times and permissions are seen from here as they are for the
// Linux build.

#include "e2e_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Blocks larger than the converter's 64 KiB write buffer can take another
// road; this one fills it three times over and ends in a fourth.
constexpr int kNidsPasadoElBufer = 50000;

// The listing of both runs: Primero with two NIDs, Segundo with nidsDelSegundo
// and the empty Tercero; cambiado changes Segundo's first NID.
Generado tresBloques(int nidsDelSegundo, bool cambiado) {
    std::vector<unsigned> segundo;
    for (int i = 0; i < nidsDelSegundo; ++i) segundo.push_back(0x00010000U + static_cast<unsigned>(i));
    if (cambiado) segundo[0] = 0xFFFFFFFF;
    const std::pair<const char*, std::vector<unsigned>> bloques[] = {
        {"Primero", {1, 2}}, {"Segundo", segundo}, {"Tercero", {}}};
    Generado generado;
    int numero = 0;
    for (const auto& [nombre, nids] : bloques) {
        const std::string cabecera = "Export " + std::to_string(++numero) + ", Name " + nombre + ", x";
        generado.listado += cabecera + "\nx\n";
        generado.consola += cabecera + "\n\nFichero a generar: " + nombre + ".nids\n";
        std::string& bytes = generado.ficheros[std::string(nombre) + ".nids"];
        for (const unsigned nid : nids) {
            char linea[16];
            std::snprintf(linea, sizeof linea, "0x%08X", nid);
            generado.listado += std::string(linea) + "\n";
            generado.consola += std::string(linea) + "\n\n";
            bytes += registroDe(nid);
        }
        generado.consola += "\n";
    }
    return generado;
}

// How Segundo.nids stands when the second run starts.
enum class Antes {
    igual,           // as the first run left it
    bloqueCambiado,  // so, but the listing's Segundo has changed
    unByteMas,       // with a zero behind, as the unused end of a buffer holds
    unByteMenos,     // without its last byte
    ultimoByte,      // its last byte one bit off
    enlace,          // a link to a file outside that holds its bytes
};

// What the second run must have done with a file.
enum class Despues { conservado, sustituido };

// The working directory of the second run.

// What the user set on Segundo.nids besides its permissions, kPermisos.
enum class Derechos {
    permisos,
    acl,             // an access control list that grants nobody read and write (its mode is then 0660)
    atributos,       // user attributes, one of them empty
    ilegible,        // mode 0200: the converter, run as its owner, cannot read it
    ilegibleConAcl,  // mode 0200, with a list that grants nobody read (mode 0240)
    soloLectura,     // mode 0444: no one may write it
    especiales,      // mode 06764: set-user-ID and set-group-ID, its group may write it, everyone else read it
};

// When the old files were last written.
enum class Fecha {
    pasada,
    despuesDe2038,  // past what a 32-bit time holds
};

// The old files' time, well in the past: a file written again, even within
// the same second, shows another.
constexpr timespec kHaceTiempo{1000000000, 0};
constexpr timespec kEn2040{2208988800, 0};  // 2040-01-01
// Their permissions, which no usual umask gives a new file.
constexpr mode_t kPermisos = 0640;

// A user and a group.
struct Cuenta {
    uid_t usuario;
    gid_t grupo;
};

// The old files' owner and group when the tests run as root: the tests' own
// user, and the group of the user the converter runs as in a folder it
// cannot write to, so that it reads them there.
constexpr Cuenta kDeLaPrueba{static_cast<uid_t>(-1), kGrupoDeOtro};
// Two users of the tests' own, with no name on the system, and the groups
// of the first one and of both.
constexpr uid_t kUsuario = 64101;
constexpr gid_t kGrupoDelUsuario = 64101;
constexpr uid_t kCompanero = 64102;
constexpr gid_t kGrupoDeAmbos = 64103;

// An access control list as the kernel takes it: a header, then for each
// entry its kind, its rights and whom it names, little-endian.
std::string aclDe(std::initializer_list<std::array<unsigned, 3>> entradas) {
    std::string acl = std::string("\2\0\0\0", 4);
    for (const auto& [tipo, derechos, quien] : entradas) {
        const unsigned campos[] = {tipo, tipo >> 8, derechos, 0, quien, quien >> 8, quien >> 16, quien >> 24};
        for (const unsigned byte : campos) acl += static_cast<char>(byte & 0xFF);
    }
    return acl;
}

constexpr char kAcl[] = "system.posix_acl_access";
constexpr unsigned kNadie = 0xFFFFFFFF;  // the owner's, the group's, the mask's and the others' entries name no one
// Owner rw, nobody rw, group r, mask rw, others nothing: as setfacl -m u:nobody:rw on mode 640.
const std::string kAclConNobody =
    aclDe({{1, 6, kNadie}, {2, 6, kOtroUsuario}, {4, 4, kNadie}, {16, 6, kNadie}, {32, 0, kNadie}});
// Owner w, nobody r, group and others nothing: mode 0240.
const std::string kAclIlegible =
    aclDe({{1, 2, kNadie}, {2, 4, kOtroUsuario}, {4, 0, kNadie}, {16, 4, kNadie}, {32, 0, kNadie}});
// kAclConNobody on a file whose group is lost: the group and the mask get the others' nothing.
const std::string kAclSinGrupo =
    aclDe({{1, 6, kNadie}, {2, 6, kOtroUsuario}, {4, 0, kNadie}, {16, 0, kNadie}, {32, 0, kNadie}});

void daDerechos(const std::string& ruta, Derechos derechos) {
    switch (derechos) {
        case Derechos::permisos:
            return;
        case Derechos::acl:
            ASSERT_EQ(setxattr(ruta.c_str(), kAcl, kAclConNobody.data(), kAclConNobody.size(), 0), 0);
            return;
        case Derechos::atributos:
            ASSERT_EQ(setxattr(ruta.c_str(), "user.origen", "listado.txt", 11, 0), 0);
            ASSERT_EQ(setxattr(ruta.c_str(), "user.vacio", "", 0, 0), 0);
            return;
        case Derechos::ilegible:
            ASSERT_EQ(chmod(ruta.c_str(), 0200), 0);
            return;
        case Derechos::ilegibleConAcl:
            ASSERT_EQ(chmod(ruta.c_str(), 0200), 0);
            ASSERT_EQ(setxattr(ruta.c_str(), kAcl, kAclIlegible.data(), kAclIlegible.size(), 0), 0);
            return;
        case Derechos::soloLectura:
            ASSERT_EQ(chmod(ruta.c_str(), 0444), 0);
            return;
        case Derechos::especiales:
            ASSERT_EQ(chmod(ruta.c_str(), 06764), 0);
            return;
    }
}

// The path's access control list and user attributes, by name.
std::map<std::string, std::string> atributosDe(const std::string& ruta) {
    std::map<std::string, std::string> atributos;
    char nombres[4096];
    const ssize_t largo = llistxattr(ruta.c_str(), nombres, sizeof nombres);
    for (ssize_t inicio = 0; inicio < largo; inicio += static_cast<ssize_t>(std::strlen(nombres + inicio)) + 1) {
        const std::string nombre = nombres + inicio;
        if (nombre != kAcl && nombre.rfind("user.", 0) != 0) continue;
        char valor[4096];
        const ssize_t tam = lgetxattr(ruta.c_str(), nombre.c_str(), valor, sizeof valor);
        atributos[nombre] = tam < 0 ? "(unreadable)" : std::string(valor, static_cast<size_t>(tam));
    }
    return atributos;
}

// Fills the tmpfs up with the file "relleno".
void llenaDisco(const Escena& escena) {
    const int relleno = open((escena.trabajo + "/relleno").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(relleno, 0);
    const std::string bloque(4096, 'x');
    while (write(relleno, bloque.data(), bloque.size()) > 0) {
    }
    close(relleno);
}

void preparaSegundo(const Escena& escena, Antes antes) {
    const std::string segundo = escena.trabajo + "/Segundo.nids";
    std::string bytes = leeFichero(segundo);
    switch (antes) {
        case Antes::igual:
        case Antes::bloqueCambiado:
            return;
        case Antes::unByteMas:
            bytes += '\0';
            break;
        case Antes::unByteMenos:
            bytes.pop_back();
            break;
        case Antes::ultimoByte:
            bytes.back() = static_cast<char>(bytes.back() ^ 1);
            break;
        case Antes::enlace:
            escribeFichero(escena.raiz + "/fuera.nids", bytes);
            ASSERT_EQ(unlink(segundo.c_str()), 0);
            ASSERT_EQ(symlink("../fuera.nids", segundo.c_str()), 0);
            return;
    }
    escribeFichero(segundo, bytes);
}

// The Windows build must keep Wine's hidden attribute on a file it replaces.
void oculta(const std::string& ruta) {
    ASSERT_EQ(setxattr(ruta.c_str(), kAtributosDeWine, "0x2", 3, 0), 0) << "extended attributes on " << ruta;
}

bool oculto(const std::string& ruta) {
    char valor[32] = {};
    return getxattr(ruta.c_str(), kAtributosDeWine, valor, sizeof valor - 1) > 0 &&
           (std::strtoul(valor, nullptr, 16) & 2) != 0;
}

// What stood in the working directory before the second run.
struct Viejos {
    std::map<std::string, struct stat> datos;      // of each old file, and of the one a link names
    std::map<std::string, std::string> atributos;  // Segundo.nids's list and user attributes
    mode_t deUnoNuevo = 0;  // the rights that the converter gives a file of its own, with no old one
    bool oculto = false;    // Segundo.nids is hidden, for the Windows build
    struct stat carpeta {};
};

std::string primeroDe(const Escena& escena) { return escena.trabajo + "/Primero.nids"; }
std::string segundoDe(const Escena& escena) { return escena.trabajo + "/Segundo.nids"; }
std::string terceroDe(const Escena& escena) { return escena.trabajo + "/Tercero.nids"; }
std::string fueraDe(const Escena& escena) { return escena.raiz + "/fuera.nids"; }

// The first run, on the scene's listing primera; then its files made old:
// Segundo.nids as antes says, every file (through a link, the one it names)
// of permissions kPermisos, of the owner and group given when the tests run
// as root, dated fecha, and Segundo.nids given derechos besides.
void preparaViejos(const Escena& escena, const Generado& primera, Antes antes, Cuenta duenos, Derechos derechos,
                   Fecha fecha, Viejos& viejos) {
    const Resultado inicial = ejecuta(escena, {"../listado.txt"});
    ASSERT_EQ(inicial.estado, 0);
    ASSERT_EQ(ficherosDe(escena.trabajo), primera.ficheros);
    const std::string consolaInicial = conFinDeLinea(primera.consola);
    EXPECT_TRUE(inicial.salida == consolaInicial) << dondeDifieren(inicial.salida, consolaInicial);

    viejos.deUnoNuevo = datosDe(primeroDe(escena)).st_mode & 07777;
    ASSERT_NO_FATAL_FAILURE(preparaSegundo(escena, antes));
    std::vector<std::string> rutas = {primeroDe(escena), segundoDe(escena), terceroDe(escena)};
    if (antes == Antes::enlace) rutas.push_back(fueraDe(escena));
    for (const std::string& ruta : rutas) {
        ASSERT_EQ(chmod(ruta.c_str(), kPermisos), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(ruta.c_str(), duenos.usuario, duenos.grupo), 0);
        }
        if (ruta == segundoDe(escena)) {
            ASSERT_NO_FATAL_FAILURE(daDerechos(ruta, derechos));
        }
        const timespec cuando = fecha == Fecha::pasada ? kHaceTiempo : kEn2040;
        const timespec tiempos[2] = {cuando, cuando};
        ASSERT_EQ(utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0), 0);
        viejos.datos[ruta] = datosDe(ruta);
    }
    viejos.atributos = atributosDe(segundoDe(escena));
}

// The second run, on the listing segunda, as opciones say, Segundo.nids
// hidden first for the Windows build where the folder holds the attribute:
// it ends well, says what a first run says, and leaves each file with its
// block's bytes and nothing else outside the working directory.
void segundaPasada(const Escena& escena, const Generado& segunda, const Opciones& opciones, bool ocultable,
                   Viejos& viejos) {
    escribeFichero(escena.raiz + "/listado.txt", segunda.listado);
    viejos.oculto = esWindows() && ocultable;
    if (viejos.oculto) {
        ASSERT_NO_FATAL_FAILURE(oculta(segundoDe(escena)));
    }
    viejos.carpeta = datosDe(escena.trabajo);
    esperaAQueSeanViejos();

    const Resultado resultado = ejecuta(escena, {"../listado.txt"}, opciones);
    EXPECT_EQ(resultado.estado, 0);
    EXPECT_EQ(resultado.errores, "");
    const std::string consola = conFinDeLinea(segunda.consola);
    EXPECT_TRUE(resultado.salida == consola) << "as on a first run, " << dondeDifieren(resultado.salida, consola);
    Ficheros hechos = ficherosDe(escena.trabajo);
    hechos.erase("relleno");
    EXPECT_EQ(hechos, segunda.ficheros) << "each file with its block's bytes, none behind";
    for (const std::string& nombre : entradasDe(escena.raiz)) {
        const std::string ruta = escena.raiz + "/" + nombre;
        const bool esperado = nombre == "trabajo" || nombre == "listado.txt" || viejos.datos.count(ruta) != 0 ||
                              ruta == opciones.programa;
        EXPECT_TRUE(esperado) << "a file was made outside the working directory: " << nombre;
    }
}

void compruebaOtrosConservados(const Escena& escena, const Viejos& viejos) {
    compruebaConservado(primeroDe(escena), viejos.datos.at(primeroDe(escena)));
    compruebaConservado(terceroDe(escena), viejos.datos.at(terceroDe(escena)));
}

// Segundo.nids left as it was, and, nothing having been replaced, the folder
// not written.
void compruebaSegundoConservado(const Escena& escena, const Viejos& viejos) {
    compruebaConservado(segundoDe(escena), viejos.datos.at(segundoDe(escena)));
    const struct stat carpeta = datosDe(escena.trabajo);
    EXPECT_EQ(carpeta.st_mtim.tv_sec, viejos.carpeta.st_mtim.tv_sec) << "the folder was written";
    EXPECT_EQ(carpeta.st_mtim.tv_nsec, viejos.carpeta.st_mtim.tv_nsec) << "the folder was written";
}

// The rights that a replaced Segundo.nids must have on Linux.
struct Sustituto {
    mode_t modo;
    Cuenta cuenta;
    std::map<std::string, std::string> atributos;  // its access control list and user attributes
    // On Windows, no more open than the old file or a new one. Wine keeps no
    // access list but the mode, which a list copied from the old file would
    // widen; a folder's default list may give a new file more.
    bool noMasAbierto = true;
};

// Those of the old file.
Sustituto comoElViejo(const Escena& escena, const Viejos& viejos) {
    const struct stat& antes = viejos.datos.at(segundoDe(escena));
    return {static_cast<mode_t>(antes.st_mode & 07777), {antes.st_uid, antes.st_gid}, viejos.atributos};
}

// Segundo.nids is a new file of its own, with the rights given; the Windows
// build has Wine's attributes to keep instead.
void compruebaSustituido(const Escena& escena, const Viejos& viejos, const Sustituto& esperado) {
    const std::string segundo = segundoDe(escena);
    const struct stat& antes = viejos.datos.at(segundo);
    const struct stat despues = datosDe(segundo);
    EXPECT_TRUE(S_ISREG(despues.st_mode)) << "Segundo.nids is a file of its own";
    EXPECT_NE(despues.st_ino, antes.st_ino) << "Segundo.nids is replaced, not written in place";
    if (!esWindows()) {
        EXPECT_EQ(despues.st_mode & 07777, esperado.modo) << "Segundo.nids keeps its permissions, never wider";
        EXPECT_EQ(despues.st_uid, esperado.cuenta.usuario) << "Segundo.nids keeps its owner where it can";
        EXPECT_EQ(despues.st_gid, esperado.cuenta.grupo) << "Segundo.nids keeps its group where it can";
        EXPECT_EQ(atributosDe(segundo), esperado.atributos)
            << "Segundo.nids keeps its access control list and user attributes";
        return;
    }
    if (esperado.noMasAbierto) {
        EXPECT_EQ(despues.st_mode & 07777 & ~(antes.st_mode | viejos.deUnoNuevo), 0U)
            << "Segundo.nids is no more open than the old file or a new one";
    }
    if (viejos.oculto) {
        EXPECT_TRUE(oculto(segundo)) << "Segundo.nids is still hidden";
    }
}

// A link replaced: the file it names is not written through it. Wine shows
// a link to a file to Windows programs as the file it names, and makes no
// such links for them: the Windows build cannot tell the link from a file,
// and may leave it.
void compruebaEnlaceSustituido(const Escena& escena, const Viejos& viejos, const Generado& primera) {
    if (!esWindows()) {
        const struct stat despues = datosDe(segundoDe(escena));
        EXPECT_TRUE(S_ISREG(despues.st_mode)) << "Segundo.nids is a file of its own";
        EXPECT_NE(despues.st_ino, viejos.datos.at(segundoDe(escena)).st_ino)
            << "Segundo.nids is replaced, not written in place";
    }
    compruebaConservado(fueraDe(escena), viejos.datos.at(fueraDe(escena)));
    EXPECT_EQ(leeFichero(fueraDe(escena)), primera.ficheros.at("Segundo.nids")) << "the file outside is unchanged";
}

// ---------------------------------------------------------------------------
// The old file's contents: equal to the block's bytes or not, a link, past
// the write buffer, dated past 2038.

struct CasoDeContenido {
    const char* nombre;
    Antes antes;  // Segundo.nids before the second run
    int nidsDelSegundo;
    Despues segundo;        // what became of it
    bool otrosConservados;  // Primero.nids and Tercero.nids kept too
    Fecha fecha = Fecha::pasada;
};

std::ostream& operator<<(std::ostream& os, const CasoDeContenido& caso) { return os << caso.nombre; }

class OldFileContents : public ::testing::TestWithParam<CasoDeContenido> {};

TEST_P(OldFileContents, IsKeptWhenEqualElseReplaced) {
    const CasoDeContenido& caso = GetParam();
    const Generado primera = tresBloques(caso.nidsDelSegundo, false);
    const Escena escena(primera.listado);
    Viejos viejos;
    ASSERT_NO_FATAL_FAILURE(
        preparaViejos(escena, primera, caso.antes, kDeLaPrueba, Derechos::permisos, caso.fecha, viejos));
    const Generado segunda = tresBloques(caso.nidsDelSegundo, caso.antes == Antes::bloqueCambiado);
    ASSERT_NO_FATAL_FAILURE(segundaPasada(escena, segunda, {}, true, viejos));

    if (caso.otrosConservados) compruebaOtrosConservados(escena, viejos);
    if (caso.segundo == Despues::conservado) {
        compruebaSegundoConservado(escena, viejos);
    } else if (caso.antes == Antes::enlace) {
        compruebaEnlaceSustituido(escena, viejos, primera);
    } else {
        compruebaSustituido(escena, viejos, comoElViejo(escena, viejos));
    }
}

// clang-format off
const CasoDeContenido kContenidos[] = {
    {"UnchangedOutput",                        Antes::igual,          3,                  Despues::conservado, true},
    {"OneBlockChanged",                        Antes::bloqueCambiado, 3,                  Despues::sustituido, true},
    {"OneByteLonger",                          Antes::unByteMas,      3,                  Despues::sustituido, false},
    {"OneByteShorter",                         Antes::unByteMenos,    3,                  Despues::sustituido, false},
    {"LastByteDiffers",                        Antes::ultimoByte,     3,                  Despues::sustituido, false},
    {"SameBytesBehindALink",                   Antes::enlace,         3,                  Despues::sustituido, false},
    {"UnchangedPastTheWriteBuffer",            Antes::igual,          kNidsPasadoElBufer, Despues::conservado, true},
    {"BlockChangedPastTheWriteBuffer",         Antes::bloqueCambiado, kNidsPasadoElBufer, Despues::sustituido, true},
    {"OneByteLongerPastTheWriteBuffer",        Antes::unByteMas,      kNidsPasadoElBufer, Despues::sustituido, false},
    {"OneByteShorterPastTheWriteBuffer",       Antes::unByteMenos,    kNidsPasadoElBufer, Despues::sustituido, false},
    {"LastByteDiffersPastTheWriteBuffer",      Antes::ultimoByte,     kNidsPasadoElBufer, Despues::sustituido, false},
    {"SameBytesBehindALinkPastTheWriteBuffer", Antes::enlace,         kNidsPasadoElBufer, Despues::sustituido, false},
    {"UnchangedDatedAfter2038",                Antes::igual,          3,                  Despues::conservado, true,
     Fecha::despuesDe2038},
    {"ReplacedDatedAfter2038KeepsItsRights",   Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Fecha::despuesDe2038},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SecondRun, OldFileContents, ::testing::ValuesIn(kContenidos),
                         [](const ::testing::TestParamInfo<CasoDeContenido>& row) {
                             return std::string(row.param.nombre);
                         });

// ---------------------------------------------------------------------------
// The folder the old files are in: one the converter cannot write to, a full
// disk, one whose default list would widen a new file, one that holds no
// attributes.

enum class Carpeta {
    soloLectura,       // one the converter cannot write to: it runs as another user when run as root
    llena,             // a small tmpfs, filled up before the second run
    sinAtributos,      // a ramfs, which holds neither access control lists nor extended attributes
    conAclPorDefecto,  // one whose default access control list grants nobody read and write
};

// The scene's working directory made a small tmpfs, or for sinAtributos a
// ramfs, whose files the test reads back. False when it cannot be mounted.
bool montaDisco(Escena& escena, Carpeta carpeta) {
    const char* const tipo = carpeta == Carpeta::llena ? "tmpfs" : "ramfs";
    escena.montada = geteuid() == 0 &&
                     mount(tipo, escena.trabajo.c_str(), tipo, 0, carpeta == Carpeta::llena ? "size=512k" : "") == 0;
    return escena.montada;
}

struct CasoDeCarpeta {
    const char* nombre;
    Carpeta carpeta;
    Antes antes;
    int nidsDelSegundo;
    Despues segundo;
};

std::ostream& operator<<(std::ostream& os, const CasoDeCarpeta& caso) { return os << caso.nombre; }

class OldFileFolder : public ::testing::TestWithParam<CasoDeCarpeta> {};

TEST_P(OldFileFolder, IsKeptWhenEqualElseReplaced) {
    const CasoDeCarpeta& caso = GetParam();
    if (caso.carpeta == Carpeta::soloLectura && esWindows()) {
        GTEST_SKIP() << "Wine runs only as the user whose prefix it is";
    }
    const Generado primera = tresBloques(caso.nidsDelSegundo, false);
    Escena escena(primera.listado);
    const bool montada = caso.carpeta == Carpeta::llena || caso.carpeta == Carpeta::sinAtributos;
    if (montada && !montaDisco(escena, caso.carpeta)) {
        GTEST_SKIP() << "mounting a tmpfs or a ramfs needs root, and a system that lets it";
    }
    Viejos viejos;
    ASSERT_NO_FATAL_FAILURE(
        preparaViejos(escena, primera, caso.antes, kDeLaPrueba, Derechos::permisos, Fecha::pasada, viejos));
    Opciones opciones;
    if (caso.carpeta == Carpeta::soloLectura) {
        ASSERT_EQ(chmod(escena.trabajo.c_str(), 0555), 0);
        if (geteuid() == 0) {
            ASSERT_NO_FATAL_FAILURE(ejecutaComo(escena, kOtroUsuario, kGrupoDeOtro, {}, opciones));
            if (IsSkipped()) return;
        }
    } else if (caso.carpeta == Carpeta::llena) {
        ASSERT_NO_FATAL_FAILURE(llenaDisco(escena));
    } else if (caso.carpeta == Carpeta::conAclPorDefecto) {
        const std::string& porDefecto = kAclConNobody;
        ASSERT_EQ(setxattr(escena.trabajo.c_str(), "system.posix_acl_default", porDefecto.data(), porDefecto.size(), 0),
                  0);
    }
    const Generado segunda = tresBloques(caso.nidsDelSegundo, caso.antes == Antes::bloqueCambiado);
    // A ramfs holds none of Wine's attributes either.
    ASSERT_NO_FATAL_FAILURE(segundaPasada(escena, segunda, opciones, caso.carpeta != Carpeta::sinAtributos, viejos));

    compruebaOtrosConservados(escena, viejos);
    if (caso.segundo == Despues::conservado) {
        compruebaSegundoConservado(escena, viejos);
    } else {
        Sustituto esperado = comoElViejo(escena, viejos);
        esperado.noMasAbierto = caso.carpeta != Carpeta::conAclPorDefecto;
        compruebaSustituido(escena, viejos, esperado);
    }
}

// clang-format off
const CasoDeCarpeta kCarpetas[] = {
    {"UnchangedInAReadOnlyFolderPastTheWriteBuffer", Carpeta::soloLectura, Antes::igual, kNidsPasadoElBufer,
     Despues::conservado},
    {"UnchangedOnAFullDiskPastTheWriteBuffer", Carpeta::llena, Antes::igual, kNidsPasadoElBufer, Despues::conservado},
    {"ReplacedWhereTheFolderListWouldWiden", Carpeta::conAclPorDefecto, Antes::bloqueCambiado, 3, Despues::sustituido},
    {"ReplacedWhereAttributesAreRefused", Carpeta::sinAtributos, Antes::bloqueCambiado, 3, Despues::sustituido},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SecondRun, OldFileFolder, ::testing::ValuesIn(kCarpetas),
                         [](const ::testing::TestParamInfo<CasoDeCarpeta>& row) {
                             return std::string(row.param.nombre);
                         });

// ---------------------------------------------------------------------------
// The rights set on the old file: an access control list, user attributes,
// read-only. A replacement keeps them.

struct CasoDeDerechos {
    const char* nombre;
    Derechos derechos;
    Antes antes;
    Despues segundo;
};

std::ostream& operator<<(std::ostream& os, const CasoDeDerechos& caso) { return os << caso.nombre; }

class OldFileRights : public ::testing::TestWithParam<CasoDeDerechos> {};

TEST_P(OldFileRights, AreKeptWhenReplaced) {
    const CasoDeDerechos& caso = GetParam();
    const bool soloLectura = caso.derechos == Derechos::soloLectura;
    if (soloLectura && caso.segundo == Despues::sustituido && (geteuid() != 0 || esWindows())) {
        GTEST_SKIP() << "only root, on Linux, may replace a file that no one may write";
    }
    if (!soloLectura && esWindows()) {
        GTEST_SKIP() << "access control lists and user attributes are the Linux build's";
    }
    const Generado primera = tresBloques(3, false);
    const Escena escena(primera.listado);
    Viejos viejos;
    ASSERT_NO_FATAL_FAILURE(
        preparaViejos(escena, primera, caso.antes, kDeLaPrueba, caso.derechos, Fecha::pasada, viejos));
    // Root may write a file that no one may write: one to be left alone is
    // met by another user. The Windows build goes by the read-only
    // attribute, which Wine gives such a file whoever runs it.
    Opciones opciones;
    if (soloLectura && caso.segundo == Despues::conservado && !esWindows() && geteuid() == 0) {
        ASSERT_EQ(chown(escena.trabajo.c_str(), kOtroUsuario, kGrupoDeOtro), 0);
        ASSERT_NO_FATAL_FAILURE(ejecutaComo(escena, kOtroUsuario, kGrupoDeOtro, {}, opciones));
        if (IsSkipped()) return;
    }
    const Generado segunda = tresBloques(3, caso.antes == Antes::bloqueCambiado);
    ASSERT_NO_FATAL_FAILURE(segundaPasada(escena, segunda, opciones, true, viejos));

    compruebaOtrosConservados(escena, viejos);
    if (caso.segundo == Despues::conservado) {
        compruebaSegundoConservado(escena, viejos);
    } else {
        compruebaSustituido(escena, viejos, comoElViejo(escena, viejos));
    }
}

// clang-format off
const CasoDeDerechos kDerechos[] = {
    {"ReplacedKeepsItsAccessControlList", Derechos::acl,         Antes::bloqueCambiado, Despues::sustituido},
    {"ReplacedKeepsItsUserAttributes",    Derechos::atributos,   Antes::bloqueCambiado, Despues::sustituido},
    // One that no one may write is left, when it holds the block; root,
    // who may write it, replaces it when it differs, and keeps its mode.
    {"UnchangedReadOnlyOldFile",          Derechos::soloLectura, Antes::igual,          Despues::conservado},
    {"RootReplacesAReadOnlyOldFile",      Derechos::soloLectura, Antes::bloqueCambiado, Despues::sustituido},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SecondRun, OldFileRights, ::testing::ValuesIn(kDerechos),
                         [](const ::testing::TestParamInfo<CasoDeDerechos>& row) {
                             return std::string(row.param.nombre);
                         });

// ---------------------------------------------------------------------------
// Old files of another user, or of a group the user who runs the converter
// is not in: the replacement is never more open than the old file. Root
// alone can give files away and run as another user.

struct CasoDeOtroUsuario {
    const char* nombre;
    Cuenta corre;       // who the converter runs as: the working directory is theirs
    bool enAmbos;       // the one who runs it is also in the group of both users
    Cuenta duenos;      // the old files' owner and group
    Derechos derechos;  // set on Segundo.nids
    Antes antes;
    mode_t modoDespues;    // Segundo.nids's mode once replaced
    Cuenta cuentaDespues;  // and its owner and group
    // Its access control list, where it is not the old one's.
    const std::string* aclDespues = nullptr;
};

std::ostream& operator<<(std::ostream& os, const CasoDeOtroUsuario& caso) { return os << caso.nombre; }

class OldFileOfAnotherUser : public ::testing::TestWithParam<CasoDeOtroUsuario> {};

TEST_P(OldFileOfAnotherUser, IsReplacedNoWider) {
    const CasoDeOtroUsuario& caso = GetParam();
    if (esWindows()) GTEST_SKIP() << "Wine runs only as the user whose prefix it is";
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving files to other users, running as one of them and reading back a file that its "
                        "owner may not read need root";
    }
    const Generado primera = tresBloques(3, false);
    const Escena escena(primera.listado);
    Viejos viejos;
    ASSERT_NO_FATAL_FAILURE(
        preparaViejos(escena, primera, caso.antes, caso.duenos, caso.derechos, Fecha::pasada, viejos));
    ASSERT_EQ(chown(escena.trabajo.c_str(), caso.corre.usuario, caso.corre.grupo), 0);
    Opciones opciones;
    // The companion's files are read through the group both are in.
    const std::vector<gid_t> otrosGrupos = caso.enAmbos ? std::vector<gid_t>{kGrupoDeAmbos} : std::vector<gid_t>{};
    ASSERT_NO_FATAL_FAILURE(ejecutaComo(escena, caso.corre.usuario, caso.corre.grupo, otrosGrupos, opciones));
    if (IsSkipped()) return;
    const Generado segunda = tresBloques(3, caso.antes == Antes::bloqueCambiado);
    ASSERT_NO_FATAL_FAILURE(segundaPasada(escena, segunda, opciones, true, viejos));

    compruebaOtrosConservados(escena, viejos);
    Sustituto esperado = {caso.modoDespues, caso.cuentaDespues, viejos.atributos};
    // Its list cannot be read from a file its owner may not read.
    if (caso.derechos == Derechos::ilegibleConAcl) esperado.atributos.clear();
    if (caso.aclDespues != nullptr) esperado.atributos[kAcl] = *caso.aclDespues;
    compruebaSustituido(escena, viejos, esperado);
}

// A file its owner may not read cannot be compared, and is replaced. A group
// or owner that the new file cannot have takes with it the bits that it
// alone had: the file's new group is one the old file kept out. The user of
// ours can give a file neither to the companion nor to a group it is not in:
// the file is theirs, and of their own group.
constexpr Cuenta kOtro{kOtroUsuario, kGrupoDeOtro};
constexpr Cuenta kDelUsuario{kUsuario, kGrupoDelUsuario};
// clang-format off
const CasoDeOtroUsuario kOtrosUsuarios[] = {
    {"UnreadableOldFileKeepsItsMode",          kOtro,       false, kOtro,                     Derechos::ilegible,
     Antes::igual,          0200,  kOtro},
    {"UnreadableOldFileWithAListIsNeverWider", kOtro,       false, kOtro,                     Derechos::ilegibleConAcl,
     Antes::igual,          0200,  kOtro},
    {"ReplacedWithoutItsGroupIsNoWider",       kDelUsuario, false, {kUsuario, kGrupoDeOtro},  Derechos::especiales,
     Antes::bloqueCambiado, 04744, kDelUsuario},
    {"ReplacedWithoutItsGroupNarrowsItsList",  kDelUsuario, false, {kUsuario, kGrupoDeOtro},  Derechos::acl,
     Antes::bloqueCambiado, 0600,  kDelUsuario, &kAclSinGrupo},
    {"ReplacedWithoutItsOwnerIsNoWider",       kDelUsuario, true,  {kCompanero, kGrupoDeAmbos}, Derechos::especiales,
     Antes::bloqueCambiado, 02664, {kUsuario, kGrupoDeAmbos}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SecondRun, OldFileOfAnotherUser, ::testing::ValuesIn(kOtrosUsuarios),
                         [](const ::testing::TestParamInfo<CasoDeOtroUsuario>& row) {
                             return std::string(row.param.nombre);
                         });

}  // namespace
