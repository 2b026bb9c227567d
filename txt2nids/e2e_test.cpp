// End-to-end tests: the built converter, run in a fresh directory on the
// listings under fixtures/, its console output, exit status and every file it
// made compared with what each case expects.
//
// Each fixture folder holds a listing (or several), consola.txt (the console
// output, with LF line ends), ficheros.txt (one "name: bytes" line per .nids
// file, the bytes in hexadecimal) and estado.txt (the exit status). A case
// whose outcome differs on Windows also holds consola.windows.txt,
// ficheros.windows.txt or estado.windows.txt. A folder may instead give the
// converter arguments of its own (argumentos.txt): its options, and paths that
// look like them. The converter is TXT2NIDS (by default the one just built),
// started through TXT2NIDS_LANZADOR when that is set (an emulator, or
// valgrind with its options: the words are split at spaces);
// TXT2NIDS_SISTEMA=windows says it is the Windows build, which ends console
// lines with CRLF and has those expectations of its own.
// TXT2NIDS_VENTANA=1 says that the launcher reads the console text back from
// a console window: tabs show there as spaces up to the next multiple of
// eight columns, and a case whose window shows something else holds
// consola.ventana.txt.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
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

bool enVentana() { return variable("TXT2NIDS_VENTANA", "") == "1"; }

