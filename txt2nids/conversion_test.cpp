// Unit tests of the conversion's name rules, and of a run whose allocations
// fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"

// The allocations of this program, one of which can be made to fail: the
// one after reservasAntesDelFallo more, when that is not negative.
namespace {
// A countdown: -1 lets every allocation through, 0 fails the next one, and 2 lets two pass and
// fails the third.
long reservasAntesDelFallo = -1;
// Tells the test whether the countdown ran out during a run. Still false afterwards, it means that
// the run made no more allocations than the count let through.
bool fallada = false;
}  // namespace

// Not inlined, nor are the deletes: the compiler would see free() take what
// malloc() gave through a new-expression, and take it for a mistake.
[[gnu::noinline]] void* operator new(std::size_t tam) {
    if (reservasAntesDelFallo == 0) {
        // Switched off before the throw, so that one allocation fails per run and whatever handles
        // the failure can allocate again.
        reservasAntesDelFallo = -1;
        fallada = true;
        throw std::bad_alloc();
    }
    if (reservasAntesDelFallo > 0) --reservasAntesDelFallo;
    // malloc(0) may return null, which here would pass for exhausted memory, while operator new
    // must give a real pointer even for size 0.
    if (void* reservado = std::malloc(tam == 0 ? 1 : tam)) return reservado;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* reservado) noexcept { std::free(reservado); }
// The sized form is replaced too, as the compiler may call either one, and both must hand back to
// free() what malloc() gave.
[[gnu::noinline]] void operator delete(void* reservado, std::size_t /*tam*/) noexcept { std::free(reservado); }

