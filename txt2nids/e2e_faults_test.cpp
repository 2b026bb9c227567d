// End-to-end tests: faults. Listings that cannot be read, files that cannot
// be made or written, a console that cannot be written, and runs at the same
// time over the same files. The cases that lean on Linux (how it opens a
// directory, its /dev/full) are left out for the Windows build.

#include "e2e_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct CasoDeListado {
    const char* nombre;
    const char* argumento;  // the listing's path, from the working directory
    const char* consola;
    bool soloLinux;
};

std::ostream& operator<<(std::ostream& os, const CasoDeListado& caso) { return os << caso.nombre; }

class ListingFault : public ::testing::TestWithParam<CasoDeListado> {};

TEST_P(ListingFault, StopsWithStatusOne) {
    const CasoDeListado& caso = GetParam();
    if (caso.soloLinux && esWindows()) GTEST_SKIP() << "how Linux opens this path";
    const Escena escena;
    const Resultado resultado = ejecuta(escena, {caso.argumento});
    EXPECT_EQ(resultado.salida, conFinDeLinea(caso.consola));
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(entradasDe(escena.trabajo), std::vector<std::string>{});
}

// A listing that does not exist is a fixture (MissingListing).
const CasoDeListado kListadosIlegibles[] = {
    {"ListingIsADirectory", ".", "Error leyendo el fichero de entrada\n", true},
    {"EmptyListingPath", "", "El fichero no existe o error al abrirlo\n", false},
};

INSTANTIATE_TEST_SUITE_P(Faults, ListingFault, ::testing::ValuesIn(kListadosIlegibles),
                         [](const ::testing::TestParamInfo<CasoDeListado>& row) {
                             return std::string(row.param.nombre);
                         });

TEST(Faults, NidsNameIsAnExistingDirectory) {
    const Escena escena(kTresBloques);
    const std::string carpeta = escena.trabajo + "/Segundo.nids";
    mkdir(carpeta.c_str(), 0755);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    EXPECT_EQ(resultado.salida,
              conFinDeLinea(std::string(kConsolaHastaSegundo) + "Error creando fichero de salida Segundo.nids"));
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_TRUE(std::filesystem::is_directory(carpeta)) << "the directory is left alone";
    rmdir(carpeta.c_str());
    EXPECT_EQ(ficherosDe(escena.trabajo), kPrimeroCompleto) << "earlier files complete, none behind";
}

// A block's file takes the place of the old one only once it is complete. A
// limit on the size of the files the converter writes makes its writes fail
// as on a full disk: with 1 KiB, the first block's 8 bytes are written; the
// second block's 400,000 bytes fail when the write buffer first fills, before
// the block's end, and its 4,000 bytes when the buffer is written at the end.
// A read-only old file that differs from its block is not replaced: the run
// stops as for a file that cannot be made, once the block is read.
struct CasoDeSustitucion {
    const char* nombre;
    int nidsDelSegundo;        // data lines of the second block, all 0x00000003
    rlim_t limite;             // the largest file the converter may write
    bool enlace;               // the old Segundo.nids is a link to a file outside
    bool falla;                // a write fails: the run stops, the old file stays
    bool cortaElBloque;        // it stops before the end of the block is read
    bool soloLectura = false;  // the old Segundo.nids is read-only, which is not replaced
};

std::ostream& operator<<(std::ostream& os, const CasoDeSustitucion& caso) { return os << caso.nombre; }

class BlockFile : public ::testing::TestWithParam<CasoDeSustitucion> {};

