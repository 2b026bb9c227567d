// Unit tests of the line reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lector.h"

namespace {

using namespace std::string_literals;

using Lineas = std::vector<std::pair<std::string, bool>>;  // text, had a line break

std::FILE* ficheroCon(const std::string& contenido) {
    std::FILE* fichero = std::tmpfile();
    std::fwrite(contenido.data(), 1, contenido.size(), fichero);
    std::rewind(fichero);
    return fichero;
}

// Every line of a listing, its pieces put together, and whether the input
// was at its end after each; piezas, when given, gets the size of every piece.
Lineas leeTodo(const std::string& contenido, std::vector<bool>* finales = nullptr,
               std::vector<size_t>* piezas = nullptr) {
    Entrada entrada;
    std::FILE* fichero = ficheroCon(contenido);
    abreEntrada(entrada, fichero);
    Lineas lineas;
    std::string texto;
    Linea linea;
    while (leePieza(entrada, linea)) {
        texto += linea.texto;
        if (piezas != nullptr) piezas->push_back(linea.texto.size());
        if (linea.sigue) continue;
        lineas.emplace_back(texto, linea.conSalto);
        texto.clear();
        if (finales != nullptr) finales->push_back(entrada.alFinal);
    }
    EXPECT_TRUE(texto.empty()) << "a line left in pieces";
    EXPECT_TRUE(entrada.alFinal);
    EXPECT_FALSE(entrada.fallo);
    std::fclose(fichero);
    return lineas;
}

// The units of a text in UTF-16 or UTF-32, in either byte order.
std::string enUnidades(const std::vector<uint32_t>& unidades, unsigned ancho, bool granFinal) {
    std::string bytes;
    for (const uint32_t unidad : unidades) {
        for (unsigned i = 0; i < ancho; ++i) {
            const unsigned desplazamiento = 8 * (granFinal ? ancho - 1 - i : i);
            bytes += static_cast<char>(unidad >> desplazamiento & 0xFF);
        }
    }
    return bytes;
}

struct CasoLectura {
    const char* porque;  // the test's name: what the case catches
    std::string contenido;
    Lineas lineas;
};

class LeeLinea : public ::testing::TestWithParam<CasoLectura> {};

TEST_P(LeeLinea, SplitsLikeTextMode) {
    EXPECT_EQ(leeTodo(GetParam().contenido), GetParam().lineas) << GetParam().porque;
}

INSTANTIATE_TEST_SUITE_P(
    Listings, LeeLinea,
    ::testing::Values(CasoLectura{"EmptyInput", "", {}}, CasoLectura{"Lf", "a\nb\n", {{"a", true}, {"b", true}}},
                      CasoLectura{"CrLf", "a\r\nb\r\n", {{"a", true}, {"b", true}}},
                      CasoLectura{"LastLineWithoutBreak", "a\nb", {{"a", true}, {"b", false}}},
                      CasoLectura{"EmptyLines", "\n\r\n", {{"", true}, {"", true}}},
                      CasoLectura{"LoneCrStays", "a\rb\n", {{"a\rb", true}}},
                      CasoLectura{"OnlyTheCrBeforeLfGoes", "a\r\r\n", {{"a\r", true}}},
                      CasoLectura{"CrAtTheVeryEndStays", "a\r", {{"a\r", false}}},
                      CasoLectura{"NulBytesAreText", std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}}}),
    [](const ::testing::TestParamInfo<CasoLectura>& row) { return std::string(row.param.porque); });

// The line ends of a window, as the build finds them (with SSE2, NEON or the
// portable steps), are those that a look at each byte finds: an LF at each
// place alone, and every byte value at every place, among them those one bit
// away from an LF and those with the top bit set.
TEST(BuscaSaltos, MarksTheLineEndsOfTheWindowAndNothingElse) {
    const auto unoAUno = [](const char* ventana) {
        uint64_t saltos = 0;
        for (size_t i = 0; i < kVentana; ++i) saltos |= uint64_t{ventana[i] == '\n'} << i;
        return saltos;
    };
    std::vector<std::string> ventanas;
    for (size_t lugar = 0; lugar < kVentana; ++lugar) {
        ventanas.emplace_back(kVentana, 'a');
        ventanas.back()[lugar] = '\n';
    }
    ventanas.emplace_back(kVentana, '\n');
    for (int primero = 0; primero < 256; ++primero) {  // each value once at each place
        std::string ventana;
        for (size_t i = 0; i < kVentana; ++i) ventana += static_cast<char>((static_cast<size_t>(primero) + i) & 0xFF);
        ventanas.push_back(ventana);
    }
    for (const std::string& ventana : ventanas) {
        EXPECT_EQ(buscaSaltos(ventana.data()), unoAUno(ventana.data())) << ::testing::PrintToString(ventana);
    }
}

