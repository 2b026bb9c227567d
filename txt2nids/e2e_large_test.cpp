// End-to-end tests: large listings and long lines, generated here as too
// large for fixtures: a million data lines, lines longer than the converter's
// buffers, letters cut at the ends of its pieces, and paths past MAX_PATH.

#include "e2e_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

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
        const Escena escena;
        escribeListadoDeDatos(escena.raiz + "/listado.txt", lineas[i]);
        const Resultado resultado = ejecuta(escena, {"../listado.txt"});
        EXPECT_EQ(resultado.estado, 0);
        const std::string nids = leeFichero(escena.trabajo + "/Grande.nids");
        ASSERT_EQ(nids.size(), 4U * static_cast<size_t>(lineas[i]));
        EXPECT_EQ(nids.substr(nids.size() - 4), registroDe(static_cast<unsigned>(lineas[i] - 1)))
            << "the last NID, little-endian";
        memoria[i] = resultado.memoriaKiB;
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
        const Escena escena;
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
                    listado.write(pieza.data(),
                                  static_cast<std::streamsize>(std::min(pieza.size(), kLargo - escritos)));
                }
                listado << linea.final << linea.salto;
            }
        }
        const Resultado resultado = ejecuta(escena, {"../listado.txt"});
        memoria[i] = resultado.memoriaKiB;
        EXPECT_EQ(resultado.estado, 0);
        EXPECT_EQ(resultado.errores, "");
        EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{"Largo.nids", std::string("\x4D\x3C\x2B\x1A\x01\0\0\0", 8)}}));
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
        const std::string linea =
            (std::string(digitos) + " sceFunction_abcdefghijklmnopqrstuvwxyz_0123456789").substr(0, largo);
        generado.listado += linea + (i % 3 == 0 ? "\r\n" : "\n");
        generado.consola += linea + "\n\n";
        if (largo < 10) {
            generado.consola += "L\xC3\xADnea de NID incompleta, se omite\n";
        } else {
            nids += registroDe(i);
        }
    }
    generado.consola += "\n";
    const Escena escena(generado.listado);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    const std::string consola = conFinDeLinea(generado.consola);
    EXPECT_TRUE(resultado.salida == consola) << dondeDifieren(resultado.salida, consola);
    EXPECT_EQ(resultado.estado, 1) << "the incomplete lines";
    EXPECT_EQ(resultado.errores, "");
    const std::string hechos = leeFichero(escena.trabajo + "/Largos.nids");
    EXPECT_TRUE(hechos == nids) << dondeDifieren(hechos, nids);
    EXPECT_EQ(entradasDe(escena.trabajo), std::vector<std::string>{"Largos.nids"});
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
            const Escena escena(listado);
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
        }
    }
}

// Letters of every UTF-8 length, one to four bytes: in lines of 1,500 letters
// that fill the converter's console buffer twice over, so that its pieces end
// in the middle of a letter, and in one line of 100,000 letters, longer than
// that buffer. Each letter must come out whole.
TEST(LongLines, LettersOfEveryUtf8LengthComeOutWhole) {
    const char* const letras[] = {
        "\xC3\x91",        "a", "n", "d", "\xC3\xBA", "_", "\xCE\xA9", "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E",
        "\xF0\x9F\x98\x80"};
    const std::string cabecera =
        "Export 1, Name \xC3\x91"
        "and\xC3\xBA_\xCE\xA9, x";
    std::string listado = cabecera + "\nx\n";
    std::string consola = cabecera +
                          "\n\nFichero a generar: \xC3\x91"
                          "and\xC3\xBA_\xCE\xA9.nids\n";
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
    const Escena escena(listado);
    const Resultado resultado = ejecuta(escena, {"../listado.txt"});
    EXPECT_EQ(resultado.salida, conFinDeLinea(consola));
    EXPECT_EQ(resultado.estado, 0);
    EXPECT_EQ(resultado.errores, "");
    EXPECT_EQ(ficherosDe(escena.trabajo), (Ficheros{{"\xC3\x91"
                                                     "and\xC3\xBA_\xCE\xA9.nids",
                                                     nids}}));
}

// Paths past MAX_PATH (260 characters): a working folder short of it, but
// long enough that it is passed once it is joined with the listing's path
// (reached through "..") or with an export name. Windows takes such paths
// only behind \\?\, which Wine does not ask for; there this shows that they
// are joined whole. (Wine, like Windows, starts no program in a working
// folder that is past the limit itself.)
TEST(Paths, PastMaxPath) {
    Escena escena;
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
}

}  // namespace