TEST_P(BlockFile, IsCompleteOrLeftAsItWas) {
    const CasoDeSustitucion& caso = GetParam();
    std::string datos;
    for (int i = 0; i < caso.nidsDelSegundo; ++i) datos += "0x00000003\n";
    const Escena escena(
        "Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\n"
        "Export 2, Name Segundo, x\nx\n" +
        datos + "Export 3, Name Tercero, x\nx\n0x00000004\n");
    preparaSegundoViejo(escena, caso.enlace);
    const std::string segundo = escena.trabajo + "/Segundo.nids";
    if (caso.soloLectura) {
        ASSERT_EQ(chmod(segundo.c_str(), 0444), 0);
    }
    const bool falla = caso.falla || caso.soloLectura;
    // Root may write a file that no one may write: the refusal is met by
    // another user, in a folder of its own. Wine gives such a file the
    // read-only attribute, by which the Windows build goes, whoever runs it.
    Opciones opciones;
    if (caso.soloLectura && geteuid() == 0 && !esWindows()) {
        ASSERT_EQ(chown(escena.trabajo.c_str(), kOtroUsuario, kGrupoDeOtro), 0);
        ASSERT_NO_FATAL_FAILURE(ejecutaComo(escena, kOtroUsuario, kGrupoDeOtro, {}, opciones));
        if (IsSkipped()) return;
    }

    // The console through a pipe, read while the converter runs: a file
    // would be held to the limit too.
    int tuberia[2];
    ASSERT_EQ(pipe2(tuberia, O_CLOEXEC), 0);
    std::string consola;
    opciones.consola = tuberia[1];
    opciones.limite = caso.limite;
    opciones.mientras = [&](pid_t) {
        close(tuberia[1]);
        char trozo[1 << 16];
        for (ssize_t leidos; (leidos = read(tuberia[0], trozo, sizeof trozo)) > 0;) {
            consola.append(trozo, static_cast<size_t>(leidos));
        }
    };
    const Resultado resultado = ejecuta(escena, {"../listado.txt"}, opciones);
    close(tuberia[0]);

    EXPECT_EQ(resultado.errores, "");
    if (!falla) {
        EXPECT_EQ(resultado.estado, 0);
        EXPECT_FALSE(std::filesystem::is_symlink(segundo)) << "the link is replaced";
        Ficheros esperados = kPrimeroCompleto;
        esperados["Segundo.nids"] = std::string(static_cast<size_t>(caso.nidsDelSegundo) * 4, '\0');
        for (size_t i = 0; i < esperados["Segundo.nids"].size(); i += 4) esperados["Segundo.nids"][i] = '\3';
        esperados["Tercero.nids"] = std::string("\4\0\0\0", 4);
        EXPECT_EQ(ficherosDe(escena.trabajo), esperados);
        if (caso.enlace) {
            EXPECT_EQ(leeFichero(escena.raiz + "/fuera.nids"), kViejo) << "the file outside is unchanged";
        }
    } else {
        EXPECT_EQ(resultado.estado, 1);
        // The console: up to the second block's name, the data lines echoed
        // until the failed write, and its message.
        const std::string principio = conFinDeLinea(kConsolaHastaSegundo);
        const std::string lineaEcoada = conFinDeLinea("0x00000003\n\n");
        const std::string final =
            conFinDeLinea(caso.soloLectura ? "Error creando fichero de salida Segundo.nids"
                                           : "Error escribiendo el fichero de salida Segundo.nids\n");
        ASSERT_GE(consola.size(), principio.size() + final.size());
        EXPECT_EQ(consola.substr(0, principio.size()), principio);
        EXPECT_EQ(consola.substr(consola.size() - final.size()), final);
        const std::string ecos = consola.substr(principio.size(), consola.size() - principio.size() - final.size());
        std::string esperados;
        for (size_t i = 0; i < ecos.size() / lineaEcoada.size(); ++i) esperados += lineaEcoada;
        EXPECT_EQ(ecos, esperados);
        const size_t ecoados = ecos.size() / lineaEcoada.size();
        if (caso.cortaElBloque) {
            EXPECT_LT(ecoados, static_cast<size_t>(caso.nidsDelSegundo)) << "the run stops at the failed write";
        } else {
            EXPECT_EQ(ecoados, static_cast<size_t>(caso.nidsDelSegundo)) << "the write fails at the block's end";
        }
        compruebaSegundoViejo(escena, caso.enlace);
    }
}