// The same text in every encoding that a listing may come in gives the same
// lines: a byte order mark at the start is dropped, UTF-16 becomes UTF-8.
// The text holds letters of every UTF-8 length, the last one a surrogate pair
// in UTF-16, and a NUL.
TEST(LeeLinea, EveryEncodingGivesTheSameLines) {
    const std::u16string texto = u"Export 1, Name \u00D1and\u00FA_\u03A9\u65E5, x\n\U0001F600\0\n0x1A2B3C4D\r\nfin"s;
    const Lineas esperadas = {{"Export 1, Name \xC3\x91"
                               "and\xC3\xBA_\xCE\xA9\xE6\x97\xA5, x",
                               true},
                              {std::string("\xF0\x9F\x98\x80\0", 5), true},
                              {"0x1A2B3C4D", true},
                              {"fin", false}};
    std::string utf8;
    for (const auto& [texto8, conSalto] : esperadas)
        utf8 += texto8 + (texto8 == "0x1A2B3C4D" ? "\r\n" : conSalto ? "\n" : "");
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    for (const char16_t unidad : texto) {
        le += {static_cast<char>(unidad & 0xFF), static_cast<char>(unidad >> 8)};
        be += {static_cast<char>(unidad >> 8), static_cast<char>(unidad & 0xFF)};
    }
    std::vector<uint32_t> puntos;  // the code points, for UTF-32
    for (size_t i = 0; i < texto.size(); ++i) {
        const bool par = texto[i] >= 0xD800 && texto[i] < 0xDC00;
        puntos.push_back(par ? 0x10000 + ((texto[i] - 0xD800U) << 10) + (texto[i + 1] - 0xDC00U) : texto[i]);
        i += par ? 1 : 0;
    }
    EXPECT_EQ(leeTodo(utf8), esperadas) << "UTF-8";
    EXPECT_EQ(leeTodo("\xEF\xBB\xBF" + utf8), esperadas) << "UTF-8 with a byte order mark";
    EXPECT_EQ(leeTodo(le), esperadas) << "UTF-16 LE";
    EXPECT_EQ(leeTodo(be), esperadas) << "UTF-16 BE";
    EXPECT_EQ(leeTodo(std::string("\xFF\xFE\0\0", 4) + enUnidades(puntos, 4, false)), esperadas) << "UTF-32 LE";
    EXPECT_EQ(leeTodo(std::string("\0\0\xFE\xFF", 4) + enUnidades(puntos, 4, true)), esperadas) << "UTF-32 BE";
}

