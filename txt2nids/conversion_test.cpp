// Unit tests of the conversion's name rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "conversion.h"

namespace {

struct CasoNombre {
    const char* porque;
    const char* cabecera;
    bool encontrado;
    const char* fichero;
};

class RecuperaNombre : public ::testing::TestWithParam<CasoNombre> {};

TEST_P(RecuperaNombre, CutsTheExportName) {
    const CasoNombre& caso = GetParam();
    std::string fichero = "anterior";
    EXPECT_EQ(recuperaNombre(caso.cabecera, fichero), caso.encontrado) << caso.porque;
    EXPECT_EQ(fichero, caso.fichero) << caso.porque;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RecuperaNombre,
    ::testing::Values(
        CasoNombre{"plain header", "Export 1, Name Alpha, flags 0", true, "Alpha.nids"},
        CasoNombre{"spaces kept", "Export 1, Name Foo Bar, flags 0", true, "Foo Bar.nids"},
        CasoNombre{"first Name counts", "Export 1, Name One, Name Two, x", true, "One.nids"},
        CasoNombre{"empty name", "Export 1, Name , flags 0", true, ".nids"},
        CasoNombre{"name of any length", "Export 1, Name sceAVeryLongLibraryNameWithoutAnyLimit_0123456789, x",
                   true, "sceAVeryLongLibraryNameWithoutAnyLimit_0123456789.nids"},
        CasoNombre{"non-ASCII letters kept", "Export 1, Name Funci\xC3\xB3n, x", true, "Funci\xC3\xB3n.nids"},
        CasoNombre{"Name anywhere in the line", "Export 1 Name Late,", true, "Late.nids"},
        CasoNombre{"no Name", "Export 1, Alpha, flags 0", false, "anterior"},
        CasoNombre{"Name without its space", "Export 1, NameAlpha, flags 0", false, "anterior"},
        CasoNombre{"no comma behind Name", "Export 1, Name Alpha flags 0", false, "anterior"},
        CasoNombre{"comma only before Name", "Export 1, Name Alpha", false, "anterior"}));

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
