// End-to-end tests: the built converter, run in a fresh directory on the
// listings under fixtures/, its console output, exit status and every file it
// made compared with what each case expects.
//
// Each fixture folder holds a listing, consola.txt (the console output, with
// LF line ends) and ficheros.txt (one "name: bytes" line per .nids file, the
// bytes in hexadecimal). A case whose outcome differs on Windows also holds
// consola.windows.txt and ficheros.windows.txt, and its row gives the Windows
// exit status. The converter is TXT2NIDS (by default the one just built),
// started through TXT2NIDS_LANZADOR when that is set (an emulator, or
// valgrind with its options: the words are split at spaces);
// TXT2NIDS_SISTEMA=windows says it is the Windows build, which ends console
// lines with CRLF and has those expectations of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Ficheros = std::map<std::string, std::string>;  // name, bytes

std::string leeFichero(const std::string& ruta) {
    std::ifstream fichero(ruta, std::ios::binary);
    std::ostringstream contenido;
    contenido << fichero.rdbuf();
    return contenido.str();
}

void escribeFichero(const std::string& ruta, const std::string& contenido) {
    std::ofstream(ruta, std::ios::binary) << contenido;
}

std::string variable(const char* nombre, const char* siNoEsta) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr && *valor != '\0' ? valor : siNoEsta;
}

bool esWindows() { return variable("TXT2NIDS_SISTEMA", "linux") == "windows"; }

// The console text as the platform under test writes it.
std::string conFinDeLinea(const std::string& texto) {
    if (!esWindows()) return texto;
    std::string convertido;
    for (const char letra : texto) {
        if (letra == '\n') convertido += '\r';
        convertido += letra;
    }
    return convertido;
}

// "Alpha.nids: 4D 3C 2B 1A" lines; a name never holds a colon.
Ficheros leeEsperados(const std::string& ruta) {
    Ficheros ficheros;
    std::istringstream lineas(leeFichero(ruta));
    std::string linea;
    while (std::getline(lineas, linea)) {
        const size_t dosPuntos = linea.find(':');
        if (dosPuntos == std::string::npos) continue;
        std::istringstream hex(linea.substr(dosPuntos + 1));
        std::string bytes;
        unsigned valor = 0;
        while (hex >> std::hex >> valor) bytes += static_cast<char>(valor);
        ficheros[linea.substr(0, dosPuntos)] = bytes;
    }
    return ficheros;
}

std::vector<std::string> entradasDe(const std::string& carpeta) {
    std::vector<std::string> nombres;
    for (const auto& entrada : std::filesystem::directory_iterator(carpeta)) {
        nombres.push_back(entrada.path().filename().string());
    }
    return nombres;
}

Ficheros ficherosDe(const std::string& carpeta) {
    Ficheros ficheros;
    for (const std::string& nombre : entradasDe(carpeta)) ficheros[nombre] = leeFichero(carpeta + "/" + nombre);
    return ficheros;
}

// A scratch folder: the listing goes into it, the converter runs in its
// subfolder "trabajo", so a file made outside the working directory shows.
struct Escena {
    std::string raiz;
    std::string trabajo;
};

Escena nuevaEscena() {
    std::string plantilla = std::filesystem::temp_directory_path().string() + "/txt2nids-e2e-XXXXXX";
    Escena escena;
    escena.raiz = mkdtemp(plantilla.data());
    escena.trabajo = escena.raiz + "/trabajo";
    mkdir(escena.trabajo.c_str(), 0755);
    return escena;
}

struct Resultado {
    int estado = -1;
    std::string salida;
    std::string errores;
    long memoriaKiB = 0;  // peak resident memory of the converter
};