// UTF-16 without a byte order mark is known by its NULs in the first 4 KiB:
// more than half of the units have a NUL high byte, and none is all NUL.
// The listing's own lines are ASCII, so its comments may hold any letter,
// even one with a NUL low byte (U+3000, U+4E00). A listing with NULs in any
// other pattern, such as UTF-8 with a few stray ones or a binary file, is
// read as bytes.
TEST(LeeLinea, Utf16WithoutAMarkIsKnownByItsNuls) {
    const std::string omega = "\xCE\xA9";
    const struct {
        const char* porque;
        std::u16string texto;
        bool granFinal;
        Lineas lineas;
    } casos[] = {
        {"little-endian", u"Export 1, Name A\nfin", false, {{"Export 1, Name A", true}, {"fin", false}}},
        {"big-endian", u"Export 1, Name A\r\n", true, {{"Export 1, Name A", true}}},
        {"Latin-1 letters have NUL high bytes too",
         u"\u00D1and\u00FA\n",
         false,
         {{"\xC3\x91"
           "and\xC3\xBA",
           true}}},
        {"one unit", u"E", false, {{"E", false}}},
        {"a letter past the first 4 KiB",
         std::u16string(kMuestra / 2, u'a') + u"\u03A9\n",
         false,
         {{std::string(kMuestra / 2, 'a') + omega, true}}},
        {"a letter beyond Latin-1 in the first 4 KiB", u"E\u03A9\n", false, {{"E" + omega, true}}},
        {"the same at the last unit of the first 4 KiB",
         std::u16string(kMuestra / 2 - 1, u'a') + u"\u03A9\n",
         false,
         {{std::string(kMuestra / 2 - 1, 'a') + omega, true}}},
    };
    for (const auto& caso : casos) {
        std::vector<uint32_t> unidades(caso.texto.begin(), caso.texto.end());
        EXPECT_EQ(leeTodo(enUnidades(unidades, 2, caso.granFinal)), caso.lineas) << caso.porque;
    }
    // A comment before the block, in either byte order.
    const struct {
        const char* porque;
        std::u16string comentario;
        std::string enUtf8;
    } comentarios[] = {
        {"a Japanese comment, with an ideographic space and U+4E00",
         u"# \u65E5\u672C\u8A9E\u306E\u30B3\u30E1\u30F3\u30C8\u3000\u4E00",
         "# \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xB3\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x88"
         "\xE3\x80\x80\xE4\xB8\x80"},
        {"a Greek comment", u"# \u039B\u03AF\u03C3\u03C4\u03B1 \u03C4\u03C9\u03BD NID",
         "# \xCE\x9B\xCE\xAF\xCF\x83\xCF\x84\xCE\xB1 \xCF\x84\xCF\x89\xCE\xBD NID"},
        {"an en dash in a comment", u"# exports \u2013 firmware 6.60", "# exports \xE2\x80\x93 firmware 6.60"},
    };
    for (const auto& caso : comentarios) {
        const std::u16string texto = caso.comentario + u"\r\nExport 1, Name A, x\r\nx\r\n0x1A2B3C4D\r\n";
        const std::vector<uint32_t> unidades(texto.begin(), texto.end());
        const Lineas lineas = {{caso.enUtf8, true}, {"Export 1, Name A, x", true}, {"x", true}, {"0x1A2B3C4D", true}};
        EXPECT_EQ(leeTodo(enUnidades(unidades, 2, false)), lineas) << caso.porque << ", little-endian";
        EXPECT_EQ(leeTodo(enUnidades(unidades, 2, true)), lineas) << caso.porque << ", big-endian";
    }
    const struct {
        const char* porque;
        std::string contenido;
    } comoBytes[] = {
        {"a NUL unit", enUnidades({0, 'E', '\n'}, 2, false)},
        {"NULs at odd and even positions", std::string("a\0\0b\n", 5)},
        {"UTF-8 with a few stray NULs", std::string("Export 1, Name A, x\0\nx\n\0"
                                                    "0x1A2B3C4D\n0x00000001\0\n0\0x0000000A\n",
                                                    59)},
        {"a binary file", std::string("\x7F"
                                      "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x28\0\n\x01\0\0\0",
                                      25)},
    };
    for (const auto& caso : comoBytes) {
        Lineas lineas;
        size_t desde = 0;
        for (size_t salto = caso.contenido.find('\n'); salto != std::string::npos;
             salto = caso.contenido.find('\n', desde)) {
            lineas.emplace_back(caso.contenido.substr(desde, salto - desde), true);
            desde = salto + 1;
        }
        if (desde < caso.contenido.size()) lineas.emplace_back(caso.contenido.substr(desde), false);
        EXPECT_EQ(leeTodo(caso.contenido), lineas) << caso.porque;
    }
}

TEST(LeeLinea, ByteOrderMarksElsewhereAreText) {
    const struct {
        const char* porque;
        std::string contenido;
        Lineas lineas;
    } casos[] = {
        {"a second UTF-8 mark",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a\n",
         {{"\xEF\xBB\xBF"
           "a",
           true}}},
        {"a UTF-8 mark behind the start",
         "a\n\xEF\xBB\xBF"
         "b\n",
         {{"a", true},
          {"\xEF\xBB\xBF"
           "b",
           true}}},
        {"a mark alone", "\xEF\xBB\xBF", {}},
        {"the start of a mark", "\xEF\xBB", {{"\xEF\xBB", false}}},
        {"a UTF-16 mark alone", "\xFF\xFE", {}},
        {"one byte", "E", {{"E", false}}},
        {"a UTF-16 mark behind a UTF-8 one",
         "\xEF\xBB\xBF\xFF\xFE"
         "a\n",
         {{"\xFF\xFE"
           "a",
           true}}},
    };
    for (const auto& caso : casos) EXPECT_EQ(leeTodo(caso.contenido), caso.lineas) << caso.porque;
}