// The console text as the platform under test writes it, or as a console
// window shows it.
std::string conFinDeLinea(const std::string& texto) {
    if (!esWindows()) return texto;
    std::string convertido;
    size_t columna = 0;
    for (const char letra : texto) {
        if (letra == '\t' && enVentana()) {
            const size_t espacios = 8 - columna % 8;
            convertido.append(espacios, ' ');
            columna += espacios;
            continue;
        }
        if (letra == '\n') {
            convertido += '\r';
            columna = 0;
        } else if ((static_cast<unsigned char>(letra) & 0xC0) != 0x80) {
            ++columna;  // one letter a column, whatever its UTF-8 length
        }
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

// The files as ficheros.txt writes them, so that a failed case shows its bytes
// in the same hex.
std::string comoEnFicherosTxt(const Ficheros& ficheros) {
    std::ostringstream lineas;
    lineas << std::hex << std::uppercase << std::setfill('0');
    for (const auto& [nombre, bytes] : ficheros) {
        lineas << nombre << ':';
        for (const char byte : bytes) {
            lineas << ' ' << std::setw(2) << static_cast<unsigned>(static_cast<unsigned char>(byte));
        }
        lineas << '\n';
    }
    return lineas.str();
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

// The converter under test: TXT2NIDS, or the one just built.
std::string elConvertidor() { return variable("TXT2NIDS", TXT2NIDS_PATH); }

// Runs the converter in the scene's working directory with the given
// arguments, its output captured in files beside the scene; standard output
// goes to the open descriptor consola instead when that is given (such as
// /dev/full, or a pipe). No file that the converter writes may grow beyond
// limite bytes; mientras, when given, runs while the converter runs. Besides
// the files it starts with, the converter may hold at most abiertos open.
// alArrancar, when given, runs in the converter's process just before it
// starts: to close a standard descriptor, or to become another user.
// programa, when given, is run in place of the converter: a copy of it.
Resultado ejecuta(const Escena& escena, const std::vector<std::string>& argumentos, int consola = -1,
                  rlim_t limite = RLIM_INFINITY, const std::function<void(pid_t)>& mientras = {},
                  rlim_t abiertos = RLIM_INFINITY, const std::function<void()>& alArrancar = {},
                  const std::string& programa = {}) {
    const bool capturada = consola < 0;
    const std::string salida = escena.raiz + ".salida";
    const std::string errores = escena.raiz + ".errores";
    std::vector<std::string> orden;
    std::istringstream lanzador(variable("TXT2NIDS_LANZADOR", ""));
    for (std::string palabra; lanzador >> palabra;) orden.push_back(palabra);
    orden.push_back(programa.empty() ? elConvertidor() : programa);
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());

    const pid_t hijo = fork();
    if (hijo == 0) {
        std::vector<char*> argv;
        for (std::string& parte : orden) argv.push_back(parte.data());
        argv.push_back(nullptr);
        if (chdir(escena.trabajo.c_str()) != 0) _exit(126);
        if (limite != RLIM_INFINITY) {
            const rlimit tope{limite, limite};
            setrlimit(RLIMIT_FSIZE, &tope);
        }
        // Every signal with its default action and let through, whatever
        // the tests were started with (a background job ignores SIGINT and
        // SIGQUIT), and so the signal of a write past the size limit, which
        // the converter must ignore to fail as on a full disk. Windows has
        // no such signal, nor does Wine keep it from its programs.
        for (int senal = 1; senal < NSIG; ++senal) signal(senal, SIG_DFL);
        signal(SIGXFSZ, esWindows() ? SIG_IGN : SIG_DFL);
        sigset_t ninguna;
        sigemptyset(&ninguna);
        sigprocmask(SIG_SETMASK, &ninguna, nullptr);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(capturada ? open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : consola, 1);
        dup2(open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (abiertos != RLIM_INFINITY) {
            // Counted from the lowest free descriptor, which its first file takes.
            const int libre = dup(0);
            close(libre);
            const rlimit tope{static_cast<rlim_t>(libre) + abiertos, static_cast<rlim_t>(libre) + abiertos};
            setrlimit(RLIMIT_NOFILE, &tope);
        }
        if (alArrancar) alArrancar();
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (mientras) mientras(hijo);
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
// The fixtures: each folder under fixtures/ is a case, or one case per listing
// it holds. Beside its listings, a folder holds consola.txt, ficheros.txt and
// estado.txt (the exit status), each with a Windows variant where Windows
// gives something else. A folder with argumentos.txt runs the converter once
// per line of it, "NAME ARGUMENT", the argument given as it is in place of a
// listing's path: its options, and paths that look like them; on Windows,
// those of argumentos.windows.txt where there is one. A folder with neither
// runs it with no argument. So a new case is a new folder, and nothing more.

struct Caso {
    std::string nombre;   // the test's name: the folder's, and the listing's or the line's
    std::string carpeta;  // its folder under fixtures/
    std::string listado;  // the listing in that folder, if any
    std::vector<std::string> argumentos;
    bool enLinux = true;  // run on Linux, and on Windows
    bool enWindows = true;
};

// The case's expectation file "<nombre>.txt", or its Windows variant when the
// build under test is the Windows one and the case has such a variant, or
// its console window variant when that is where the text is read.
std::string ficheroEsperado(const std::string& carpeta, const std::string& nombre) {
    const std::string deVentana = carpeta + "/" + nombre + ".ventana.txt";
    if (enVentana() && access(deVentana.c_str(), R_OK) == 0) return deVentana;
    const std::string deWindows = carpeta + "/" + nombre + ".windows.txt";
    if (esWindows() && access(deWindows.c_str(), R_OK) == 0) return deWindows;
    return carpeta + "/" + nombre + ".txt";
}

// A test's name holds only letters, digits and "_".
std::string identificador(const std::string& texto) {
    std::string nombre = texto;
    for (char& letra : nombre) {
        if (!std::isalnum(static_cast<unsigned char>(letra))) letra = '_';
    }
    return nombre;
}

std::vector<std::string> lineasDe(const std::string& ruta) {
    std::vector<std::string> lineas;
    std::istringstream texto(leeFichero(ruta));
    for (std::string linea; std::getline(texto, linea);) lineas.push_back(linea);
    return lineas;
}

bool contiene(const std::vector<std::string>& lineas, const std::string& linea) {
    return std::find(lineas.begin(), lineas.end(), linea) != lineas.end();
}

bool esListado(const std::string& fichero) {
    const std::string antesDelPunto = fichero.substr(0, fichero.find('.'));
    return antesDelPunto != "consola" && antesDelPunto != "ficheros" && antesDelPunto != "estado" &&
           antesDelPunto != "argumentos";
}

std::vector<Caso> casosDeLaCarpeta(const std::string& carpeta) {
    const std::string ruta = std::string(FIXTURES_DIR) + "/" + carpeta;
    std::vector<std::string> listados;
    for (const std::string& fichero : entradasDe(ruta)) {
        if (esListado(fichero)) listados.push_back(fichero);
    }
    std::sort(listados.begin(), listados.end());
    std::vector<Caso> casos;
    for (const std::string& listado : listados) {
        const std::string nombre = listados.size() == 1 ? carpeta : carpeta + "_" + listado.substr(0, listado.rfind('.'));
        casos.push_back({identificador(nombre), carpeta, listado, {"../" + listado}});
    }
    // The lines of both systems, so that each lists the same tests, and runs
    // those of the other system's file alone as skipped.
    const std::vector<std::string> deLinux = lineasDe(ruta + "/argumentos.txt");
    const std::string rutaDeWindows = ruta + "/argumentos.windows.txt";
    const std::vector<std::string> deWindows =
        access(rutaDeWindows.c_str(), R_OK) == 0 ? lineasDe(rutaDeWindows) : deLinux;
    std::vector<std::string> todas = deLinux;
    for (const std::string& linea : deWindows) {
        if (!contiene(todas, linea)) todas.push_back(linea);
    }
    for (const std::string& linea : todas) {
        const size_t espacio = linea.find(' ');
        casos.push_back({identificador(carpeta + "_" + linea.substr(0, espacio)), carpeta, "",
                         {espacio == std::string::npos ? "" : linea.substr(espacio + 1)},
                         contiene(deLinux, linea), contiene(deWindows, linea)});
    }
    if (casos.empty()) casos.push_back({identificador(carpeta), carpeta, "", {}});
    return casos;
}

std::vector<Caso> casosDeLosFixtures() {
    std::vector<std::string> carpetas = entradasDe(FIXTURES_DIR);
    std::sort(carpetas.begin(), carpetas.end());
    std::vector<Caso> casos;
    for (const std::string& carpeta : carpetas) {
        for (Caso& caso : casosDeLaCarpeta(carpeta)) casos.push_back(std::move(caso));
    }
    return casos;
}

std::ostream& operator<<(std::ostream& os, const Caso& caso) { return os << caso.nombre; }

class Fixture : public ::testing::TestWithParam<Caso> {};

TEST_P(Fixture, ConvertsAsExpected) {
    const Caso& caso = GetParam();
    if (!(esWindows() ? caso.enWindows : caso.enLinux)) GTEST_SKIP() << "a case of the other system";
    const std::string carpeta = std::string(FIXTURES_DIR) + "/" + caso.carpeta;
    const std::string estado = leeFichero(ficheroEsperado(carpeta, "estado"));
    ASSERT_FALSE(estado.empty()) << carpeta << " has no estado.txt, the exit status expected";
    const Escena escena = nuevaEscena();
    // A listing of the case is copied beside the working directory.
    if (!caso.listado.empty()) escribeFichero(escena.raiz + "/" + caso.listado, leeFichero(carpeta + "/" + caso.listado));

    const Resultado resultado = ejecuta(escena, caso.argumentos);

    EXPECT_EQ(resultado.salida, conFinDeLinea(leeFichero(ficheroEsperado(carpeta, "consola"))));
    EXPECT_EQ(resultado.estado, std::stoi(estado));
    EXPECT_EQ(resultado.errores, "") << "nothing goes to standard error";
    EXPECT_EQ(comoEnFicherosTxt(ficherosDe(escena.trabajo)),
              comoEnFicherosTxt(leeEsperados(ficheroEsperado(carpeta, "ficheros"))));
    for (const std::string& nombre : entradasDe(escena.raiz)) {
        const bool esperado = nombre == "trabajo" || nombre == caso.listado;
        EXPECT_TRUE(esperado) << "a file was made outside the working directory: " << nombre;
    }
    std::filesystem::remove_all(escena.raiz);
}

INSTANTIATE_TEST_SUITE_P(Listings, Fixture, ::testing::ValuesIn(casosDeLosFixtures()),
                         [](const ::testing::TestParamInfo<Caso>& row) { return row.param.nombre; });

// The version names the commit that the converter was built from, by the first
// seven digits of its hash, or says that the source had none.
TEST(Options, VersionNamesTheCommit) {
    const Escena escena = nuevaEscena();
    const Resultado resultado = ejecuta(escena, {"--version"});
    const std::string delante = "txt2nids " TXT2NIDS_VERSION " (";
    const std::string detras = conFinDeLinea(")\n");
    ASSERT_EQ(resultado.salida.substr(0, delante.size()), delante) << resultado.salida;
    ASSERT_GE(resultado.salida.size(), delante.size() + detras.size()) << resultado.salida;
    const std::string commit =
        resultado.salida.substr(delante.size(), resultado.salida.size() - delante.size() - detras.size());
    EXPECT_EQ(resultado.salida.substr(delante.size() + commit.size()), detras) << resultado.salida;
    const bool sieteDigitos =
        commit.size() == 7 && commit.find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_TRUE(sieteDigitos || commit == "commit desconocido") << resultado.salida;
    EXPECT_EQ(resultado.estado, 0);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_TRUE(entradasDe(escena.trabajo).empty());
    std::filesystem::remove_all(escena.raiz);
}

// ---------------------------------------------------------------------------
// Generated listings, too large for fixtures.

struct Generado {
    std::string listado;
    std::string consola;
    Ficheros ficheros;
};

// A NID as the .nids file holds it: four bytes, least significant first.
std::string registroDe(unsigned nid) {
    std::string bytes;
    for (int desplazamiento = 0; desplazamiento < 32; desplazamiento += 8) {
        bytes += static_cast<char>((nid >> desplazamiento) & 0xFF);
    }
    return bytes;
}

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
        EXPECT_EQ(nids.substr(nids.size() - 4), registroDe(static_cast<unsigned>(lineas[i] - 1)))
            << "the last NID, little-endian";
        memoria[i] = resultado.memoriaKiB;
        std::filesystem::remove_all(escena.raiz);
    }
    // Under a launcher the peak is mostly the launcher's own, which varies by
    // several hundred KiB from one run to the next.
    const long holgura = variable("TXT2NIDS_LANZADOR", "").empty() ? 512 : 2048;
    EXPECT_LE(memoria[1], memoria[0] + holgura) << "peak memory in KiB grew with the listing";
}

// Lines of 4 MiB, far longer than the converter's read buffer: one outside
// a block, a header whose "Name " stands near its end, the line behind it, a
// data line, and the line that ends the block, some with CRLF. Each goes
// through in pieces and is echoed whole, the data line's NID comes from its
// first ten characters, and the peak memory is that of a listing of short
// lines: no line is held whole. The listing is written a line at a time, and
// the console expected made only after the run, so that the test's own memory
// at the fork does not count (see MillionDataLinesInConstantMemory).
TEST(LargeListing, LinesLongerThanTheReadBufferInConstantMemory) {
    constexpr size_t kLargo = size_t{4} << 20;
    const struct {
        const char* principio;
        char relleno;       // kLargo of these behind the start
        const char* final;  // behind them, before the line end
        const char* salto;
        bool eco;
    } lineas[] = {
        {"fuera de un bloque ", 'a', "", "\n", false},
        {"Export 1, flags 0", 'h', ", Name Largo, x", "\r\n", true},
        {"x", 's', "", "\n", false},
        {"0x1A2B3C4D ", 'd', "", "\r\n", true},
        {"0x00000001", 'e', "", "\n", true},
        {"fin ", 'f', "", "\n", false},
    };
    const std::string corto = "Export 1, Name Largo, x\nx\n0x1A2B3C4D\n0x00000001\n";
    long memoria[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Escena escena = nuevaEscena();
        {
            std::ofstream listado(escena.raiz + "/listado.txt", std::ios::binary);
            if (i == 0) listado << corto;
            for (const auto& linea : lineas) {
                if (i == 0) break;
                // One piece written over and over: the freed pieces of a
                // new one each time would stay resident under AddressSanitizer.
                const std::string pieza(4096, linea.relleno);
                listado << linea.principio;
                for (size_t escritos = 0; escritos < kLargo; escritos += pieza.size()) {
                    listado.write(pieza.data(), static_cast<std::streamsize>(std::min(pieza.size(), kLargo - escritos)));
                }
                listado << linea.final << linea.salto;
            }
        }
        const Resultado resultado = ejecuta(escena, {"../listado.txt"});
        memoria[i] = resultado.memoriaKiB;
        EXPECT_EQ(resultado.estado, 0);
        EXPECT_EQ(resultado.errores, "");
        EXPECT_EQ(ficherosDe(escena.trabajo),
                  (Ficheros{{"Largo.nids", std::string("\x4D\x3C\x2B\x1A\x01\0\0\0", 8)}}));
        if (i == 1) {
            std::string consola;
            for (const auto& linea : lineas) {
                if (!linea.eco) continue;
                consola += linea.principio + std::string(kLargo, linea.relleno) + linea.final + "\n\n";
                if (linea.relleno == 'h') consola += "Fichero a generar: Largo.nids\n";
            }
            consola = conFinDeLinea(consola + "\n");
            EXPECT_TRUE(resultado.salida == consola) << dondeDifieren(resultado.salida, consola);
        }
        std::filesystem::remove_all(escena.raiz);
    }
    const long holgura = variable("TXT2NIDS_LANZADOR", "").empty() ? 512 : 2048;
    EXPECT_LE(memoria[1], memoria[0] + holgura) << "peak memory in KiB grew with the lines";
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
            nids += registroDe(i);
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
// A second run over the files of a first. A file that already holds its
// block's bytes is left as it is, with its inode, modification time and
// permissions; any other is replaced by a new file with the block's bytes,
// and a link by a file, the file it names left alone. The console says the
// same either way. Under Wine the working directory is still a Linux folder,
// which the Windows build reaches through Wine's drive for the root: its
// inodes, times and permissions are seen from here as they are for the
// Linux build.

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
enum class Carpeta {
    escribible,
    soloLectura,  // one the converter cannot write to: it runs as another user when run as root
    llena,        // a small tmpfs, filled up before the second run
    sinAtributos, // a ramfs, which holds neither access control lists nor extended attributes
    delOtro,      // one of its own, and its files: it runs as their user when run as root
    sinSuGrupo,   // as delOtro, for a user of ours, but the files' group is one that user is not in
    deUnCompanero,  // the user's own, but the files are another user's, of a group both are in
    conAclPorDefecto,  // one whose default access control list grants nobody read and write
};

// What the user set on Segundo.nids besides its permissions, kPermisos.
enum class Derechos {
    permisos,
    acl,              // an access control list that grants nobody read and write (its mode is then 0660)
    atributos,        // user attributes, one of them empty
    ilegible,         // mode 0200: the converter, run as its owner, cannot read it
    ilegibleConAcl,   // mode 0200, with a list that grants nobody read (mode 0240)
    soloLectura,      // mode 0444: no one may write it
    especiales,       // mode 06764: set-user-ID and set-group-ID, its group may write it, everyone else read it
};

// When the old files were last written.
enum class Fecha {
    pasada,
    despuesDe2038,  // past what a 32-bit time holds
};

struct CasoDeRepeticion {
    const char* nombre;
    Antes antes;            // Segundo.nids before the second run
    int nidsDelSegundo;
    Despues segundo;        // what became of it
    bool otrosConservados;  // Primero.nids and Tercero.nids kept too
    Carpeta carpeta = Carpeta::escribible;
    Derechos derechos = Derechos::permisos;
    // Segundo.nids's mode once replaced, where it is not the old one's (-1),
    // and its access control list, where it is not the old one's (nullptr).
    int modoDespues = -1;
    const std::string* aclDespues = nullptr;
    Fecha fecha = Fecha::pasada;
};

std::ostream& operator<<(std::ostream& os, const CasoDeRepeticion& caso) { return os << caso.nombre; }

// The old files' time, well in the past: a file written again, even within
// the same second, shows another.
constexpr timespec kHaceTiempo{1000000000, 0};
constexpr timespec kEn2040{2208988800, 0};  // 2040-01-01
// Their permissions, which no usual umask gives a new file, and, when the
// tests run as root, their group: that of the user the converter runs as in
// a folder it cannot write to, so that it reads them there.
constexpr mode_t kPermisos = 0640;
constexpr gid_t kGrupoDeOtro = 65534;
constexpr uid_t kOtroUsuario = 65534;
// Two users of the tests' own, with no name on the system, and the groups
// of the first one and of both.
constexpr uid_t kUsuario = 64101;
constexpr gid_t kGrupoDelUsuario = 64101;
constexpr uid_t kCompanero = 64102;
constexpr gid_t kGrupoDeAmbos = 64103;

// The scene's working directory made a small tmpfs, or for sinAtributos a
// ramfs, whose files the test reads back. False when it cannot be mounted.
bool montaDisco(const Escena& escena, Carpeta carpeta) {
    const char* const tipo = carpeta == Carpeta::llena ? "tmpfs" : "ramfs";
    return geteuid() == 0 && mount(tipo, escena.trabajo.c_str(), tipo, 0, carpeta == Carpeta::llena ? "size=512k" : "") == 0;
}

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
const std::string kAclConNobody = aclDe({{1, 6, kNadie}, {2, 6, kOtroUsuario}, {4, 4, kNadie}, {16, 6, kNadie},
                                         {32, 0, kNadie}});
// Owner w, nobody r, group and others nothing: mode 0240.
const std::string kAclIlegible = aclDe({{1, 2, kNadie}, {2, 4, kOtroUsuario}, {4, 0, kNadie}, {16, 4, kNadie},
                                        {32, 0, kNadie}});
// kAclConNobody on a file whose group is lost: the group and the mask get the others' nothing.
const std::string kAclSinGrupo = aclDe({{1, 6, kNadie}, {2, 6, kOtroUsuario}, {4, 0, kNadie}, {16, 0, kNadie},
                                        {32, 0, kNadie}});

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

// The path's own inode, times and permissions, not those of a file it links to.
struct stat datosDe(const std::string& ruta) {
    struct stat datos {};
    EXPECT_EQ(lstat(ruta.c_str(), &datos), 0) << ruta;
    return datos;
}

void compruebaConservado(const std::string& ruta, const struct stat& antes) {
    const struct stat ahora = datosDe(ruta);
    EXPECT_EQ(ahora.st_ino, antes.st_ino) << ruta << ": a new file took its place";
    EXPECT_EQ(ahora.st_mtim.tv_sec, antes.st_mtim.tv_sec) << ruta << ": written again";
    EXPECT_EQ(ahora.st_mtim.tv_nsec, antes.st_mtim.tv_nsec) << ruta << ": written again";
    EXPECT_EQ(ahora.st_mode, antes.st_mode) << ruta << ": its type or permissions changed";
}

// The converter does not trust the times of a file changed a moment before
// it looks at it, and replaces such a file: the old files are left that long.
void esperaAQueSeanViejos() { usleep(100000); }

// Wine keeps a file's Windows attributes in an extended attribute, as a
// number: 2 is hidden. The Windows build must keep it on a file it replaces.
constexpr char kAtributosDeWine[] = "user.DOSATTRIB";

void oculta(const std::string& ruta) {
    ASSERT_EQ(setxattr(ruta.c_str(), kAtributosDeWine, "0x2", 3, 0), 0) << "extended attributes on " << ruta;
}

bool oculto(const std::string& ruta) {
    char valor[32] = {};
    return getxattr(ruta.c_str(), kAtributosDeWine, valor, sizeof valor - 1) > 0 &&
           (std::strtoul(valor, nullptr, 16) & 2) != 0;
}

// A copy of the converter in the scene's root, for another user to run, as
// the one built may lie in a folder that only its owner can enter (root's
// home, or one made by mktemp -d). Returns it when that user, as hazteOtro
// makes the process, can run it and enter the working directory; else
// nothing, the scene's folders being out of that user's reach.
std::string copiaParaOtro(const Escena& escena, const std::function<void()>& hazteOtro) {
    const std::string copia = escena.raiz + "/" + std::filesystem::path(elConvertidor()).filename().string();
    std::error_code fallo;
    std::filesystem::copy_file(elConvertidor(), copia, fallo);
    if (fallo || chmod(copia.c_str(), 0755) != 0) return {};
    const pid_t hijo = fork();
    if (hijo == 0) {
        hazteOtro();
        _exit(access(copia.c_str(), X_OK) == 0 && access(escena.trabajo.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int estado = 0;
    const bool alcanza = waitpid(hijo, &estado, 0) == hijo && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    return alcanza ? copia : std::string();
}

// Makes the process the user, of its group alone, or of the group of both
// users too; it ends with status 126 where it cannot.
std::function<void()> comoUsuario(uid_t usuario, gid_t grupo, bool enAmbos = false) {
    return [=] {
        if (setgroups(enAmbos ? 1 : 0, &kGrupoDeAmbos) != 0 || setgid(grupo) != 0 || setuid(usuario) != 0) {
            _exit(126);
        }
    };
}

class OldFile : public ::testing::TestWithParam<CasoDeRepeticion> {};

TEST_P(OldFile, IsKeptWhenEqualElseReplaced) {
    const CasoDeRepeticion& caso = GetParam();
    const bool dosUsuarios = caso.carpeta == Carpeta::sinSuGrupo || caso.carpeta == Carpeta::deUnCompanero;
    // Root may write a file that no one may write: one to be left alone is
    // met by another user. The Windows build goes by the read-only
    // attribute, which Wine gives such a file whoever runs it.
    const bool soloLectura = caso.derechos == Derechos::soloLectura;
    const bool noRoot = soloLectura && caso.segundo == Despues::conservado && !esWindows();
    const bool comoOtroUsuario =
        caso.carpeta == Carpeta::soloLectura || caso.carpeta == Carpeta::delOtro || dosUsuarios || noRoot;
    if (comoOtroUsuario && esWindows()) {
        GTEST_SKIP() << "Wine runs only as the user whose prefix it is";
    }
    if (soloLectura && caso.segundo == Despues::sustituido && (geteuid() != 0 || esWindows())) {
        GTEST_SKIP() << "only root, on Linux, may replace a file that no one may write";
    }
    if (caso.derechos != Derechos::permisos && caso.derechos != Derechos::soloLectura && esWindows()) {
        GTEST_SKIP() << "access control lists and user attributes are the Linux build's";
    }
    if (dosUsuarios && geteuid() != 0) {
        GTEST_SKIP() << "giving files to two users of the tests' own, and running as one of them, needs root";
    }
    const bool ilegible = caso.derechos == Derechos::ilegible || caso.derechos == Derechos::ilegibleConAcl;
    if (ilegible && geteuid() != 0) {
        GTEST_SKIP() << "reading back a file that its owner may not read needs root";
    }
    const Generado primera = tresBloques(caso.nidsDelSegundo, false);
    const Generado segunda = tresBloques(caso.nidsDelSegundo, caso.antes == Antes::bloqueCambiado);
    const Escena escena = escenaConListado(primera.listado);
    const bool montada = caso.carpeta == Carpeta::llena || caso.carpeta == Carpeta::sinAtributos;
    if (montada && !montaDisco(escena, caso.carpeta)) {
        std::filesystem::remove_all(escena.raiz);
        GTEST_SKIP() << "mounting a tmpfs or a ramfs needs root, and a system that lets it";
    }
    const Resultado inicial = ejecuta(escena, {"../listado.txt"});
    ASSERT_EQ(inicial.estado, 0);
    ASSERT_EQ(ficherosDe(escena.trabajo), primera.ficheros);
    const std::string consolaInicial = conFinDeLinea(primera.consola);
    EXPECT_TRUE(inicial.salida == consolaInicial) << dondeDifieren(inicial.salida, consolaInicial);

    // The rights that the converter gives a file of its own, with no old one.
    const mode_t deUnoNuevo = datosDe(escena.trabajo + "/Primero.nids").st_mode & 07777;
    ASSERT_NO_FATAL_FAILURE(preparaSegundo(escena, caso.antes));
    const std::string primero = escena.trabajo + "/Primero.nids";
    const std::string segundo = escena.trabajo + "/Segundo.nids";
    const std::string tercero = escena.trabajo + "/Tercero.nids";
    const std::string fuera = escena.raiz + "/fuera.nids";
    std::vector<std::string> rutas = {primero, segundo, tercero};
    if (caso.antes == Antes::enlace) rutas.push_back(fuera);
    std::map<std::string, struct stat> antes;
    for (const std::string& ruta : rutas) {
        // Through the link, those of the file outside.
        ASSERT_EQ(chmod(ruta.c_str(), kPermisos), 0);
        if (geteuid() == 0) {
            uid_t propietario = static_cast<uid_t>(-1);
            if (caso.carpeta == Carpeta::delOtro) propietario = kOtroUsuario;
            if (caso.carpeta == Carpeta::sinSuGrupo) propietario = kUsuario;
            if (caso.carpeta == Carpeta::deUnCompanero) propietario = kCompanero;
            const gid_t grupo = caso.carpeta == Carpeta::deUnCompanero ? kGrupoDeAmbos : kGrupoDeOtro;
            ASSERT_EQ(chown(ruta.c_str(), propietario, grupo), 0);
        }
        if (ruta == segundo) {
            ASSERT_NO_FATAL_FAILURE(daDerechos(ruta, caso.derechos));
        }
        const timespec fecha = caso.fecha == Fecha::pasada ? kHaceTiempo : kEn2040;
        const timespec tiempos[2] = {fecha, fecha};
        ASSERT_EQ(utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0), 0);
        antes[ruta] = datosDe(ruta);
    }
    const std::map<std::string, std::string> atributosAntes = atributosDe(segundo);
    escribeFichero(escena.raiz + "/listado.txt", segunda.listado);
    std::function<void()> comoOtro;
    std::string programa;
    if (comoOtroUsuario) {
        ASSERT_EQ(chmod(escena.raiz.c_str(), 0755), 0);
        const uid_t usuario = dosUsuarios ? kUsuario : kOtroUsuario;
        const gid_t suGrupo = dosUsuarios ? kGrupoDelUsuario : kGrupoDeOtro;
        if (caso.carpeta == Carpeta::soloLectura) {
            ASSERT_EQ(chmod(escena.trabajo.c_str(), 0555), 0);
        } else if (geteuid() == 0) {
            ASSERT_EQ(chown(escena.trabajo.c_str(), usuario, suGrupo), 0);
        }
        if (geteuid() == 0) {
            // The companion's files are read through the group both are in.
            comoOtro = comoUsuario(usuario, suGrupo, caso.carpeta == Carpeta::deUnCompanero);
            programa = copiaParaOtro(escena, comoOtro);
        }
        if (comoOtro && programa.empty()) {
            chmod(escena.trabajo.c_str(), 0755);
            std::filesystem::remove_all(escena.raiz);
            GTEST_SKIP() << "no copy of " << elConvertidor() << " that user " << kOtroUsuario
                         << " can run could be made in " << escena.raiz
                         << ": set TMPDIR to a folder that every user can enter";
        }
    }
    if (caso.carpeta == Carpeta::llena) {
        ASSERT_NO_FATAL_FAILURE(llenaDisco(escena));
    }
    if (caso.carpeta == Carpeta::conAclPorDefecto) {
        const std::string porDefecto = kAclConNobody;
        ASSERT_EQ(setxattr(escena.trabajo.c_str(), "system.posix_acl_default", porDefecto.data(), porDefecto.size(), 0), 0);
    }
    // A ramfs holds none of Wine's attributes either.
    const bool ocultable = esWindows() && caso.carpeta != Carpeta::sinAtributos;
    if (ocultable) {
        ASSERT_NO_FATAL_FAILURE(oculta(segundo));
    }
    const struct stat carpetaAntes = datosDe(escena.trabajo);
    esperaAQueSeanViejos();

    const Resultado resultado =
        ejecuta(escena, {"../listado.txt"}, -1, RLIM_INFINITY, {}, RLIM_INFINITY, comoOtro, programa);
    EXPECT_EQ(resultado.estado, 0);
    EXPECT_EQ(resultado.errores, "");
    const std::string consola = conFinDeLinea(segunda.consola);
    EXPECT_TRUE(resultado.salida == consola) << "as on a first run, " << dondeDifieren(resultado.salida, consola);
    Ficheros hechos = ficherosDe(escena.trabajo);
    hechos.erase("relleno");
    EXPECT_EQ(hechos, segunda.ficheros) << "each file with its block's bytes, none behind";
    for (const std::string& nombre : entradasDe(escena.raiz)) {
        const bool esperado = nombre == "trabajo" || nombre == "listado.txt" ||
                              (caso.antes == Antes::enlace && nombre == "fuera.nids") ||
                              (!programa.empty() && escena.raiz + "/" + nombre == programa);
        EXPECT_TRUE(esperado) << "a file was made outside the working directory: " << nombre;
    }

    if (caso.otrosConservados) {
        compruebaConservado(primero, antes[primero]);
        compruebaConservado(tercero, antes[tercero]);
    }
    // Wine shows a link to a file to Windows programs as the file it names,
    // and makes no such links for them: the Windows build cannot tell the
    // link from a file, and may leave it. What holds there too is that the
    // file it names is not written through it.
    const bool enlaceVisible = caso.antes != Antes::enlace || !esWindows();
    const struct stat despues = datosDe(segundo);
    if (caso.segundo == Despues::conservado) {
        compruebaConservado(segundo, antes[segundo]);
    } else if (enlaceVisible) {
        EXPECT_TRUE(S_ISREG(despues.st_mode)) << "Segundo.nids is a file of its own";
    }
    if (caso.segundo == Despues::sustituido && enlaceVisible) {
        EXPECT_NE(despues.st_ino, antes[segundo].st_ino) << "Segundo.nids is replaced, not written in place";
    }
    // The Windows build has its attributes to keep instead.
    if (caso.segundo == Despues::sustituido && caso.antes != Antes::enlace && !esWindows()) {
        // Its list cannot be read from a file its owner may not read.
        const bool sinLista = caso.derechos == Derechos::ilegibleConAcl;
        const mode_t modo = caso.modoDespues >= 0 ? static_cast<mode_t>(caso.modoDespues) : antes[segundo].st_mode & 07777;
        EXPECT_EQ(despues.st_mode & 07777, modo) << "Segundo.nids keeps its permissions, never wider";
        // The user of ours can give a file neither to the companion nor to a
        // group it is not in: the file is theirs, and of their own group.
        const uid_t propietario = caso.carpeta == Carpeta::deUnCompanero ? kUsuario : antes[segundo].st_uid;
        const gid_t grupo = caso.carpeta == Carpeta::sinSuGrupo ? kGrupoDelUsuario : antes[segundo].st_gid;
        EXPECT_EQ(despues.st_uid, propietario) << "Segundo.nids keeps its owner where it can";
        EXPECT_EQ(despues.st_gid, grupo) << "Segundo.nids keeps its group where it can";
        std::map<std::string, std::string> atributos = sinLista ? decltype(atributosAntes){} : atributosAntes;
        if (caso.aclDespues != nullptr) atributos[kAcl] = *caso.aclDespues;
        EXPECT_EQ(atributosDe(segundo), atributos)
            << "Segundo.nids keeps its access control list and user attributes";
    }
    // Wine keeps no access list but the mode, which a list copied from the
    // old file would widen: there the new file has a new one's rights at most
    // (in a folder with a default list, those that the list gives it).
    if (caso.segundo == Despues::sustituido && caso.antes != Antes::enlace && esWindows() &&
        caso.carpeta != Carpeta::conAclPorDefecto) {
        EXPECT_EQ(despues.st_mode & 07777 & ~(antes[segundo].st_mode | deUnoNuevo), 0U)
            << "Segundo.nids is no more open than the old file or a new one";
    }
    if (caso.segundo == Despues::sustituido && caso.antes != Antes::enlace && ocultable) {
        EXPECT_TRUE(oculto(segundo)) << "Segundo.nids is still hidden";
    }
    if (caso.segundo == Despues::conservado && caso.otrosConservados) {
        const struct stat carpetaDespues = datosDe(escena.trabajo);
        EXPECT_EQ(carpetaDespues.st_mtim.tv_sec, carpetaAntes.st_mtim.tv_sec) << "the folder was written";
        EXPECT_EQ(carpetaDespues.st_mtim.tv_nsec, carpetaAntes.st_mtim.tv_nsec) << "the folder was written";
    }
    if (caso.antes == Antes::enlace) {
        compruebaConservado(fuera, antes[fuera]);
        EXPECT_EQ(leeFichero(fuera), primera.ficheros.at("Segundo.nids")) << "the file outside is unchanged";
    }
    chmod(escena.trabajo.c_str(), 0755);
    if (montada) umount2(escena.trabajo.c_str(), MNT_DETACH);
    std::filesystem::remove_all(escena.raiz);
}

// clang-format off
const CasoDeRepeticion kRepeticiones[] = {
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
    {"UnchangedInAReadOnlyFolderPastTheWriteBuffer", Antes::igual,    kNidsPasadoElBufer, Despues::conservado, true,
     Carpeta::soloLectura},
    {"UnchangedOnAFullDiskPastTheWriteBuffer", Antes::igual,          kNidsPasadoElBufer, Despues::conservado, true,
     Carpeta::llena},
    {"ReplacedKeepsItsAccessControlList",      Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::escribible, Derechos::acl},
    {"ReplacedKeepsItsUserAttributes",         Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::escribible, Derechos::atributos},
    {"ReplacedWhereTheFolderListWouldWiden",   Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::conAclPorDefecto},
    {"ReplacedWhereAttributesAreRefused",      Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::sinAtributos},
    // A file its owner may not read cannot be compared, and is replaced.
    {"UnreadableOldFileKeepsItsMode",          Antes::igual,          3,                  Despues::sustituido, true,
     Carpeta::delOtro, Derechos::ilegible},
    {"UnreadableOldFileWithAListIsNeverWider", Antes::igual,          3,                  Despues::sustituido, true,
     Carpeta::delOtro, Derechos::ilegibleConAcl, 0200},
    // One that no one may write is left, when it holds the block; root,
    // who may write it, replaces it when it differs, and keeps its mode.
    {"UnchangedReadOnlyOldFile",               Antes::igual,          3,                  Despues::conservado, true,
     Carpeta::escribible, Derechos::soloLectura},
    {"RootReplacesAReadOnlyOldFile",           Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::escribible, Derechos::soloLectura},
    // A group or owner that the new file cannot have takes with it the bits
    // that it alone had: the file's new group is one the old file kept out.
    {"ReplacedWithoutItsGroupIsNoWider",       Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::sinSuGrupo, Derechos::especiales, 04744},
    {"ReplacedWithoutItsGroupNarrowsItsList",  Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::sinSuGrupo, Derechos::acl, 0600, &kAclSinGrupo},
    {"ReplacedWithoutItsOwnerIsNoWider",       Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::deUnCompanero, Derechos::especiales, 02664},
    {"UnchangedDatedAfter2038",                Antes::igual,          3,                  Despues::conservado, true,
     Carpeta::escribible, Derechos::permisos, -1, nullptr, Fecha::despuesDe2038},
    {"ReplacedDatedAfter2038KeepsItsRights",   Antes::bloqueCambiado, 3,                  Despues::sustituido, true,
     Carpeta::escribible, Derechos::permisos, -1, nullptr, Fecha::despuesDe2038},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(SecondRun, OldFile, ::testing::ValuesIn(kRepeticiones),
                         [](const ::testing::TestParamInfo<CasoDeRepeticion>& row) {
                             return std::string(row.param.nombre);
                         });

// Runs the converter on the listing beside the scenes' one working
// directory, once for each scene from desde on, all at the same time: each
// run starts while the ones before it are still running.
void ejecutaALaVez(const std::vector<Escena>& escenas, size_t desde, std::vector<Resultado>& resultados) {
    if (desde == escenas.size()) return;
    resultados[desde] = ejecuta(escenas[desde], {"../listado.txt"}, -1, RLIM_INFINITY,
                                [&](pid_t) { ejecutaALaVez(escenas, desde + 1, resultados); });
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
    const Escena escena = escenaConListado(nuevo.listado);
    std::vector<Escena> escenas;
    for (int run = 0; run < 4; ++run) escenas.push_back({escena.raiz + "-" + std::to_string(run), escena.trabajo});
    int fallos = 0;
    for (int vez = 0; vez < 20; ++vez) {
        for (const auto& [nombre, bytes] : viejo.ficheros) escribeFichero(escena.trabajo + "/" + nombre, bytes);
        esperaAQueSeanViejos();
        std::vector<Resultado> resultados(escenas.size());
        ejecutaALaVez(escenas, 0, resultados);
        for (const Resultado& resultado : resultados) {
            const bool bien = resultado.estado == 0 && resultado.errores.empty() &&
                              resultado.salida == conFinDeLinea(nuevo.consola);
            if (!bien) ++fallos;
            EXPECT_TRUE(bien) << "status " << resultado.estado << ", "
                              << dondeDifieren(resultado.salida, conFinDeLinea(nuevo.consola));
        }
        EXPECT_TRUE(ficherosDe(escena.trabajo) == nuevo.ficheros) << "time " << vez << ": files complete, none behind";
    }
    EXPECT_EQ(fallos, 0) << "runs that failed, of 80";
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
                         [](const ::testing::TestParamInfo<CasoDeListado>& row) {
                             return std::string(row.param.nombre);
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

// What Segundo.nids holds before the run: a file of its own, or a link to a
// file outside the working directory.
const std::string kViejo("\x0A\x0B\x0C\x0D", 4);

void preparaSegundoViejo(const Escena& escena, bool enlace) {
    const std::string segundo = escena.trabajo + "/Segundo.nids";
    if (enlace) {
        escribeFichero(escena.raiz + "/fuera.nids", kViejo);
        ASSERT_EQ(symlink("../fuera.nids", segundo.c_str()), 0);
    } else {
        escribeFichero(segundo, kViejo);
    }
}

// After a run that stopped in the second block: the files of the first block
// complete, the old Segundo.nids as it was (a link still, the file it names
// unchanged) and nothing else, no temporary file.
void compruebaSegundoViejo(const Escena& escena, bool enlace) {
    EXPECT_EQ(std::filesystem::is_symlink(escena.trabajo + "/Segundo.nids"), enlace);
    Ficheros esperados = kPrimeroCompleto;
    esperados["Segundo.nids"] = kViejo;
    EXPECT_EQ(ficherosDe(escena.trabajo), esperados) << "earlier files complete, the old one kept, none behind";
    if (enlace) {
        EXPECT_EQ(leeFichero(escena.raiz + "/fuera.nids"), kViejo) << "the file outside is unchanged";
    }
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
    int nidsDelSegundo;  // data lines of the second block, all 0x00000003
    rlim_t limite;       // the largest file the converter may write
    bool enlace;         // the old Segundo.nids is a link to a file outside
    bool falla;          // a write fails: the run stops, the old file stays
    bool cortaElBloque;  // it stops before the end of the block is read
    bool soloLectura = false;  // the old Segundo.nids is read-only, which is not replaced
};

std::ostream& operator<<(std::ostream& os, const CasoDeSustitucion& caso) { return os << caso.nombre; }

class BlockFile : public ::testing::TestWithParam<CasoDeSustitucion> {};

TEST_P(BlockFile, IsCompleteOrLeftAsItWas) {
    const CasoDeSustitucion& caso = GetParam();
    std::string datos;
    std::string eco;
    for (int i = 0; i < caso.nidsDelSegundo; ++i) datos += "0x00000003\n";
    const Escena escena = escenaConListado("Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\n"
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
    std::function<void()> comoOtro;
    std::string programa;
    if (caso.soloLectura && geteuid() == 0 && !esWindows()) {
        ASSERT_EQ(chmod(escena.raiz.c_str(), 0755), 0);
        ASSERT_EQ(chown(escena.trabajo.c_str(), kOtroUsuario, kGrupoDeOtro), 0);
        comoOtro = comoUsuario(kOtroUsuario, kGrupoDeOtro);
        programa = copiaParaOtro(escena, comoOtro);
        if (programa.empty()) {
            std::filesystem::remove_all(escena.raiz);
            GTEST_SKIP() << "no copy of " << elConvertidor() << " that user " << kOtroUsuario
                         << " can run could be made in " << escena.raiz
                         << ": set TMPDIR to a folder that every user can enter";
        }
    }

    // The console through a pipe, read while the converter runs: a file
    // would be held to the limit too.
    int tuberia[2];
    ASSERT_EQ(pipe2(tuberia, O_CLOEXEC), 0);
    std::string consola;
    const Resultado resultado = ejecuta(
        escena, {"../listado.txt"}, tuberia[1], caso.limite,
        [&](pid_t) {
            close(tuberia[1]);
            char trozo[1 << 16];
            for (ssize_t leidos; (leidos = read(tuberia[0], trozo, sizeof trozo)) > 0;) {
                consola.append(trozo, static_cast<size_t>(leidos));
            }
        },
        RLIM_INFINITY, comoOtro, programa);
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
        const std::string final = conFinDeLinea(caso.soloLectura ? "Error creando fichero de salida Segundo.nids"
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
    std::filesystem::remove_all(escena.raiz);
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

// Waits, polling, until hecho() holds; false when it does not within ten
// seconds.
bool esperaA(const std::function<bool()>& hecho) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hecho()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        usleep(1000);
    }
    return true;
}

// Whether the process is asleep, such as waiting for input.
bool duerme(pid_t proceso) {
    const std::string estado = leeFichero("/proc/" + std::to_string(proceso) + "/stat");
    const size_t parentesis = estado.rfind(") ");  // behind the program's name
    return parentesis != std::string::npos && estado.compare(parentesis + 2, 1, "S") == 0;
}

// The listing comes through a FIFO, its second block's header and a good
// part of its data lines, and then nothing more: the signal lands while the
// block's file is open. The run ends by that signal, leaving the first
// block's file complete and the old Segundo.nids as it was: so for every
// signal that ends a process by default and can be caught, whether it ends
// a session, comes from a timer or a limit, or is sent by a user's script. A
// signal ignored when the run starts, as a background job ignores SIGQUIT,
// stays ignored: the run goes on to the end of the listing; one blocked then
// stays blocked, though the run holds its signals back for a moment as it
// makes the block's file, and is still pending as it ends. An old file that
// only its owner may read is not opened to others by the bytes that are to
// replace it: the block's file, while written, grants them nothing either.
// Wine turns SIGINT into the console's Ctrl-C event, after which the Windows
// build ends with status 130; the other signals it does not pass on.
// Valgrind keeps SIGSTKFLT and the last real-time signal for itself: under a
// launcher those rows are left out. qemu's user mode ends a read with EINTR
// when a signal that its program ignores comes, which no kernel does: under
// qemu the ignored row is left out too.
TEST(Faults, InterruptedInTheMiddleOfABlock) {
    const struct {
        int senal;
        bool enlace = false;
        bool ignorada = false;  // ignored as the run starts
        bool privado = false;   // the old file is the owner's alone (0600), and so is the block's file meanwhile
        bool bloqueada = false; // blocked as the run starts
    } casos[] = {
        {SIGINT}, {SIGTERM, true}, {SIGHUP}, {SIGQUIT}, {SIGALRM}, {SIGVTALRM}, {SIGPROF}, {SIGUSR1}, {SIGUSR2},
        {SIGXCPU}, {SIGPOLL}, {SIGPWR}, {SIGSTKFLT}, {SIGRTMIN}, {SIGRTMAX}, {SIGQUIT, false, true},
        {SIGTERM, false, false, true}, {SIGUSR1, false, false, false, true},
    };
    const bool conLanzador = !variable("TXT2NIDS_LANZADOR", "").empty();
    const bool bajoQemu = variable("TXT2NIDS_LANZADOR", "").rfind("qemu-", 0) == 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(strsignal(caso.senal)) + (caso.ignorada ? ", ignored as the run starts" : "") +
                     (caso.bloqueada ? ", blocked as the run starts" : ""));
        if (esWindows() && caso.senal != SIGINT) continue;
        if (conLanzador && (caso.senal == SIGSTKFLT || caso.senal == SIGRTMAX)) continue;
        if (bajoQemu && caso.ignorada) continue;
        const Escena escena = nuevaEscena();
        preparaSegundoViejo(escena, caso.enlace);
        if (caso.privado) {
            ASSERT_EQ(chmod((escena.trabajo + "/Segundo.nids").c_str(), 0600), 0);
        }
        const std::string fifo = escena.raiz + "/listado.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::string listado = "Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\nExport 2, Name Segundo, x\nx\n";
        // More than one read of the listing takes, so that the block is
        // under way before the converter waits for more.
        constexpr int kNidsDelSegundo = 200000;
        for (int i = 0; i < kNidsDelSegundo; ++i) listado += "0x00000003\n";
        // Open for writing before the converter starts, which Wine needs: it
        // opens the FIFO without waiting for a writer, and would take the
        // listing as empty. Opened for reading too, which Linux allows without
        // waiting for a reader; so written without blocking, should the
        // converter not read.
        int escritura = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(escritura, 0);
        bool enMedio = false;
        bool terminado = false;
        mode_t temporal = 0;  // the permissions of the block's file in the middle of the block
        const auto alArrancar = [&] {
            // No core dump from the signals whose default action makes one.
            const rlimit ninguno{0, 0};
            setrlimit(RLIMIT_CORE, &ninguno);
            if (caso.ignorada) signal(caso.senal, SIG_IGN);
            if (caso.bloqueada) {
                sigset_t bloqueadas;
                sigemptyset(&bloqueadas);
                sigaddset(&bloqueadas, caso.senal);
                sigprocmask(SIG_BLOCK, &bloqueadas, nullptr);
            }
        };
        const Resultado resultado = ejecuta(
            escena, {"../listado.txt"}, -1, RLIM_INFINITY,
            [&](pid_t hijo) {
                size_t escritos = 0;
                const bool escrito = esperaA([&] {
                    const ssize_t hecho = write(escritura, listado.data() + escritos, listado.size() - escritos);
                    if (hecho > 0) escritos += static_cast<size_t>(hecho);
                    return escritos == listado.size();
                });
                // The first block done, the converter waits for the rest of the second.
                enMedio = escrito && esperaA([&] {
                    return leeFichero(escena.trabajo + "/Primero.nids").size() == 8 && duerme(hijo);
                });
                for (const std::string& nombre : entradasDe(escena.trabajo)) {
                    if (nombre.rfind("Segundo~", 0) == 0) temporal = datosDe(escena.trabajo + "/" + nombre).st_mode;
                }
                kill(hijo, enMedio ? caso.senal : SIGKILL);
                // The signal, ignored, is gone by now: the end of the listing
                // ends the block and the run.
                if (caso.ignorada || caso.bloqueada) {
                    close(escritura);
                    escritura = -1;
                }
                // Left for ejecuta to collect; killed should the signal not end it.
                siginfo_t fin {};
                terminado = esperaA([&] {
                    return waitid(P_PID, static_cast<id_t>(hijo), &fin, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           fin.si_pid == hijo;
                });
                if (!terminado) kill(hijo, SIGKILL);
            },
            RLIM_INFINITY, alArrancar);
        if (escritura >= 0) close(escritura);  // only now: the end of the listing would end the block
        ASSERT_TRUE(enMedio) << "the converter did not get to wait in the second block";
        EXPECT_TRUE(terminado) << "the signal did not end the run";
        if (caso.privado) {
            EXPECT_EQ(temporal & 07777, 0600U) << "while it is written, the block's file grants others nothing";
        }
        if (caso.ignorada || caso.bloqueada) {
            EXPECT_EQ(resultado.estado, 0) << "the signal stayed ignored or blocked";
            Ficheros esperados = kPrimeroCompleto;
            for (int i = 0; i < kNidsDelSegundo; ++i) esperados["Segundo.nids"] += registroDe(3);
            EXPECT_EQ(ficherosDe(escena.trabajo), esperados) << "the second block written whole, none behind";
        } else {
            EXPECT_EQ(resultado.estado, esWindows() ? 130 : 128 + caso.senal) << "ended as an interrupted run";
            compruebaSegundoViejo(escena, caso.enlace);
        }
        std::filesystem::remove_all(escena.raiz);
    }
}

// Writes texto into the FIFO held open at escritura, without blocking, as the
// converter reads it; false when it is not all taken within ten seconds.
bool escribeEnFifo(int escritura, const std::string& texto) {
    size_t escritos = 0;
    return esperaA([&] {
        const ssize_t hecho = write(escritura, texto.data() + escritos, texto.size() - escritos);
        if (hecho > 0) escritos += static_cast<size_t>(hecho);
        return escritos == texto.size();
    });
}

// The old file changes while its block is read. The listing comes through a
// FIFO, which stops after a part of the block of 32,868 NIDs, and goes on
// once the file has changed: after 100 lines, before the converter first
// compares the block with the file, or after 24,500, past that comparison.
// Another file takes its name, or it is written, touched, given other
// permissions or renamed, or its archive attribute is cleared. A file
// written holds the block with one record changed: the first, which the
// first comparison has passed, or the last.
// Either the block's file takes the name, or, when the part found equal may
// be gone from the file it would be copied from, the run stops, saying that
// the file changed, and leaves the old file as the change left it and
// nothing else.
TEST(Faults, OldFileChangedDuringTheBlock) {
    enum Cambio { sustituido, reescrito, tocado, conOtrosPermisos, renombrado, sinArchivo };
    const struct {
        const char* porque;
        Cambio cambio;
        int lineasAntes;   // the block's data lines before the change
        bool primero;      // the other bytes differ in the first record, else in the last
        bool completo;     // the block's file takes the name
    } casos[] = {{"another file of the same size takes its name", sustituido, 24500, true, true},
                 {"rewritten in place before the first comparison", reescrito, 100, false, true},
                 {"rewritten in place past the first comparison", reescrito, 24500, true, false},
                 {"touched past the first comparison", tocado, 24500, true, false},
                 {"chmod past the first comparison", conOtrosPermisos, 24500, true, false},
                 {"renamed past the first comparison", renombrado, 24500, true, false},
                 {"archive attribute cleared past the first comparison", sinArchivo, 24500, true, false}};
    constexpr int kNids = 32868;
    std::vector<std::string> lineas;
    std::string bloque;
    for (int i = 0; i < kNids; ++i) {
        char linea[16];
        std::snprintf(linea, sizeof linea, "0x%08X\n", static_cast<unsigned>(i));
        lineas.emplace_back(linea);
        bloque += registroDe(static_cast<unsigned>(i));
    }
    for (const auto& caso : casos) {
        const Escena escena = nuevaEscena();
        const std::string grande = escena.trabajo + "/Grande.nids";
        const std::string renombre = escena.trabajo + "/Grande.viejo";
        std::string otro = bloque;
        otro[caso.primero ? 0 : otro.size() - 4] ^= 0x55;
        escribeFichero(grande, bloque);
        esperaAQueSeanViejos();
        const std::string fifo = escena.raiz + "/listado.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        // Open for writing before the converter starts, for Wine: see
        // InterruptedInTheMiddleOfABlock.
        const int escritura = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(escritura, 0);
        std::string antes = "Export 1, Name Grande, x\nx\n";
        std::string despues;
        for (int i = 0; i < kNids; ++i) (i < caso.lineasAntes ? antes : despues) += lineas[static_cast<size_t>(i)];
        bool cambiado = false;
        const Resultado resultado = ejecuta(escena, {"../listado.txt"}, -1, RLIM_INFINITY, [&](pid_t hijo) {
            // Everything written so far read, the converter waits for more.
            cambiado = escribeEnFifo(escritura, antes) && esperaA([&] {
                int pendientes = -1;
                return ioctl(escritura, FIONREAD, &pendientes) == 0 && pendientes == 0 && duerme(hijo);
            });
            if (caso.cambio == sustituido) {
                escribeFichero(escena.raiz + "/otro.nids", otro);
                cambiado = cambiado && rename((escena.raiz + "/otro.nids").c_str(), grande.c_str()) == 0;
            } else if (caso.cambio == reescrito) {
                const int reescritura = open(grande.c_str(), O_WRONLY | O_CLOEXEC);
                cambiado = cambiado && pwrite(reescritura, otro.data(), otro.size(), 0) ==
                                           static_cast<ssize_t>(otro.size());
                close(reescritura);
            } else if (caso.cambio == tocado) {
                cambiado = cambiado && utimensat(AT_FDCWD, grande.c_str(), nullptr, 0) == 0;
            } else if (caso.cambio == conOtrosPermisos) {
                cambiado = cambiado && chmod(grande.c_str(), 0600) == 0;
            } else if (caso.cambio == renombrado) {
                cambiado = cambiado && rename(grande.c_str(), renombre.c_str()) == 0;
            } else {
                // As a backup tool leaves it under Wine, which keeps the attributes there.
                cambiado = cambiado && setxattr(grande.c_str(), kAtributosDeWine, "0x0", 3, 0) == 0;
            }
            if (!escribeEnFifo(escritura, despues)) kill(hijo, SIGKILL);
            close(escritura);
        });
        ASSERT_TRUE(cambiado) << caso.porque << ": the old file was not changed in the middle of the block";
        EXPECT_EQ(resultado.errores, "") << caso.porque;
        const std::string mensaje =
            conFinDeLinea("El fichero de salida Grande.nids cambi\xC3\xB3 durante la conversi\xC3\xB3n\n");
        const bool conMensaje = resultado.salida.size() >= mensaje.size() &&
                                resultado.salida.compare(resultado.salida.size() - mensaje.size(), mensaje.size(),
                                                         mensaje) == 0;
        EXPECT_EQ(resultado.estado, caso.completo ? 0 : 1) << caso.porque;
        EXPECT_EQ(conMensaje, !caso.completo) << caso.porque;
        Ficheros esperados = {{"Grande.nids", caso.cambio == reescrito && !caso.completo ? otro : bloque}};
        if (caso.cambio == renombrado) esperados = {{"Grande.viejo", bloque}};
        const Ficheros hechos = ficherosDe(escena.trabajo);
        EXPECT_TRUE(hechos == esperados)
            << caso.porque << ": " << hechos.size() << " files, or Grande.nids holds other bytes";
        std::filesystem::remove_all(escena.raiz);
    }
}

// A header that reaches the end of the input without a line break opens no
// block, whatever its length: a few bytes, just under, at and past the
// converter's read window of 256 KiB, and several times it; in UTF-8 and in
// UTF-16, which must show the same. The block before it is written, and an
// older B.nids is left as it was. A header as long as the window or longer
// is echoed, since it was read a piece at a time before its end was known.
TEST(LongLines, HeaderAtTheEndOpensNoBlockWhateverItsLength) {
    constexpr size_t kVentanaDeLectura = size_t{1} << 18;
    const std::string antes = "Export 1, Name A, x\nx\n0x00000001\n";
    const std::string cabecera = "Export 2, Name B, x";
    for (const size_t largo : {cabecera.size(), kVentanaDeLectura - 3, kVentanaDeLectura - 2, kVentanaDeLectura - 1,
                               kVentanaDeLectura, kVentanaDeLectura + 1, 5 * kVentanaDeLectura + 3}) {
        const std::string linea = cabecera + std::string(largo - cabecera.size(), 'h');
        std::string utf16 = "\xFF\xFE";  // the text is ASCII
        for (const char letra : antes + linea) utf16 += {letra, '\0'};
        for (const std::string& listado : {antes + linea, utf16}) {
            const std::string porque = std::to_string(largo) + (listado == utf16 ? " in UTF-16" : " in UTF-8");
            const Escena escena = escenaConListado(listado);
            escribeFichero(escena.trabajo + "/B.nids", "viejo");
            const struct stat viejo = datosDe(escena.trabajo + "/B.nids");
            const Resultado resultado = ejecuta(escena, {"../listado.txt"});
            EXPECT_EQ(resultado.estado, 0) << porque;
            EXPECT_EQ(resultado.errores, "") << porque;
            EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{"A.nids", registroDe(1)}, {"B.nids", "viejo"}})) << porque;
            compruebaConservado(escena.trabajo + "/B.nids", viejo);
            std::string consola = "Export 1, Name A, x\n\nFichero a generar: A.nids\n0x00000001\n\n\n";
            if (largo >= kVentanaDeLectura) consola += linea + "\n";
            consola = conFinDeLinea(consola);
            EXPECT_TRUE(resultado.salida == consola) << porque << ": " << dondeDifieren(resultado.salida, consola);
            std::filesystem::remove_all(escena.raiz);
        }
    }
}

// Letters of every UTF-8 length, one to four bytes: in lines of 1,500 letters
// that fill the converter's console buffer twice over, so that its pieces end
// in the middle of a letter, and in one line of 100,000 letters, longer than
// that buffer. Each letter must come out whole.
TEST(LongLines, LettersOfEveryUtf8LengthComeOutWhole) {
    const char* const letras[] = {"\xC3\x91", "a", "n", "d", "\xC3\xBA", "_", "\xCE\xA9",
                                  "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E", "\xF0\x9F\x98\x80"};
    const std::string cabecera = "Export 1, Name \xC3\x91" "and\xC3\xBA_\xCE\xA9, x";
    std::string listado = cabecera + "\nx\n";
    std::string consola = cabecera + "\n\nFichero a generar: \xC3\x91" "and\xC3\xBA_\xCE\xA9.nids\n";
    std::string nids;
    size_t siguiente = 0;
    for (int numero = 0; numero <= 40; ++numero) {
        const int largo = numero < 40 ? 1500 : 100000;
        char principio[16];
        std::snprintf(principio, sizeof principio, "0x%08X ", static_cast<unsigned>(numero));
        nids += std::string{static_cast<char>(numero), '\0', '\0', '\0'};
        std::string linea = principio;
        for (int i = 0; i < largo; ++i, ++siguiente) linea += letras[siguiente % std::size(letras)];
        listado += linea + "\n";
        consola += linea + "\n\n";
    }
    consola += "\n";
    const Escena escena = escenaConListado(listado);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    EXPECT_EQ(resultado.salida, conFinDeLinea(consola));
    EXPECT_EQ(resultado.estado, 0);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{"\xC3\x91" "and\xC3\xBA_\xCE\xA9.nids", nids}}));
    std::filesystem::remove_all(escena.raiz);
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
            generado.consola +=
                "Nombre de export no v\xC3\xA1lido como nombre de fichero (contiene / \\ o :), se omite el bloque: dir/" +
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

// Paths past MAX_PATH (260 characters): a working folder short of it, but
// long enough that it is passed once it is joined with the listing's path
// (reached through "..") or with an export name. Windows takes such paths
// only behind \\?\, which Wine does not ask for; there this shows that they
// are joined whole. (Wine, like Windows, starts no program in a working
// folder that is past the limit itself.)
TEST(Paths, PastMaxPath) {
    Escena escena = nuevaEscena();
    escena.trabajo = escena.raiz + "/" + std::string(150, 'w');
    mkdir(escena.trabajo.c_str(), 0755);
    escena.trabajo += "/trabajo";
    mkdir(escena.trabajo.c_str(), 0755);
    const std::string listado(120, 'l');
    const std::string exportacion(120, 'e');
    escribeFichero(escena.trabajo + "/../" + listado, "Export 1, Name " + exportacion + ", flags 0\n-\n0x1A2B3C4D\n");

    const Resultado resultado = ejecuta(escena, {"../" + listado});

    EXPECT_EQ(resultado.estado, 0) << resultado.salida;
    EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{exportacion + ".nids", "\x4D\x3C\x2B\x1A"}}));
    std::filesystem::remove_all(escena.raiz);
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

// A file of the block's name stands there with other bytes, and the block's
// file cannot be made, which is found only once the block is read: the
// message is the same as when that is found at the block's start, but behind
// the block's data lines. The converter may open no file but the listing
// and the old file, of the block's size. The old file is left as it was.
TEST(LinuxFaults, FileThatCannotBeMadeOnceTheBlockDiffers) {
    if (esWindows() || !variable("TXT2NIDS_LANZADOR", "").empty()) {
        GTEST_SKIP() << "a limit on open files, which a launcher would meet first";
    }
    const Escena escena = escenaConListado(kTresBloques);
    const std::string viejo("\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11", 8);
    escribeFichero(escena.trabajo + "/Primero.nids", viejo);
    esperaAQueSeanViejos();
    const Resultado resultado = ejecuta(escena, {"../listado.txt"}, -1, RLIM_INFINITY, {}, 2);
    EXPECT_EQ(resultado.salida,
              "Export 1, Name Primero, x\n\nFichero a generar: Primero.nids\n0x00000001\n\n0x00000002\n\n"
              "Error creando fichero de salida Primero.nids");
    EXPECT_EQ(resultado.estado, 1);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{"Primero.nids", viejo}})) << "the old file kept, none behind";
    std::filesystem::remove_all(escena.raiz);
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
        const Escena escena = escenaConListado(generado.listado);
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
        const Resultado resultado = ejecuta(escena, caso.argumentos, consola, RLIM_INFINITY, {}, RLIM_INFINITY, [&] {
            for (const int descriptor : caso.cerrados) close(descriptor);
        });
        if (consola >= 0) close(consola);
        EXPECT_EQ(resultado.estado, 1) << caso.porque;
        EXPECT_EQ(resultado.errores, sinErrores ? "" : mensaje) << caso.porque;
        const Ficheros hechos = ficherosDe(escena.trabajo);
        EXPECT_TRUE(hechos == caso.ficheros) << caso.porque << ": " << hechos.size() << " files, "
                                             << caso.ficheros.size() << " expected, or some hold other bytes";
        std::filesystem::remove_all(escena.raiz);
    }
}

}  // namespace