namespace {

struct CasoNombre {
    const char* porque;  // the test's name: what the case catches
    std::string cabecera;
    // Compared with completo, not with the encontrado of NombreDeExport: a header with "Name " but
    // no comma behind it counts as false here.
    bool encontrado;
    std::string nombre;
    // Independent of encontrado: the last row expects a name past the bound that no comma ever
    // ends.
    bool demasiadoLargo = false;
};

// The header given whole, cut in two at every place, and a character at a
// time: the name found must not depend on where the pieces end.
std::vector<std::vector<std::string_view>> cortes(std::string_view cabecera) {
    // The pieces are views into cabecera, so the caller's text must outlive the result.
    std::vector<std::vector<std::string_view>> todos = {{cabecera}};
    // Both ends are included, so that an empty first or last piece is tried too: "ab" gives
    // ""+"ab", "a"+"b" and "ab"+"".
    for (size_t corte = 0; corte <= cabecera.size(); ++corte) {
        todos.push_back({cabecera.substr(0, corte), cabecera.substr(corte)});
    }
    std::vector<std::string_view> letras;
    for (size_t i = 0; i < cabecera.size(); ++i) letras.push_back(cabecera.substr(i, 1));
    todos.push_back(letras);
    return todos;
}

class RecuperaNombre : public ::testing::TestWithParam<CasoNombre> {};

TEST_P(RecuperaNombre, CutsTheExportNameWhereverThePiecesEnd) {
    const CasoNombre& caso = GetParam();
    for (const std::vector<std::string_view>& piezas : cortes(caso.cabecera)) {
        // A fresh state for each way of cutting, since recuperaNombre carries its progress in it
        // from one piece to the next.
        NombreDeExport nombre;
        for (const std::string_view pieza : piezas) recuperaNombre(nombre, pieza);
        const std::string como = std::string(caso.porque) + ", in " + std::to_string(piezas.size()) + " pieces";
        EXPECT_EQ(nombre.completo, caso.encontrado) << como;
        // Without the closing comma texto may hold a part of the header that is no finished name,
        // so it is not compared.
        if (caso.encontrado) {
            EXPECT_EQ(nombre.texto, caso.nombre) << como;
        }
        EXPECT_EQ(nombre.demasiadoLargo, caso.demasiadoLargo) << como;
    }
}

// Exactly as long as the bound: alone it must pass as a normal name, and with "NN" behind it, 4098
// characters, texto must keep only the first 4096.
const std::string kLargo(kLargoMaximoDeNombre, 'N');

INSTANTIATE_TEST_SUITE_P(
    Headers, RecuperaNombre,
    ::testing::Values(CasoNombre{"PlainHeader", "Export 1, Name Alpha, flags 0", true, "Alpha"},
                      CasoNombre{"SpacesKept", "Export 1, Name Foo Bar, flags 0", true, "Foo Bar"},
                      CasoNombre{"FirstNameCounts", "Export 1, Name One, Name Two, x", true, "One"},
                      CasoNombre{"EmptyName", "Export 1, Name , flags 0", true, ""},
                      CasoNombre{"NonAsciiLettersKept", "Export 1, Name Funci\xC3\xB3n, x", true, "Funci\xC3\xB3n"},
                      CasoNombre{"NameAnywhereInTheLine", "Export 1 Name Late,", true, "Late"},
                      CasoNombre{"ABrokenNameBeforeTheFirst", "Export 1, NamName Alpha, x", true, "Alpha"},
                      CasoNombre{"NameRightBehindAnN", "Export 1, NName Alpha, x", true, "Alpha"},
                      CasoNombre{"NameUpToTheBound", "Export 1, Name " + kLargo + ", x", true, kLargo},
                      CasoNombre{"NamePastTheBound", "Export 1, Name " + kLargo + "NN, x", true, kLargo, true},
                      CasoNombre{"NoName", "Export 1, Alpha, flags 0", false, ""},
                      CasoNombre{"NameWithoutItsSpace", "Export 1, NameAlpha, flags 0", false, ""},
                      CasoNombre{"NoCommaBehindName", "Export 1, Name Alpha flags 0", false, ""},
                      CasoNombre{"CommaOnlyBeforeName", "Export 1, Name Alpha", false, ""},
                      CasoNombre{"NoCommaBehindANamePastTheBound", "Export 1, Name " + kLargo + "N", false, "", true}),
    [](const ::testing::TestParamInfo<CasoNombre>& row) { return std::string(row.param.porque); });

struct CasoUtilizable {
    const char* porque;  // the test's name
    const char* nombre;
    const char* rechazo;  // the words the message adds; empty for a usable name
};

class NombreUtilizable : public ::testing::TestWithParam<CasoUtilizable> {};

TEST_P(NombreUtilizable, KeepsFilesInTheWorkingDirectory) {
    EXPECT_EQ(rechazoDelNombre(GetParam().nombre), GetParam().rechazo) << GetParam().nombre;
}

constexpr char kSeparador[] = " (contiene / \\ o :)";
constexpr char kControl[] =
    " (contiene un car\xC3\xA1"
    "cter de control)";

INSTANTIATE_TEST_SUITE_P(
    Names, NombreUtilizable,
    ::testing::Values(CasoUtilizable{"PlainName", "sceKernel", ""}, CasoUtilizable{"SpacesKept", "Foo Bar", ""},
                      CasoUtilizable{"NonAsciiLetters", "Funci\xC3\xB3n", ""}, CasoUtilizable{"EmptyName", "", ""},
                      CasoUtilizable{"TwoDotsAlone", "..", ""}, CasoUtilizable{"ParentFolder", "../escape", kSeparador},
                      CasoUtilizable{"Slash", "a/b", kSeparador}, CasoUtilizable{"Backslash", "a\\b", kSeparador},
                      CasoUtilizable{"Colon", "c:x", kSeparador}, CasoUtilizable{"Tab", "tab\there", kControl},
                      CasoUtilizable{"Delete", "del\x7F", kControl},
                      CasoUtilizable{"LastControlCharacter", "\x1F", kControl}),
    [](const ::testing::TestParamInfo<CasoUtilizable>& row) { return std::string(row.param.porque); });

TEST(NombreUtilizable, RefusesTheNulCharacter) { EXPECT_EQ(rechazoDelNombre(std::string_view("a\0b", 3)), kControl); }

// A file that cannot be opened reads as an empty string.
std::string leeFichero(const std::filesystem::path& ruta) {
    std::ifstream fichero(ruta, std::ios::binary);
    std::ostringstream contenido;
    contenido << fichero.rdbuf();
    return contenido.str();
}

// Each allocation of a run fails in turn, the first to the last, while the
// second block's file replaces an old one. The run must then say so and end
// with status 1, leave no temporary file, and leave each file whole: the old
// one as it was, or the block's. Names are long enough to be allocated.
TEST(Convierte, EveryAllocationThatFailsStopsTheRunCleanly) {
    namespace fs = std::filesystem;
    const fs::path antes = fs::current_path();
    std::string plantilla = (fs::temp_directory_path() / "txt2nids-memoria-XXXXXX").string();
    ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
    const fs::path carpeta = plantilla;
    fs::current_path(carpeta);
    const std::string primero = "PrimerBloqueDeNombreLargo.nids";
    const std::string segundo = "SegundoBloqueDeNombreLargo.nids";
    const std::string viejo = "viejo!!!";
    std::ofstream("listado.txt", std::ios::binary) << "Export 1, Name PrimerBloqueDeNombreLargo, x\nx\n0x00000001\n"
                                                      "Export 2, Name SegundoBloqueDeNombreLargo, x\nx\n0x00000002\n";
    const std::string mensaje = "Memoria insuficiente, se detiene la conversi\xC3\xB3n\n";

    for (long reservas = 0;; ++reservas) {
        for (const fs::directory_entry& entrada : fs::directory_iterator(carpeta)) {
            if (entrada.path().filename() != "listado.txt") fs::remove(entrada.path());
        }
        std::ofstream(segundo, std::ios::binary) << viejo;
        std::fflush(stdout);
        const int consola = dup(1);
        const int salida = open("consola.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(salida, 1);
        close(salida);
        fallada = false;
        reservasAntesDelFallo = reservas;
        const int estado = ejecuta(2, "listado.txt");
        reservasAntesDelFallo = -1;
        std::fflush(stdout);
        dup2(consola, 1);
        close(consola);

        const std::string como = "allocation " + std::to_string(reservas + 1);
        const std::string mostrado = leeFichero("consola.txt");
        for (const fs::directory_entry& entrada : fs::directory_iterator(carpeta)) {
            const std::string nombre = entrada.path().filename().string();
            EXPECT_TRUE(nombre == "listado.txt" || nombre == "consola.txt" || nombre == primero || nombre == segundo)
                << como << " left " << nombre;
        }
        if (fs::exists(primero)) {
            EXPECT_EQ(leeFichero(primero), std::string("\1\0\0\0", 4)) << como;
        }
        const std::string hecho = leeFichero(segundo);
        EXPECT_TRUE(hecho == viejo || hecho == std::string("\2\0\0\0", 4)) << como << " left " << hecho;
        if (!fallada) {
            EXPECT_EQ(estado, 0) << "the run with no failure";
            EXPECT_EQ(hecho, std::string("\2\0\0\0", 4));
            EXPECT_GT(reservas, 3) << "a run allocates its buffers and names";
            break;
        }
        EXPECT_EQ(estado, 1) << como;
        EXPECT_TRUE(mostrado.size() >= mensaje.size() && mostrado.substr(mostrado.size() - mensaje.size()) == mensaje)
            << como << ": " << mostrado;
    }
    fs::current_path(antes);
    fs::remove_all(carpeta);
}

}  // namespace