// What is no character in UTF-16 becomes U+FFFD, and is never a line end:
// a lone high or low surrogate, a high one at the very end, and an odd last
// byte, here the one of an LF.
TEST(LeeLinea, BrokenUtf16GivesReplacementCharacters) {
    const std::string sustituto = "\xEF\xBF\xBD";
    const struct {
        const char* porque;
        std::string contenido;  // UTF-16 LE, without its mark
        Lineas lineas;
    } casos[] = {
        {"lone high surrogate",
         std::string("a\0\x00\xD8"
                     "b\0\n\0",
                     8),
         {{"a" + sustituto + "b", true}}},
        {"lone low surrogate", std::string("a\0\x00\xDC\n\0", 6), {{"a" + sustituto, true}}},
        {"two high surrogates, then a pair",
         std::string("\x00\xD8\x3D\xD8\x00\xDE", 6),
         {{sustituto + "\xF0\x9F\x98\x80", false}}},
        {"high surrogate at the end", std::string("a\0\x3D\xD8", 4), {{"a" + sustituto, false}}},
        {"odd last byte", std::string("a\0\n", 3), {{"a" + sustituto, false}}},
        {"high surrogate and an odd byte at the end", std::string("\x3D\xD8\n", 3), {{sustituto + sustituto, false}}},
    };
    for (const auto& caso : casos) EXPECT_EQ(leeTodo("\xFF\xFE" + caso.contenido), caso.lineas) << caso.porque;
}

// Every transcoder's result on bytes, with room for sitio bytes, has to be
// the plain loop's, byte for byte, and where both stop.
void compruebaIgualAlSencillo(unsigned ancho, Orden orden, const std::string& bytes, Fin fin, size_t sitio,
                              const std::string& porque) {
    const auto* origen = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<char> sencillo(sitio + 1, '#');
    std::vector<char> rapido(sitio + 1, '#');
    const Tramo esperado = aUtf8Sencillo(ancho, orden, origen, bytes.size(), fin, sencillo.data(), sitio);
    const Tramo hallado = aUtf8(ancho, orden, origen, bytes.size(), fin, rapido.data(), sitio);
    ASSERT_EQ(hallado.leidos, esperado.leidos) << porque;
    ASSERT_EQ(hallado.escritos, esperado.escritos) << porque;
    ASSERT_EQ(hallado.lleno, esperado.lleno) << porque;
    ASSERT_EQ(std::string(rapido.data(), hallado.escritos), std::string(sencillo.data(), esperado.escritos)) << porque;
    ASSERT_EQ(rapido[sitio], '#') << porque << ": written past the room given";
}

struct CasoDeTranscodificacion {
    const char* porque;
    unsigned ancho;
    std::vector<uint32_t> unidades;
    std::string utf8;  // what the plain loop gives of the whole, at the end of the input
};

