// Unit tests of the buffered output: the echo of the lines read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "escritor.h"
#include "lector.h"

namespace {

// Short lines are echoed by a copy of fixed size, long ones by the general
// write. First a short line that stands at the very end of the first read, so
// that its copy reaches past the bytes read; then lines of every length around
// the limit, over and over, so that both buffers end at every kind of line.
TEST(Eco, ShowsEveryLineAcrossBufferEnds) {
    const std::string primera(kTamLectura - 20, 'x');
    std::string listado = primera + "\n0x1A2B3C4D\n";
    std::string esperado = primera + "\n\n0x1A2B3C4D\n\n";
    for (size_t i = 0; listado.size() < 3 * kTamLectura; ++i) {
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
    vuelca(consola);

    std::rewind(consola.destino);
    std::string mostrado(esperado.size() + 1, '\0');
    mostrado.resize(std::fread(mostrado.data(), 1, mostrado.size(), consola.destino));
    EXPECT_EQ(mostrado, esperado);
    std::fclose(consola.destino);
    std::fclose(entrada.fichero);
}

}  // namespace