// Runs the converter in the scene's working directory with the given
// arguments, its output captured in files beside the scene; standard output
// goes to the open descriptor consola instead when that is given (such as
// /dev/full, or a pipe).
Resultado ejecuta(const Escena& escena, const std::vector<std::string>& argumentos, int consola = -1) {
    const bool capturada = consola < 0;
    const std::string salida = escena.raiz + ".salida";
    const std::string errores = escena.raiz + ".errores";
    std::vector<std::string> orden;
    std::istringstream lanzador(variable("TXT2NIDS_LANZADOR", ""));
    for (std::string palabra; lanzador >> palabra;) orden.push_back(palabra);
    orden.push_back(variable("TXT2NIDS", TXT2NIDS_PATH));
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());

    const pid_t hijo = fork();
    if (hijo == 0) {
        std::vector<char*> argv;
        for (std::string& parte : orden) argv.push_back(parte.data());
        argv.push_back(nullptr);
        if (chdir(escena.trabajo.c_str()) != 0) _exit(126);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(capturada ? open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : consola, 1);
        dup2(open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Resultado resultado;
    int estado = 0;
    rusage uso {};
    wait4(hijo, &estado, 0, &uso);
    resultado.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    resultado.memoriaKiB = uso.ru_maxrss;
    if (capturada) {
        resultado.salida = leeFichero(salida);
        unlink(salida.c_str());
    }
    resultado.errores = leeFichero(errores);
    unlink(errores.c_str());
    return resultado;
}

// ---------------------------------------------------------------------------
// The table of cases.

constexpr int kComoEnLinux = -1;

struct Caso {
    const char* nombre;    // the test's name: what the case catches
    const char* carpeta;   // its folder under fixtures/
    const char* listado;   // the listing in that folder, nullptr for no argument
    int estado;            // the exit status expected
    int estadoEnWindows = kComoEnLinux;  // the one on Windows, where it differs
};

// The case's expectation file "<nombre>.txt", or its Windows variant when the
// build under test is the Windows one and the case has such a variant.
std::string ficheroEsperado(const std::string& carpeta, const std::string& nombre) {
    const std::string deWindows = carpeta + "/" + nombre + ".windows.txt";
    if (esWindows() && access(deWindows.c_str(), R_OK) == 0) return deWindows;
    return carpeta + "/" + nombre + ".txt";
}

std::ostream& operator<<(std::ostream& os, const Caso& caso) { return os << caso.nombre; }

class Fixture : public ::testing::TestWithParam<Caso> {};

TEST_P(Fixture, ConvertsAsExpected) {
    const Caso& caso = GetParam();
    const std::string carpeta = std::string(FIXTURES_DIR) + "/" + caso.carpeta;
    const Escena escena = nuevaEscena();
    std::vector<std::string> argumentos;
    if (caso.listado != nullptr) {
        // A listing missing from the folder is one that does not exist.
        const std::string origen = carpeta + "/" + caso.listado;
        if (access(origen.c_str(), R_OK) == 0) escribeFichero(escena.raiz + "/" + caso.listado, leeFichero(origen));
        argumentos.push_back(std::string("../") + caso.listado);
    }

    const Resultado resultado = ejecuta(escena, argumentos);

    EXPECT_EQ(resultado.salida, conFinDeLinea(leeFichero(ficheroEsperado(carpeta, "consola"))));
    const bool otroEnWindows = esWindows() && caso.estadoEnWindows != kComoEnLinux;
    EXPECT_EQ(resultado.estado, otroEnWindows ? caso.estadoEnWindows : caso.estado);
    EXPECT_EQ(resultado.errores, "") << "nothing goes to standard error";
    EXPECT_EQ(ficherosDe(escena.trabajo), leeEsperados(ficheroEsperado(carpeta, "ficheros")));
    for (const std::string& nombre : entradasDe(escena.raiz)) {
        const bool esperado = nombre == "trabajo" || (caso.listado != nullptr && nombre == caso.listado);
        EXPECT_TRUE(esperado) << "a file was made outside the working directory: " << nombre;
    }
    std::filesystem::remove_all(escena.raiz);
}

// clang-format off
const Caso kCasos[] = {
    {"WorkedExample",                 "ejemplo",               "listado.txt",      0},
    {"CrLfGivesTheSameAsLf",          "ejemplo",               "listado-crlf.txt", 0},
    {"NoArgumentShowsUsage",          "sin-argumento",         nullptr,            0},
    {"MissingListing",                "no-existe",             "no-existe.txt",    1},
    {"NonAsciiPathAndExportName",     "ruta-no-ascii",         "exportaci\xC3\xB3n-\xCE\xA9.txt", 0},
    {"EmptyListing",                  "vacio",                 "listado.txt",      0},
    {"NoHeaderLine",                  "sin-cabecera",          "listado.txt",      0},
    {"LineBehindHeaderIsDropped",     "linea-saltada",         "listado.txt",      0},
    {"BlockEndsAtNonDataLine",        "fin-de-bloque",         "listado.txt",      0},
    {"SameNameReplacesFile",          "mismo-nombre",          "listado.txt",      0},
    {"EmptyNameGivesDotNids",         "nombre-vacio",          "listado.txt",      0},
    {"NameSpacesAndFirstName",        "nombres",               "listado.txt",      0},
    {"HeaderAsLastLine",              "cabecera-final",        "listado.txt",      0},
    {"HeaderWithoutBreakOpensNoBlock","cabecera-sin-salto",    "listado.txt",      0},
    {"LastDataLineWithoutBreak",      "ultimo-sin-salto",      "listado.txt",      0},
    {"DigitsByStrtolRules",           "digitos",               "listado.txt",      0},
    {"LongLineKeepsTheBlock",         "linea-larga",           "listado.txt",      0},
    {"LongExportName",                "nombre-largo",          "listado.txt",      0},
    {"HeaderWithoutName",             "cabecera-sin-nombre",   "listado.txt",      1},
    {"NameUnfitForAFile",             "nombre-no-valido",      "listado.txt",      1},
    {"ShortDataLine",                 "nid-corto",             "listado.txt",      1},
    {"FileCannotBeCreated",           "error-creando",         "listado.txt",      1},
    {"ListingAndNidsAreBinary",       "binario",               "listado.txt",      0},
    {"NamesWindowsRefusesOrFolds",    "nombres-en-windows",    "listado.txt",      0, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Listings, Fixture, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso>& info) { return std::string(info.param.nombre); });

// ---------------------------------------------------------------------------
// Generated listings, too large for fixtures.

struct Generado {
    std::string listado;
    std::string consola;
    Ficheros ficheros;
};

Escena escenaConListado(const std::string& listado) {
    const Escena escena = nuevaEscena();
    escribeFichero(escena.raiz + "/listado.txt", listado);
    return escena;
}

// Where a long text parts from the one expected: a short message, where
// gtest's own would set the two side by side whole.
std::string dondeDifieren(const std::string& hallado, const std::string& esperado) {
    size_t i = 0;
    while (i < hallado.size() && i < esperado.size() && hallado[i] == esperado[i]) ++i;
    return "at byte " + std::to_string(i) + ": \"" + hallado.substr(i, 40) + "\", expected \"" +
           esperado.substr(i, 40) + "\"";
}

// One block "Grande" of the given number of data lines, NIDs 0, 1, 2...
// Written line by line: a forked child's peak memory counts the parent's pages
// at the fork, which would hold the whole listing under AddressSanitizer,
// whose quarantine keeps freed memory resident.
void escribeListadoDeDatos(const std::string& ruta, int lineas) {
    std::ofstream listado(ruta, std::ios::binary);
    listado << "Export 1, Name Grande, flags 0\nx\n";
    char linea[32];
    for (int i = 0; i < lineas; ++i) {
        std::snprintf(linea, sizeof linea, "0x%08X sceFunction\n", static_cast<unsigned>(i));
        listado << linea;
    }
}

TEST(LargeListing, MillionDataLinesInConstantMemory) {
    long memoria[2] = {};
    // A child's peak counts the test's own memory up to the exec, and the
    // first run leaves the test holding its console text (under
    // AddressSanitizer even once freed): the small listing is kept small, so
    // that this adds little to the second measure.
    const int lineas[2] = {1000, 1000000};
    for (int i = 0; i < 2; ++i) {
        const Escena escena = nuevaEscena();
        escribeListadoDeDatos(escena.raiz + "/listado.txt", lineas[i]);
        const Resultado resultado = ejecuta(escena, {"../listado.txt"});
        EXPECT_EQ(resultado.estado, 0);
        const std::string nids = leeFichero(escena.trabajo + "/Grande.nids");
        ASSERT_EQ(nids.size(), 4U * static_cast<size_t>(lineas[i]));
        const auto ultimo = static_cast<unsigned>(lineas[i] - 1);
        const char esperado[] = {static_cast<char>(ultimo & 0xFF), static_cast<char>((ultimo >> 8) & 0xFF),
                                 static_cast<char>((ultimo >> 16) & 0xFF), static_cast<char>(ultimo >> 24)};
        EXPECT_EQ(nids.substr(nids.size() - 4), std::string(esperado, 4)) << "the last NID, little-endian";
        memoria[i] = resultado.memoriaKiB;
        std::filesystem::remove_all(escena.raiz);
    }
    // Under a launcher the peak is mostly the launcher's own, which varies by
    // several hundred KiB from one run to the next.
    const long holgura = variable("TXT2NIDS_LANZADOR", "").empty() ? 512 : 2048;
    EXPECT_LE(memoria[1], memoria[0] + holgura) << "peak memory in KiB grew with the listing";
}

// One block of data lines of every length from 1 to 60 characters over and
// over, LF and CRLF in turn, on close to a megabyte: short lines take the
// converter's quick loop and long or incomplete ones its general steps, each
// kind next to every other, and both at the ends of its reads and of its
// write buffers.
TEST(LargeListing, DataLinesOfEveryLengthAcrossReads) {
    Generado generado;
    generado.listado = "Export 1, Name Largos, x\nx\n";
    generado.consola = "Export 1, Name Largos, x\n\nFichero a generar: Largos.nids\n";
    std::string nids;
    for (unsigned i = 0; generado.listado.size() < 900000; ++i) {
        char digitos[16];
        std::snprintf(digitos, sizeof digitos, "0x%08X", i);
        const size_t largo = 1 + i % 60;
        const std::string linea = (std::string(digitos) + " sceFunction_abcdefghijklmnopqrstuvwxyz_0123456789")
                                      .substr(0, largo);
        generado.listado += linea + (i % 3 == 0 ? "\r\n" : "\n");
        generado.consola += linea + "\n\n";
        if (largo < 10) {
            generado.consola += "L\xC3\xADnea de NID incompleta, se omite\n";
        } else {
            for (int desplazamiento = 0; desplazamiento < 32; desplazamiento += 8) {
                nids += static_cast<char>((i >> desplazamiento) & 0xFF);
            }
        }
    }
    generado.consola += "\n";
    const Escena escena = escenaConListado(generado.listado);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    const std::string consola = conFinDeLinea(generado.consola);
    EXPECT_TRUE(resultado.salida == consola) << dondeDifieren(resultado.salida, consola);
    EXPECT_EQ(resultado.estado, 1) << "the incomplete lines";
    EXPECT_EQ(resultado.errores, "");
    const std::string hechos = leeFichero(escena.trabajo + "/Largos.nids");
    EXPECT_TRUE(hechos == nids) << dondeDifieren(hechos, nids);
    EXPECT_EQ(entradasDe(escena.trabajo), std::vector<std::string>{"Largos.nids"});
    std::filesystem::remove_all(escena.raiz);
}

// ---------------------------------------------------------------------------
// Faults: listings that cannot be read, files that cannot be made or written,
// a console that cannot be written. The cases that lean on Linux (how it opens
// a directory, its /dev/full) are left out for the Windows build.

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
    const Escena escena = nuevaEscena();
    const Resultado resultado = ejecuta(escena, {caso.argumento});
    EXPECT_EQ(resultado.salida, conFinDeLinea(caso.consola));
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(entradasDe(escena.trabajo), std::vector<std::string>{});
    std::filesystem::remove_all(escena.raiz);
}

