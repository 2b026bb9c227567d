// Unit tests of the converter's steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "conversion.h"
#include "escritor.h"
#include "lector.h"
#include "nids.h"

namespace {

// ---------------------------------------------------------------------------
// hexToAscii and its table.

struct CasoPar {
    const char* porque;
    char alto;
    char bajo;
    unsigned char byte;
};

class HexToAscii : public ::testing::TestWithParam<CasoPar> {};

TEST_P(HexToAscii, GivesTheByteOfStrtol) {
    const CasoPar& caso = GetParam();
    // The cast keeps the sign out of the comparison: where char is signed, hexToAscii('a', 'f')
    // returns -81, which would not equal 175 once both are widened to int.
    EXPECT_EQ(static_cast<unsigned char>(hexToAscii(caso.alto, caso.bajo)), caso.byte) << caso.porque;
}

// hexToAscii puts 0x before the pair, and strtol stops at the first character it cannot use: 0x7G
// gives 7, while in 0xG4 only the leading 0 counts. The sign, space and x rows matter because
// strtol takes these at the start of a number; behind the 0x they must count as non-digits.
INSTANTIATE_TEST_SUITE_P(
    Pairs, HexToAscii,
    ::testing::Values(CasoPar{"upper-case digits", '4', 'D', 0x4D}, CasoPar{"lower-case digits", 'a', 'f', 0xAF},
                      CasoPar{"largest byte", 'F', 'F', 0xFF}, CasoPar{"zero", '0', '0', 0x00},
                      CasoPar{"low not a digit: high alone", '7', 'G', 0x07},
                      CasoPar{"low is the terminator: high alone", 'C', '\0', 0x0C},
                      CasoPar{"high not a digit: zero", 'G', '4', 0x00},
                      CasoPar{"high a sign: zero", '-', '1', 0x00}, CasoPar{"high a space: zero", ' ', 'A', 0x00},
                      CasoPar{"high an x: no second prefix", 'x', '1', 0x00},
                      CasoPar{"byte above 0x7F is no digit", '\xC3', '1', 0x00}));

// The decoder of the data lines works on all eight digits at once: every pair
// must give hexToAscii's byte in each of the four places, whatever its
// neighbours are (digits of either case, non-digits, bytes above 0x7F).
TEST(HexToAscii, DecoderAgreesForEveryPairInEveryPlace) {
    const char vecinos[] = "0f9AG\xFF x";
    for (int alto = 0; alto < 256; ++alto) {
        for (int bajo = 0; bajo < 256; ++bajo) {
            const char a = static_cast<char>(alto);
            const char b = static_cast<char>(bajo);
            for (int lugar = 0; lugar < 4; ++lugar) {
                char digitos[8];
                // The eight neighbours are rotated by the pair and its place, so they change from
                // round to round: for alto 1, bajo 2 and lugar 0 the fill starts at index 3, the
                // A, and wraps round to end with the 9. The pair under test then overwrites two of
                // them.
                for (int i = 0; i < 8; ++i) digitos[i] = vecinos[(alto + bajo + lugar + i) % (sizeof vecinos - 1)];
                digitos[2 * lugar] = a;
                digitos[2 * lugar + 1] = b;
                char registro[4];
                decodificaNid(digitos, registro);
                for (int par = 0; par < 4; ++par) {
                    // The record is stored last pair first, so pair 0 is in registro[3]. The
                    // neighbours are checked too, since a carry or shift out of the tested pair
                    // could spoil them and leave the pair itself right.
                    ASSERT_EQ(registro[3 - par], hexToAscii(digitos[2 * par], digitos[2 * par + 1]))
                        << "pair " << alto << ", " << bajo << " in place " << lugar << ", byte of pair " << par;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The four bytes of a data line.

struct CasoNid {
    const char* linea;
    std::vector<unsigned char> bytes;
};

class EscribeNid : public ::testing::TestWithParam<CasoNid> {};

TEST_P(EscribeNid, WritesLeastSignificantFirst) {
    Escritor fichero;
    escribeNid(fichero, GetParam().linea);
    const std::vector<unsigned char> escritos(fichero.datos.get(), fichero.datos.get() + fichero.usados);
    EXPECT_EQ(escritos, GetParam().bytes) << GetParam().linea;
}

// The rows with a G show that a bad digit harms only its own pair: 0x12G45678 splits into 12, G4,
// 56 and 78, which give 12, 00, 56 and 78 and are stored backwards.
INSTANTIATE_TEST_SUITE_P(
    DataLines, EscribeNid,
    ::testing::Values(CasoNid{"0x1A2B3C4D", {0x4D, 0x3C, 0x2B, 0x1A}}, CasoNid{"0x1a2b3c4d", {0x4D, 0x3C, 0x2B, 0x1A}},
                      CasoNid{"0x00000001", {0x01, 0x00, 0x00, 0x00}}, CasoNid{"0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}},
                      CasoNid{"0x12G45678", {0x78, 0x56, 0x00, 0x12}}, CasoNid{"0x1234567G", {0x07, 0x56, 0x34, 0x12}},
                      CasoNid{"0y1A2B3C4D", {0x4D, 0x3C, 0x2B, 0x1A}},
                      CasoNid{"0x1A2B3C4D sceKernelFoo // comment", {0x4D, 0x3C, 0x2B, 0x1A}}));

// ---------------------------------------------------------------------------
// The output file name.

struct CasoNombre {
    const char* porque;
    const char* cabecera;
    bool encontrado;
    const char* fichero;
};

class RecuperaNombre : public ::testing::TestWithParam<CasoNombre> {};

TEST_P(RecuperaNombre, CutsTheExportName) {
    const CasoNombre& caso = GetParam();
    // A value that no header here yields, so that the rows without a name show that a failed
    // search leaves the caller's string as it was.
    std::string fichero = "anterior";
    EXPECT_EQ(recuperaNombre(caso.cabecera, fichero), caso.encontrado) << caso.porque;
    EXPECT_EQ(fichero, caso.fichero) << caso.porque;
}

// The name runs from behind the first Name and its space up to the next comma, and .nids is put
// behind it. A comma before that start does not count, so "Export 1, Name Alpha" gives nothing,
// while an empty stretch before the comma is still a name and gives .nids.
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

// Both slashes, the colon and control characters are refused, 0x7F among them. The bytes 0xC3 and
// 0xB3 must pass, which a comparison of signed chars with 0x20 would prevent. The empty name and
// .. pass too: with the .nids that recuperaNombre appends they become .nids and ...nids, plain
// file names.
INSTANTIATE_TEST_SUITE_P(
    Names, NombreUtilizable,
    ::testing::Values(CasoUtilizable{"sceKernel", true}, CasoUtilizable{"Foo Bar", true},
                      CasoUtilizable{"Funci\xC3\xB3n", true}, CasoUtilizable{"", true},
                      CasoUtilizable{"..", true}, CasoUtilizable{"../escape", false},
                      CasoUtilizable{"a/b", false}, CasoUtilizable{"a\\b", false}, CasoUtilizable{"c:x", false},
                      CasoUtilizable{"tab\there", false}, CasoUtilizable{"del\x7F", false},
                      CasoUtilizable{"\x1F", false}));

TEST(NombreUtilizable, RefusesTheNulCharacter) {
    // The length is given because a view made from the literal alone would end at the NUL and hold
    // just the a. CasoUtilizable, with its const char*, could not carry this name either.
    EXPECT_FALSE(esNombreUtilizable(std::string_view("a\0b", 3)));
}

// ---------------------------------------------------------------------------
// Reading lines.

using Lineas = std::vector<std::pair<std::string, bool>>;  // text, had a line break

// Every line of a listing, and whether the input was at its end after each.
Lineas leeTodo(const std::string& contenido, std::vector<bool>* finales = nullptr) {
    Entrada entrada;
    // tmpfile opens in binary update mode, so the CRs and NULs written here come back unchanged.
    entrada.fichero = std::tmpfile();
    std::fwrite(contenido.data(), 1, contenido.size(), entrada.fichero);
    std::rewind(entrada.fichero);
    Lineas lineas;
    Linea linea;
    while (leeLinea(entrada, linea)) {
        lineas.emplace_back(std::string(linea.texto), linea.conSalto);
        if (finales != nullptr) finales->push_back(entrada.alFinal);
    }
    // The loop must have stopped because the input ended, not because a read failed.
    EXPECT_TRUE(entrada.alFinal);
    EXPECT_FALSE(entrada.fallo);
    std::fclose(entrada.fichero);
    return lineas;
}

struct CasoLectura {
    const char* porque;
    std::string contenido;
    Lineas lineas;
};

class LeeLinea : public ::testing::TestWithParam<CasoLectura> {};

TEST_P(LeeLinea, SplitsLikeTextMode) {
    EXPECT_EQ(leeTodo(GetParam().contenido), GetParam().lineas) << GetParam().porque;
}

// A CR goes only when an LF stands right behind it: a\r\r\n loses one of its two, and a\r with
// nothing after it keeps its own and reports no break. A break at the end opens no further, empty
// line.
INSTANTIATE_TEST_SUITE_P(
    Listings, LeeLinea,
    ::testing::Values(CasoLectura{"empty input", "", {}},
                      CasoLectura{"LF", "a\nb\n", {{"a", true}, {"b", true}}},
                      CasoLectura{"CRLF", "a\r\nb\r\n", {{"a", true}, {"b", true}}},
                      CasoLectura{"last line without break", "a\nb", {{"a", true}, {"b", false}}},
                      CasoLectura{"empty lines", "\n\r\n", {{"", true}, {"", true}}},
                      CasoLectura{"lone CR stays", "a\rb\n", {{"a\rb", true}}},
                      CasoLectura{"only the CR before LF goes", "a\r\r\n", {{"a\r", true}}},
                      CasoLectura{"CR at the very end stays", "a\r", {{"a\r", false}}},
                      CasoLectura{"NUL bytes are text", std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}}}));

// After the b of a\nb\n the flag is still false though nothing follows; it turns true with the
// call that finds no more lines, as the check in leeTodo shows. A false flag therefore does not
// mean that another line will come.
TEST(LeeLinea, EndOfInputComesOnlyWithTheRead) {
    std::vector<bool> finales;
    leeTodo("a\nb", &finales);
    EXPECT_EQ(finales, (std::vector<bool>{false, true})) << "a last line without break ends the input";
    finales.clear();
    leeTodo("a\nb\n", &finales);
    EXPECT_EQ(finales, (std::vector<bool>{false, false})) << "a line break leaves the input short of its end";
}

TEST(LeeLinea, LinesLongerThanTheBufferArriveWhole) {
    // Longer than two buffers, so it cannot fit in one however it is placed; the line behind it
    // shows that reading goes on at the right byte.
    const std::string larga(kTamLectura * 2 + 123, '7');
    EXPECT_EQ(leeTodo("0x" + larga + "\nnext\n"), (Lineas{{"0x" + larga, true}, {"next", true}}));
}

TEST(LeeLinea, CrLfSplitAcrossTwoReads) {
    // The CR is the last byte of the first read, the LF the first of the second.
    const std::string primera(kTamLectura - 1, 'a');
    EXPECT_EQ(leeTodo(primera + "\r\nb\r\n"), (Lineas{{primera, true}, {"b", true}}));
}

// ---------------------------------------------------------------------------
// The echo.

// Short lines are echoed by a copy of fixed size, long ones by the general
// write. First a short line that stands at the very end of the first read, so
// that its copy reaches past the bytes read; then lines of every length around
// the limit, over and over, so that both buffers end at every kind of line.
TEST(Eco, ShowsEveryLineAcrossBufferEnds) {
    // With its break this takes kTamLectura - 19 bytes, so the ten-character line starts there,
    // and a fixed copy of more than 19 bytes passes the end of the first read.
    const std::string primera(kTamLectura - 20, 'x');
    std::string listado = primera + "\n0x1A2B3C4D\n";
    std::string esperado = primera + "\n\n0x1A2B3C4D\n\n";
    for (size_t i = 0; listado.size() < 3 * kTamLectura; ++i) {
        // Lengths go from 0 to kCopiaEco + 7 and start again; the letter changes from one line to
        // the next, so that a lost or repeated line shows.
        const std::string texto(i % (kCopiaEco + 8), static_cast<char>('a' + i % 26));
        listado += texto + (i % 3 == 0 ? "\r\n" : "\n");
        esperado += texto + "\n\n";
    }
    listado += "0x1";  // the last line, without its break
    esperado += "0x1\n";

    Entrada entrada;
    entrada.fichero = std::tmpfile();
    std::fwrite(listado.data(), 1, listado.size(), entrada.fichero);
    std::rewind(entrada.fichero);
    Escritor consola;
    consola.destino = std::tmpfile();
    Linea linea;
    while (leeLinea(entrada, linea)) eco(consola, linea);
    // Sends out what is still in the buffer; without it the end of the echo could be missing from
    // the file.
    vuelca(consola);

    std::rewind(consola.destino);
    // One character more than expected, so that an echo that is too long is not cut down to a
    // match.
    std::string mostrado(esperado.size() + 1, '\0');
    mostrado.resize(std::fread(mostrado.data(), 1, mostrado.size(), consola.destino));
    EXPECT_EQ(mostrado, esperado);
    std::fclose(consola.destino);
    std::fclose(entrada.fichero);
}

}  // namespace