// The transcoder against the plain loop on the cases that matter, each
// behind 0 to 17 ASCII units, so that each unit of the case lands at every
// offset of a step of eight units; with every room from none to past the
// whole; in both byte orders; and with more bytes to come or none. The plain
// loop's own result on the whole is checked against the UTF-8 expected.
TEST(Transcodificador, GivesThePlainLoopsBytesForEveryCase) {
    const std::string sustituto = "\xEF\xBF\xBD";
    const CasoDeTranscodificacion casos[] = {
        {"a surrogate pair", 2, {0xD83D, 0xDE00, 'x'}, "\xF0\x9F\x98\x80x"},
        {"the last pair", 2, {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"pairs behind ASCII",
         2,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xD83D, 0xDE00, 0xD83D, 0xDE00},
         "abcdefg\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {"a lone high surrogate", 2, {0xD800, 'b'}, sustituto + "b"},
        {"a lone low surrogate", 2, {0xDC00, 'b'}, sustituto + "b"},
        {"two high surrogates, then a pair", 2, {0xD800, 0xD83D, 0xDE00}, sustituto + "\xF0\x9F\x98\x80"},
        {"a high surrogate at the end", 2, {'a', 0xD83D}, "a" + sustituto},
        {"a CR at the end", 2, {'a', 'b', 'c', 'd', 'e', 'f', 'g', '\r'}, "abcdefg\r"},
        {"CRLF", 2, {'a', 'b', 'c', 'd', 'e', 'f', 'g', '\r', '\n', 'x'}, "abcdefg\r\nx"},
        {"U+2028, U+FFFF and the other lengths",
         2,
         {0x2028, 0xFFFF, 0x80, 0x7FF, 0x800, 0xFFFD, 0x7F, 0},
         std::string("\xE2\x80\xA8\xEF\xBF\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\x7F\0", 18)},
        {"Japanese", 2, {0x65E5, 0x672C, 0x8A9E, '\n'}, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"},
        {"a Japanese line, fourteen characters of three bytes",
         2,
         {0x30D5, 0x30A1, 0x30A4, 0x30EB, 0x3092, 0x958B, 0x3044, 0x3066, 0x8A18, 0x8FF0, 0x5B50, 0x3092, 0x8FD4,
          0x3059},
         "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE9\x96\x8B\xE3\x81\x84\xE3\x81\xA6"
         "\xE8\xA8\x98\xE8\xBF\xB0\xE5\xAD\x90\xE3\x82\x92\xE8\xBF\x94\xE3\x81\x99"},
        {"Spanish and Japanese, then a pair",
         2,
         {0xF1, 'a', 0x65E5, 0x672C, 0x7FF, 0x800, 'b', 0xE9, 0x8A9E, 0xFFFD, 0xD83D, 0xDE00, 0xF3},
         "\xC3\xB1"
         "a\xE6\x97\xA5\xE6\x9C\xAC\xDF\xBF\xE0\xA0\x80"
         "b\xC3\xA9\xE8\xAA\x9E\xEF\xBF\xBD"
         "\xF0\x9F\x98\x80\xC3\xB3"},
        {"UTF-32: Spanish and Japanese, then past U+FFFF",
         4,
         {0xF1, 'a', 0x65E5, 0x672C, 0x7FF, 0x800, 'b', 0xE9, 0x8A9E, 0xFFFF, 0x10000, 0xF3},
         "\xC3\xB1"
         "a\xE6\x97\xA5\xE6\x9C\xAC\xDF\xBF\xE0\xA0\x80"
         "b\xC3\xA9\xE8\xAA\x9E\xEF\xBF\xBF"
         "\xF0\x90\x80\x80\xC3\xB3"},
        {"UTF-32: the last code point and past it",
         4,
         {0x10FFFF, 0x110000, 0xFFFFFFFF, 'a'},
         "\xF4\x8F\xBF\xBF" + sustituto + sustituto + "a"},
        {"UTF-32: surrogates", 4, {0xD800, 0xDFFF, 0xD7FF, 0xE000}, sustituto + sustituto + "\xED\x9F\xBF\xEE\x80\x80"},
        {"UTF-32: U+2028, U+FFFF, a CR",
         4,
         {0x2028, 0xFFFF, 0x1F600, '\r'},
         "\xE2\x80\xA8\xEF\xBF\xBF\xF0\x9F\x98\x80\r"},
    };
    for (const auto& caso : casos) {
        for (const Orden orden : {Orden::pequenoFinal, Orden::granFinal}) {
            const bool granFinal = orden == Orden::granFinal;
            const std::string bytes = enUnidades(caso.unidades, caso.ancho, granFinal);
            std::vector<char> todo(caso.utf8.size() + kMaximoUtf8);
            const Tramo entero = aUtf8Sencillo(caso.ancho, orden, reinterpret_cast<const unsigned char*>(bytes.data()),
                                               bytes.size(), Fin::alFinal, todo.data(), todo.size());
            EXPECT_EQ(std::string(todo.data(), entero.escritos), caso.utf8) << caso.porque;
            for (size_t delante = 0; delante <= 17; ++delante) {
                std::vector<uint32_t> unidades(delante, 'z');
                unidades.insert(unidades.end(), caso.unidades.begin(), caso.unidades.end());
                const std::string con = enUnidades(unidades, caso.ancho, granFinal);
                for (size_t sitio = 0; sitio <= 4 * unidades.size() + 20; ++sitio) {
                    for (const Fin fin : {Fin::siguen, Fin::alFinal}) {
                        compruebaIgualAlSencillo(caso.ancho, orden, con, fin, sitio,
                                                 std::string(caso.porque) + ", " + std::to_string(delante) +
                                                     " units before, room " + std::to_string(sitio));
                    }
                }
            }
        }
    }
}

// A last partial unit: an odd byte of UTF-16, and one to three bytes of
// UTF-32, give one U+FFFD at the end, and are left for the next read before.
TEST(Transcodificador, LastPartialUnit) {
    const std::string sustituto = "\xEF\xBF\xBD";
    for (const unsigned ancho : {2U, 4U}) {
        for (size_t sobran = 1; sobran < ancho; ++sobran) {
            std::string bytes = enUnidades({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, ancho, false);
            bytes += std::string(sobran, '\n');
            const auto* origen = reinterpret_cast<const unsigned char*>(bytes.data());
            char destino[64];
            const Tramo alFinal =
                aUtf8(ancho, Orden::pequenoFinal, origen, bytes.size(), Fin::alFinal, destino, sizeof destino);
            EXPECT_EQ(alFinal.leidos, bytes.size());
            EXPECT_EQ(std::string(destino, alFinal.escritos), "abcdefghi" + sustituto);
            const Tramo antes =
                aUtf8(ancho, Orden::pequenoFinal, origen, bytes.size(), Fin::siguen, destino, sizeof destino);
            EXPECT_EQ(antes.leidos, bytes.size() - sobran);
            EXPECT_EQ(std::string(destino, antes.escritos), "abcdefghi");
            compruebaIgualAlSencillo(ancho, Orden::granFinal, bytes, Fin::alFinal, 40, "big-endian");
        }
    }
}

// A UTF-16 listing longer than what is read of it at once, with a surrogate
// pair cut by the end of each read.
TEST(LeeLinea, Utf16AcrossItsReads) {
    std::string le = "\xFF\xFE";
    std::string esperado;
    while (le.size() < 3 * kTamCrudos) {
        le += std::string("a\0", 2);
        esperado += "a";
        if ((le.size() + 2) % kTamCrudos == 0) {
            le += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600
            esperado += "\xF0\x9F\x98\x80";
        }
    }
    le += std::string("\n\0", 2);
    const Lineas lineas = leeTodo(le);
    ASSERT_EQ(lineas.size(), 1U);
    EXPECT_TRUE(lineas[0].first == esperado) << lineas[0].first.size() << " bytes, expected " << esperado.size();
}

TEST(LeeLinea, EndOfInputComesOnlyWithTheRead) {
    std::vector<bool> finales;
    leeTodo("a\nb", &finales);
    EXPECT_EQ(finales, (std::vector<bool>{false, true})) << "a last line without break ends the input";
    finales.clear();
    leeTodo("a\nb\n", &finales);
    EXPECT_EQ(finales, (std::vector<bool>{false, false})) << "a line break leaves the input short of its end";
}

// A line longer than the buffer comes in pieces of at most the buffer's
// size, put together here; the CR of a CRLF cut by the end of a piece still
// goes.
TEST(LeeLinea, LinesLongerThanTheBufferComeInPieces) {
    const std::string larga = "0x" + std::string(kTamLectura * 2 + 123, '7');
    const std::string llena(kTamLectura - 1, 'a');  // a CR behind it is the buffer's last byte
    const std::string pieza(kTamLectura, 'a');
    std::string utf16 = "\xFF\xFE";
    for (size_t i = 0; i < kTamLectura + 10; ++i) utf16 += std::string("a\0", 2);
    utf16 += std::string("\n\0", 2);
    // What is turned into UTF-8 fills the buffer as UTF-8 does: the CR is
    // then the buffer's last byte.
    const std::string llena16(kTamLectura - 1, 'a');
    const std::string crlf16 = enUnidades(std::vector<uint32_t>(llena16.begin(), llena16.end()), 2, false) +
                               enUnidades({'\r', '\n', 'b', '\r', '\n'}, 2, false);
    const struct {
        const char* porque;
        std::string contenido;
        Lineas lineas;
        size_t piezas;
    } casos[] = {
        {"a long line", larga + "\nnext\n", {{larga, true}, {"next", true}}, 4},
        {"CRLF cut by the piece's end", llena + "\r\nb\r\n", {{llena, true}, {"b", true}}, 3},
        {"a CR at the piece's end that is text", llena + "\rb\n", {{llena + "\rb", true}}, 2},
        {"a last line the size of a piece", pieza, {{pieza, false}}, 2},
        {"a UTF-16 line longer than the buffer", utf16, {{std::string(kTamLectura + 10, 'a'), true}}, 2},
        {"a UTF-16 CRLF cut by the piece's end", "\xFF\xFE" + crlf16, {{llena16, true}, {"b", true}}, 3},
    };
    for (const auto& caso : casos) {
        std::vector<size_t> piezas;
        EXPECT_EQ(leeTodo(caso.contenido, nullptr, &piezas), caso.lineas) << caso.porque;
        EXPECT_EQ(piezas.size(), caso.piezas) << caso.porque;
        for (const size_t largo : piezas) EXPECT_LE(largo, kTamLectura) << caso.porque;
    }
}

// A last line without a line break comes whole when it fits in the buffer,
// with room to spare, and in pieces when it does not: at the same length in
// every encoding, whatever its last letter, so that the console, which
// echoes a header at the end of the input only when it came in pieces,
// shows the same for each.
TEST(LeeLinea, LastLineComesWholeAtTheSameLengthInEveryEncoding) {
    for (const char32_t ultima : {U'h', U'\u00F1', U'\u65E5', U'\U0001F600'}) {
        std::string letra;
        char* const fin = ponUtf8(letra.assign(kMaximoUtf8, '\0').data(), ultima);
        letra.resize(static_cast<size_t>(fin - letra.data()));
        for (size_t largo = kTamLectura - 4; largo <= kTamLectura + 1; ++largo) {
            const std::string linea = std::string(largo - letra.size(), 'h') + letra;
            std::vector<uint32_t> unidades16(largo - letra.size(), 'h');
            if (ultima > 0xFFFF) {
                unidades16.push_back(0xD800 + ((ultima - 0x10000) >> 10));
                unidades16.push_back(0xDC00 + ((ultima - 0x10000) & 0x3FF));
            } else {
                unidades16.push_back(ultima);
            }
            std::vector<uint32_t> unidades32(largo - letra.size(), 'h');
            unidades32.push_back(ultima);
            const std::string porque = std::to_string(largo) + " bytes, ending in " + letra;
            std::vector<size_t> piezas;
            ASSERT_EQ(leeTodo(linea, nullptr, &piezas), (Lineas{{linea, false}})) << porque;
            EXPECT_EQ(piezas.size() > 1, largo >= kTamLectura) << porque << ", UTF-8";
            const struct {
                const char* codificacion;
                std::string contenido;
            } otras[] = {
                {"UTF-16 LE", "\xFF\xFE" + enUnidades(unidades16, 2, false)},
                {"UTF-16 BE", "\xFE\xFF" + enUnidades(unidades16, 2, true)},
                {"UTF-32 LE", std::string("\xFF\xFE\0\0", 4) + enUnidades(unidades32, 4, false)},
            };
            for (const auto& otra : otras) {
                std::vector<size_t> suyas;
                EXPECT_EQ(leeTodo(otra.contenido, nullptr, &suyas), (Lineas{{linea, false}})) << porque;
                EXPECT_EQ(suyas.size() > 1, piezas.size() > 1) << porque << ", " << otra.codificacion;
            }
        }
    }
}

// leeLinea hands out the start of each line: what is left of a long one is
// dropped.
TEST(LeeLinea, DropsTheRestOfALongLine) {
    const std::string larga = "Export " + std::string(kTamLectura * 3, 'x');
    Entrada entrada;
    std::FILE* fichero = ficheroCon(larga + "\nnext\n");
    abreEntrada(entrada, fichero);
    Linea linea;
    ASSERT_TRUE(leeLinea(entrada, linea));
    EXPECT_EQ(linea.texto, std::string_view(larga).substr(0, linea.texto.size()));
    EXPECT_TRUE(linea.sigue);
    ASSERT_TRUE(leeLinea(entrada, linea));
    EXPECT_EQ(linea.texto, "next");
    EXPECT_FALSE(leeLinea(entrada, linea));
    std::fclose(fichero);
}

}  // namespace
