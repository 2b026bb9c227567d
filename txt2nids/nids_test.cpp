// Unit tests of the NIDs: hexToAscii, the decoder and the record of a data line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escritor.h"
#include "nids.h"

namespace {

// ---------------------------------------------------------------------------
// hexToAscii and its table.

struct CasoPar {
    // Must be unique in its list and made of letters, digits or underscores, since googletest
    // accepts no other parameter names; a space or a hyphen would stop the run before its tests.
    const char* porque;  // the test's name: what the case catches
    char alto;
    char bajo;
    unsigned char byte;
};

class HexToAscii : public ::testing::TestWithParam<CasoPar> {};

TEST_P(HexToAscii, GivesTheByteOfStrtol) {
    const CasoPar& caso = GetParam();
    // Both sides are unsigned char, so a failure shows byte values from 0 to 255 and bytes from
    // 0x80 up compare alike whether or not char is signed.
    EXPECT_EQ(static_cast<unsigned char>(hexToAscii(caso.alto, caso.bajo)), caso.byte) << caso.porque;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, HexToAscii,
    ::testing::Values(CasoPar{"UpperCaseDigits", '4', 'D', 0x4D}, CasoPar{"LowerCaseDigits", 'a', 'f', 0xAF},
                      CasoPar{"LargestByte", 'F', 'F', 0xFF}, CasoPar{"Zero", '0', '0', 0x00},
                      CasoPar{"LowNotADigitHighAlone", '7', 'G', 0x07},
                      CasoPar{"LowIsTheTerminatorHighAlone", 'C', '\0', 0x0C},
                      CasoPar{"HighNotADigitZero", 'G', '4', 0x00}, CasoPar{"HighASignZero", '-', '1', 0x00},
                      CasoPar{"HighASpaceZero", ' ', 'A', 0x00}, CasoPar{"HighAnXNoSecondPrefix", 'x', '1', 0x00},
                      CasoPar{"ByteAbove0x7FIsNoDigit", '\xC3', '1', 0x00}),
    [](const ::testing::TestParamInfo<CasoPar>& row) { return std::string(row.param.porque); });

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
                for (int i = 0; i < 8; ++i)
                    digitos[i] = vecinos[static_cast<size_t>(alto + bajo + lugar + i) % (sizeof vecinos - 1)];
                digitos[2 * lugar] = a;
                digitos[2 * lugar + 1] = b;
                char registro[4];
                decodificaNid(digitos, registro);
                for (int par = 0; par < 4; ++par) {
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
    const char* porque;  // the test's name
    // At least ten characters: escribeNid reads positions 2 to 9 without looking at the length.
    const char* linea;
    std::vector<unsigned char> bytes;
};

class EscribeNid : public ::testing::TestWithParam<CasoNid> {};

TEST_P(EscribeNid, WritesLeastSignificantFirst) {
    Escritor fichero;
    escribeNid(fichero, GetParam().linea);
    // Taken from the writer's buffer up to usados, so that a wrong count fails as well as a wrong
    // byte.
    const std::vector<unsigned char> escritos(fichero.datos.get(), fichero.datos.get() + fichero.usados);
    EXPECT_EQ(escritos, GetParam().bytes) << GetParam().linea;
}

INSTANTIATE_TEST_SUITE_P(
    DataLines, EscribeNid,
    ::testing::Values(CasoNid{"UpperCaseDigits", "0x1A2B3C4D", {0x4D, 0x3C, 0x2B, 0x1A}},
                      CasoNid{"LowerCaseDigits", "0x1a2b3c4d", {0x4D, 0x3C, 0x2B, 0x1A}},
                      CasoNid{"One", "0x00000001", {0x01, 0x00, 0x00, 0x00}},
                      CasoNid{"AllBitsSet", "0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}},
                      CasoNid{"HighDigitNotHexadecimal", "0x12G45678", {0x78, 0x56, 0x00, 0x12}},
                      CasoNid{"LowDigitNotHexadecimal", "0x1234567G", {0x07, 0x56, 0x34, 0x12}},
                      CasoNid{"PrefixNotChecked", "0y1A2B3C4D", {0x4D, 0x3C, 0x2B, 0x1A}},
                      CasoNid{"TextAfterTheDigits", "0x1A2B3C4D sceKernelFoo // comment", {0x4D, 0x3C, 0x2B, 0x1A}}),
    [](const ::testing::TestParamInfo<CasoNid>& row) { return std::string(row.param.porque); });

}  // namespace