// A listing that does not exist is a fixture (MissingListing).
const CasoDeListado kListadosIlegibles[] = {
    {"ListingIsADirectory", ".", "Error leyendo el fichero de entrada\n", true},
    {"EmptyListingPath", "", "El fichero no existe o error al abrirlo\n", false},
};

INSTANTIATE_TEST_SUITE_P(Faults, ListingFault, ::testing::ValuesIn(kListadosIlegibles),
                         [](const ::testing::TestParamInfo<CasoDeListado>& info) {
                             return std::string(info.param.nombre);
                         });

// Three blocks; the second one's file is the one that fails.
const char kTresBloques[] =
    "Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\n"
    "Export 2, Name Segundo, x\nx\n0x00000003\n"
    "Export 3, Name Tercero, x\nx\n0x00000004\n";
const char kConsolaHastaSegundo[] =
    "Export 1, Name Primero, x\n\nFichero a generar: Primero.nids\n0x00000001\n\n0x00000002\n\n\n"
    "Export 2, Name Segundo, x\n\nFichero a generar: Segundo.nids\n";
const Ficheros kPrimeroCompleto = {{"Primero.nids", std::string("\1\0\0\0\2\0\0\0", 8)}};

TEST(Faults, NidsNameIsAnExistingDirectory) {
    const Escena escena = escenaConListado(kTresBloques);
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
    std::filesystem::remove_all(escena.raiz);
}

