// Unit tests of the conversion's name rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"

namespace {

struct CasoNombre {
    const char* porque;
    std::string cabecera;
    bool encontrado;
    std::string nombre;
    bool demasiadoLargo = false;
};

// The header given whole, cut in two at every place, and a character at a
// time: the name found must not depend on where the pieces end.
std::vector<std::vector<std::string_view>> cortes(std::string_view cabecera) {
    std::vector<std::vector<std::string_view>> todos = {{cabecera}};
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
        NombreDeExport nombre;
        for (const std::string_view pieza : piezas) recuperaNombre(nombre, pieza);
        const std::string como = std::string(caso.porque) + ", in " + std::to_string(piezas.size()) + " pieces";
        EXPECT_EQ(nombre.completo, caso.encontrado) << como;
        if (caso.encontrado) {
            EXPECT_EQ(nombre.texto, caso.nombre) << como;
        }
        EXPECT_EQ(nombre.demasiadoLargo, caso.demasiadoLargo) << como;
    }
}

const std::string kLargo(kLargoMaximoDeNombre, 'N');

INSTANTIATE_TEST_SUITE_P(
    Headers, RecuperaNombre,
    ::testing::Values(
        CasoNombre{"plain header", "Export 1, Name Alpha, flags 0", true, "Alpha"},
        CasoNombre{"spaces kept", "Export 1, Name Foo Bar, flags 0", true, "Foo Bar"},
        CasoNombre{"first Name counts", "Export 1, Name One, Name Two, x", true, "One"},
        CasoNombre{"empty name", "Export 1, Name , flags 0", true, ""},
        CasoNombre{"non-ASCII letters kept", "Export 1, Name Funci\xC3\xB3n, x", true, "Funci\xC3\xB3n"},
        CasoNombre{"Name anywhere in the line", "Export 1 Name Late,", true, "Late"},
        CasoNombre{"a broken Name before the first", "Export 1, NamName Alpha, x", true, "Alpha"},
        CasoNombre{"Name right behind an N", "Export 1, NName Alpha, x", true, "Alpha"},
        CasoNombre{"name up to the bound", "Export 1, Name " + kLargo + ", x", true, kLargo},
        CasoNombre{"name past the bound", "Export 1, Name " + kLargo + "NN, x", true, kLargo, true},
        CasoNombre{"no Name", "Export 1, Alpha, flags 0", false, ""},
        CasoNombre{"Name without its space", "Export 1, NameAlpha, flags 0", false, ""},
        CasoNombre{"no comma behind Name", "Export 1, Name Alpha flags 0", false, ""},
        CasoNombre{"comma only before Name", "Export 1, Name Alpha", false, ""},
        CasoNombre{"no comma behind a name past the bound", "Export 1, Name " + kLargo + "N", false, "", true}));

struct CasoUtilizable {
    const char* nombre;
    bool utilizable;
};

class NombreUtilizable : public ::testing::TestWithParam<CasoUtilizable> {};

TEST_P(NombreUtilizable, KeepsFilesInTheWorkingDirectory) {
    EXPECT_EQ(esNombreUtilizable(GetParam().nombre), GetParam().utilizable) << GetParam().nombre;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NombreUtilizable,
    ::testing::Values(CasoUtilizable{"sceKernel", true}, CasoUtilizable{"Foo Bar", true},
                      CasoUtilizable{"Funci\xC3\xB3n", true}, CasoUtilizable{"", true},
                      CasoUtilizable{"..", true}, CasoUtilizable{"../escape", false},
                      CasoUtilizable{"a/b", false}, CasoUtilizable{"a\\b", false}, CasoUtilizable{"c:x", false},
                      CasoUtilizable{"tab\there", false}, CasoUtilizable{"del\x7F", false},
                      CasoUtilizable{"\x1F", false}));

TEST(NombreUtilizable, RefusesTheNulCharacter) {
    EXPECT_FALSE(esNombreUtilizable(std::string_view("a\0b", 3)));
}

}  // namespace