// clang-format off
const CasoDeSustitucion kSustituciones[] = {
    {"ReplacesTheOldFile",             1,      RLIM_INFINITY, false, false, false},
    {"ReplacesALinkNotTheFileItNames", 1,      RLIM_INFINITY, true,  false, false},
    {"FullDiskInTheMiddleOfABlock",    100000, 1024,          false, true,  true},
    {"FullDiskAtTheEndOfABlock",       1000,   1024,          false, true,  false},
    {"FullDiskBehindALink",            1000,   1024,          true,  true,  false},
    {"ReadOnlyOldFile",                1,      RLIM_INFINITY, false, false, false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Faults, BlockFile, ::testing::ValuesIn(kSustituciones),
                         [](const ::testing::TestParamInfo<CasoDeSustitucion>& row) {
                             return std::string(row.param.nombre);
                         });

// Ten thousand blocks of three data lines. Every fifth header is rejected, in
// turn for lacking a name and for a name that holds a '/'; every seventh data
// line is short. The NIDs count the data lines.
Generado listadoConFallos() {
    Generado generado;
    int linea = 0;
    for (int bloque = 0; bloque < 10000; ++bloque) {
        const std::string nombre = "Bloque" + std::to_string(bloque);
        const std::string numero = "Export " + std::to_string(bloque + 1) + ", ";
        const bool sinNombre = bloque % 10 == 4;
        const bool nombreNoValido = bloque % 10 == 9;
        std::string cabecera = numero + "Name " + nombre + ", flags 0";
        if (sinNombre) cabecera = numero + nombre + ", flags 0";
        if (nombreNoValido) cabecera = numero + "Name dir/" + nombre + ", flags 0";
        generado.listado += cabecera + "\nx\n";
        generado.consola += cabecera + "\n\n";
        if (sinNombre) {
            generado.consola += "Cabecera sin nombre de export v\xC3\xA1lido, se omite el bloque\n";
        } else if (nombreNoValido) {
            generado.consola +=
                "Nombre de export no v\xC3\xA1lido como nombre de fichero (contiene / \\ o :), se omite el bloque: "
                "dir/" +
                nombre + "\n";
        } else {
            generado.consola += "Fichero a generar: " + nombre + ".nids\n";
        }
        std::string bytes;
        for (int k = 0; k < 3; ++k, ++linea) {
            const bool corta = linea % 7 == 6;
            char texto[16];
            std::snprintf(texto, sizeof texto, corta ? "0x%07X" : "0x%08X", static_cast<unsigned>(linea));
            generado.listado += std::string(texto) + "\n";
            if (sinNombre || nombreNoValido) continue;
            generado.consola += std::string(texto) + "\n\n";
            if (corta) {
                generado.consola += "L\xC3\xADnea de NID incompleta, se omite\n";
            } else {
                bytes += registroDe(static_cast<unsigned>(linea));
            }
        }
        generado.consola += "\n";
        if (!sinNombre && !nombreNoValido) generado.ficheros[nombre + ".nids"] = bytes;
    }
    return generado;
}

TEST(Faults, TenThousandBlocksWithRejectedHeadersAndShortLines) {
    const Generado generado = listadoConFallos();
    const Escena escena(generado.listado);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    EXPECT_EQ(resultado.salida, conFinDeLinea(generado.consola));
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(ficherosDe(escena.trabajo), generado.ficheros);
}

// A file of the block's name stands there with other bytes, and the block's
// file cannot be made, which is found only once the block is read: the
// message is the same as when that is found at the block's start, but behind
// the block's data lines. The converter may open no file but the listing
// and the old file, of the block's size. The old file is left as it was.
TEST(LinuxFaults, FileThatCannotBeMadeOnceTheBlockDiffers) {
    if (esWindows() || !variable("TXT2NIDS_LANZADOR", "").empty()) {
        GTEST_SKIP() << "a limit on open files, which a launcher would meet first";
    }
    const Escena escena(kTresBloques);
    const std::string viejo("\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11", 8);
    escribeFichero(escena.trabajo + "/Primero.nids", viejo);
    esperaAQueSeanViejos();
    Opciones opciones;
    opciones.abiertos = 2;
    const Resultado resultado = ejecuta(escena, {"../listado.txt"}, opciones);
    EXPECT_EQ(resultado.salida,
              "Export 1, Name Primero, x\n\nFichero a generar: Primero.nids\n0x00000001\n\n0x00000002\n\n"
              "Error creando fichero de salida Primero.nids");
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{"Primero.nids", viejo}})) << "the old file kept, none behind";
}