// The second block's file is a link to /dev/full, so every write to it fails:
// once with its one NID at the end of the block, once with enough NIDs to
// fill the write buffer in the middle of the block.
TEST(LinuxFaults, WritingANidsFileFails) {
    if (esWindows()) GTEST_SKIP() << "needs the Linux /dev/full";
    std::string muchosNids;
    for (int i = 0; i < 100000; ++i) muchosNids += "0x00000003\n";
    const std::string listados[] = {
        kTresBloques,
        std::string("Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\nExport 2, Name Segundo, x\nx\n") +
            muchosNids + "Export 3, Name Tercero, x\nx\n0x00000004\n",
    };
    for (const std::string& listado : listados) {
        const Escena escena = escenaConListado(listado);
        const std::string enlace = escena.trabajo + "/Segundo.nids";
        ASSERT_EQ(symlink("/dev/full", enlace.c_str()), 0);
        const Resultado resultado = ejecuta(escena, {"../listado.txt"});
        const std::string principio = conFinDeLinea(kConsolaHastaSegundo);
        const std::string final = conFinDeLinea("\nError escribiendo el fichero de salida Segundo.nids\n");
        EXPECT_EQ(resultado.salida.substr(0, principio.size()), principio);
        ASSERT_GE(resultado.salida.size(), final.size());
        EXPECT_EQ(resultado.salida.substr(resultado.salida.size() - final.size()), final)
            << "the run stops at the failed write";
        EXPECT_EQ(resultado.estado, 1);
        EXPECT_EQ(resultado.errores, "");
        EXPECT_TRUE(std::filesystem::is_symlink(enlace));
        unlink(enlace.c_str());
        EXPECT_EQ(ficherosDe(escena.trabajo), kPrimeroCompleto) << "earlier files complete, none behind";
        std::filesystem::remove_all(escena.raiz);
    }
}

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
            generado.consola += "Nombre de export no v\xC3\xA1lido como nombre de fichero, se omite el bloque: dir/" +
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
                for (int desplazamiento = 0; desplazamiento < 32; desplazamiento += 8) {
                    bytes += static_cast<char>((linea >> desplazamiento) & 0xFF);
                }
            }
        }
        generado.consola += "\n";
        if (!sinNombre && !nombreNoValido) generado.ficheros[nombre + ".nids"] = bytes;
    }
    return generado;
}

