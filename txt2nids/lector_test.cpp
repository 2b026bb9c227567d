// Unit tests of the line reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lector.h"

namespace {

using Lineas = std::vector<std::pair<std::string, bool>>;  // text, had a line break

// Every line of a listing, and whether the input was at its end after each.
Lineas leeTodo(const std::string& contenido, std::vector<bool>* finales = nullptr) {
    Entrada entrada;
    entrada.fichero = std::tmpfile();
    std::fwrite(contenido.data(), 1, contenido.size(), entrada.fichero);
    std::rewind(entrada.fichero);
    Lineas lineas;
    Linea linea;
    while (leeLinea(entrada, linea)) {
        lineas.emplace_back(std::string(linea.texto), linea.conSalto);
        if (finales != nullptr) finales->push_back(entrada.alFinal);
    }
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

TEST(LeeLinea, EndOfInputComesOnlyWithTheRead) {
    std::vector<bool> finales;
    leeTodo("a\nb", &finales);
    EXPECT_EQ(finales, (std::vector<bool>{false, true})) << "a last line without break ends the input";
    finales.clear();
    leeTodo("a\nb\n", &finales);
    EXPECT_EQ(finales, (std::vector<bool>{false, false})) << "a line break leaves the input short of its end";
}

TEST(LeeLinea, LinesLongerThanTheBufferArriveWhole) {
    const std::string larga(kTamLectura * 2 + 123, '7');
    EXPECT_EQ(leeTodo("0x" + larga + "\nnext\n"), (Lineas{{"0x" + larga, true}, {"next", true}}));
}

TEST(LeeLinea, CrLfSplitAcrossTwoReads) {
    // The CR is the last byte of the first read, the LF the first of the second.
    const std::string primera(kTamLectura - 1, 'a');
    EXPECT_EQ(leeTodo(primera + "\r\nb\r\n"), (Lineas{{primera, true}, {"b", true}}));
}

}  // namespace
