// End-to-end tests: the fixture folders. Each folder under fixtures/ is a
// case, or one case per listing it holds: the built converter runs in a fresh
// directory on it, and its console output, exit status and every file it made
// are compared with what the folder expects.
//
// Beside its listings, a folder holds consola.txt (the console output, with
// LF line ends), ficheros.txt (one "name: bytes" line per .nids file, the
// bytes in hexadecimal) and estado.txt (the exit status). A case whose
// outcome differs on Windows also holds consola.windows.txt,
// ficheros.windows.txt or estado.windows.txt, and one whose console window
// shows something else again consola.ventana.txt. A folder with
// argumentos.txt runs the converter once per line of it, "NAME ARGUMENT", the
// argument given as it is in place of a listing's path: its options, and
// paths that look like them; on Windows, those of argumentos.windows.txt
// where there is one. A folder with neither runs it with no argument. So a
// new case is a new folder, and nothing more.

#include "e2e_test.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
        const std::string nombre =
            listados.size() == 1 ? carpeta : carpeta + "_" + listado.substr(0, listado.rfind('.'));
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
        casos.push_back({identificador(carpeta + "_" + linea.substr(0, espacio)),
                         carpeta,
                         "",
                         {espacio == std::string::npos ? "" : linea.substr(espacio + 1)},
                         contiene(deLinux, linea),
                         contiene(deWindows, linea)});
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
    const Escena escena;
    // A listing of the case is copied beside the working directory.
    if (!caso.listado.empty())
        escribeFichero(escena.raiz + "/" + caso.listado, leeFichero(carpeta + "/" + caso.listado));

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
}

INSTANTIATE_TEST_SUITE_P(Listings, Fixture, ::testing::ValuesIn(casosDeLosFixtures()),
                         [](const ::testing::TestParamInfo<Caso>& row) { return row.param.nombre; });

// The version names the commit that the converter was built from, by the first
// seven digits of its hash, or says that the source had none.
TEST(Options, VersionNamesTheCommit) {
    const Escena escena;
    const Resultado resultado = ejecuta(escena, {"--version"});
    const std::string delante = "txt2nids " TXT2NIDS_VERSION " (";
    const std::string detras = conFinDeLinea(")\n");
    ASSERT_EQ(resultado.salida.substr(0, delante.size()), delante) << resultado.salida;
    ASSERT_GE(resultado.salida.size(), delante.size() + detras.size()) << resultado.salida;
    const std::string commit =
        resultado.salida.substr(delante.size(), resultado.salida.size() - delante.size() - detras.size());
    EXPECT_EQ(resultado.salida.substr(delante.size() + commit.size()), detras) << resultado.salida;
    const bool sieteDigitos = commit.size() == 7 && commit.find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_TRUE(sieteDigitos || commit == "commit desconocido") << resultado.salida;
    EXPECT_EQ(resultado.estado, 0);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_TRUE(entradasDe(escena.trabajo).empty());
}

}  // namespace