TEST(Faults, TenThousandBlocksWithRejectedHeadersAndShortLines) {
    const Generado generado = listadoConFallos();
    const Escena escena = escenaConListado(generado.listado);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    EXPECT_EQ(resultado.salida, conFinDeLinea(generado.consola));
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(ficherosDe(escena.trabajo), generado.ficheros);
    std::filesystem::remove_all(escena.raiz);
}

// The console fails: a full disk, long before the end of the big listing or
// with the usage message, or a pipe nobody reads (whose signal must not cut
// the run short). Every file is still written, and the status and standard
// error tell of the failure.
TEST(LinuxFaults, ConsoleThatFails) {
    if (esWindows()) GTEST_SKIP() << "needs the Linux /dev/full and a POSIX pipe";
    const Generado generado = listadoConFallos();
    const struct {
        const char* porque;
        std::vector<std::string> argumentos;
        bool tuberia;  // a pipe nobody reads, else /dev/full
        Ficheros ficheros;
    } casos[] = {{"full disk", {"../listado.txt"}, false, generado.ficheros},
                 {"full disk, usage message", {}, false, {}},
                 {"closed pipe", {"../listado.txt"}, true, generado.ficheros}};
    for (const auto& caso : casos) {
        const Escena escena = escenaConListado(generado.listado);
        int consola = -1;
        if (caso.tuberia) {
            int tuberia[2];
            ASSERT_EQ(pipe(tuberia), 0);
            close(tuberia[0]);
            consola = tuberia[1];
        } else {
            consola = open("/dev/full", O_WRONLY);
            ASSERT_GE(consola, 0);
        }
        const Resultado resultado = ejecuta(escena, caso.argumentos, consola);
        close(consola);
        EXPECT_EQ(resultado.estado, 1) << caso.porque;
        EXPECT_EQ(resultado.errores, "txt2nids: no se pudo escribir en la salida est\xC3\xA1ndar\n") << caso.porque;
        EXPECT_EQ(ficherosDe(escena.trabajo), caso.ficheros) << caso.porque;
        std::filesystem::remove_all(escena.raiz);
    }
}

}  // namespace