// The console fails: a full disk, long before the end of the big listing or
// with the usage message, a pipe nobody reads (whose signal must not cut the
// run short), or standard descriptors closed as the run starts, which its
// files must not take: else the console, or the message on standard error,
// would be written into them. Every file is still written with its block's
// bytes alone, and the status and standard error tell of the failure.
TEST(LinuxFaults, ConsoleThatFails) {
    if (esWindows()) GTEST_SKIP() << "needs the Linux /dev/full and a POSIX pipe";
    const Generado generado = listadoConFallos();
    const std::string mensaje = "txt2nids: no se pudo escribir en la salida est\xC3\xA1ndar\n";
    enum Consola { llena, tuberia, cerrada };
    const struct {
        const char* porque;
        std::vector<std::string> argumentos;
        Consola consola;
        std::vector<int> cerrados;  // the standard descriptors closed at the start
        Ficheros ficheros;
    } casos[] = {{"full disk", {"../listado.txt"}, llena, {}, generado.ficheros},
                 {"full disk, usage message", {}, llena, {}, {}},
                 {"closed pipe", {"../listado.txt"}, tuberia, {}, generado.ficheros},
                 {"<&- >&-", {"../listado.txt"}, cerrada, {0, 1}, generado.ficheros},
                 {">&- 2>&-", {"../listado.txt"}, cerrada, {1, 2}, generado.ficheros},
                 {"<&- >&- 2>&-", {"../listado.txt"}, cerrada, {0, 1, 2}, generado.ficheros}};
    for (const auto& caso : casos) {
        // A launcher (valgrind) would meet a closed standard error first.
        const bool sinErrores = std::find(caso.cerrados.begin(), caso.cerrados.end(), 2) != caso.cerrados.end();
        if (sinErrores && !variable("TXT2NIDS_LANZADOR", "").empty()) continue;
        const Escena escena(generado.listado);
        int consola = -1;
        if (caso.consola == tuberia) {
            int extremos[2];
            ASSERT_EQ(pipe(extremos), 0);
            close(extremos[0]);
            consola = extremos[1];
        } else if (caso.consola == llena) {
            consola = open("/dev/full", O_WRONLY);
            ASSERT_GE(consola, 0);
        }
        Opciones opciones;
        opciones.consola = consola;
        opciones.alArrancar = [&] {
            for (const int descriptor : caso.cerrados) close(descriptor);
        };
        const Resultado resultado = ejecuta(escena, caso.argumentos, opciones);
        if (consola >= 0) close(consola);
        EXPECT_EQ(resultado.estado, 1) << caso.porque;
        EXPECT_EQ(resultado.errores, sinErrores ? "" : mensaje) << caso.porque;
        const Ficheros hechos = ficherosDe(escena.trabajo);
        EXPECT_TRUE(hechos == caso.ficheros) << caso.porque << ": " << hechos.size() << " files, "
                                             << caso.ficheros.size() << " expected, or some hold other bytes";
    }
}

// Runs the converter on the scene's listing, once for each result from desde
// on, all at the same time: each run starts while the ones before it are
// still running.
void ejecutaALaVez(const Escena& escena, size_t desde, std::vector<Resultado>& resultados) {
    if (desde == resultados.size()) return;
    Opciones opciones;
    opciones.mientras = [&](pid_t) { ejecutaALaVez(escena, desde + 1, resultados); };
    resultados[desde] = ejecuta(escena, {"../listado.txt"}, opciones);
}

// Four runs of one listing at once, over the files of an older listing,
// twenty times: each run compares its blocks with files that the others
// hold open or are replacing, and a rename onto a file that another process
// holds fails on Windows for a moment. Every run must end well, with every
// file complete and nothing left behind.
TEST(Faults, FourRunsAtOnceOverOlderFiles) {
    constexpr int kBloques = 50;
    Generado viejo;
    Generado nuevo;
    for (int bloque = 0; bloque < kBloques; ++bloque) {
        for (Generado* generado : {&viejo, &nuevo}) {
            const std::string nombre = "Bloque" + std::to_string(bloque);
            const std::string cabecera = "Export " + std::to_string(bloque + 1) + ", Name " + nombre + ", x";
            generado->listado += cabecera + "\nx\n";
            generado->consola += cabecera + "\n\nFichero a generar: " + nombre + ".nids\n";
            for (int k = 0; k < 3; ++k) {
                const auto nid = static_cast<unsigned>(bloque * 3 + k + (generado == &viejo ? 0x100 : 0));
                char linea[16];
                std::snprintf(linea, sizeof linea, "0x%08X", nid);
                generado->listado += std::string(linea) + "\n";
                generado->consola += std::string(linea) + "\n\n";
                generado->ficheros[nombre + ".nids"] += registroDe(nid);
            }
            generado->consola += "\n";
        }
    }
    const Escena escena(nuevo.listado);
    int fallos = 0;
    for (int vez = 0; vez < 20; ++vez) {
        for (const auto& [nombre, bytes] : viejo.ficheros) escribeFichero(escena.trabajo + "/" + nombre, bytes);
        esperaAQueSeanViejos();
        std::vector<Resultado> resultados(4);
        ejecutaALaVez(escena, 0, resultados);
        for (const Resultado& resultado : resultados) {
            const bool bien =
                resultado.estado == 0 && resultado.errores.empty() && resultado.salida == conFinDeLinea(nuevo.consola);
            if (!bien) ++fallos;
            EXPECT_TRUE(bien) << "status " << resultado.estado << ", "
                              << dondeDifieren(resultado.salida, conFinDeLinea(nuevo.consola));
        }
        EXPECT_TRUE(ficherosDe(escena.trabajo) == nuevo.ficheros) << "time " << vez << ": files complete, none behind";
    }
    EXPECT_EQ(fallos, 0) << "runs that failed, of 80";
}

}  // namespace
