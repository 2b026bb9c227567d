// Buffered output, for the console and for the .nids file of the block, and
// the echo of the lines read.
#ifndef TXT2NIDS_ESCRITOR_H
#define TXT2NIDS_ESCRITOR_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "lector.h"
#include "sistema.h"

constexpr size_t kTamEscritura = size_t{1} << 16;
constexpr size_t kCopiaEco = 48;  // see eco
static_assert(kCopiaEco <= kHolgura, "the echo's copy of a short line stays in the reader's buffer");

struct Escritor {
    std::FILE* destino = nullptr;
    std::unique_ptr<char[]> datos = std::make_unique<char[]>(kTamEscritura);
    size_t usados = 0;
    bool fallo = false;  // a write failed; what follows is dropped
};

inline void vuelca(Escritor& escritor) {
    if (escritor.usados > 0 && !escritor.fallo &&
        !escribeEnFlujo(escritor.destino, {escritor.datos.get(), escritor.usados})) {
        escritor.fallo = true;
    }
    escritor.usados = 0;
}

// Room for largo more bytes (at most kTamEscritura) at the end of the buffer.
inline char* reserva(Escritor& escritor, size_t largo) {
    if (escritor.usados + largo > kTamEscritura) vuelca(escritor);
    return escritor.datos.get() + escritor.usados;
}

inline void escribe(Escritor& escritor, std::string_view texto) {
    if (texto.size() > kTamEscritura) {
        // A line longer than the buffer goes out in one piece.
        vuelca(escritor);
        if (!escritor.fallo && !escribeEnFlujo(escritor.destino, texto)) escritor.fallo = true;
        return;
    }
    std::memcpy(reserva(escritor, texto.size()), texto.data(), texto.size());
    escritor.usados += texto.size();
}

// The line as read, with its own line break, then the one of "%s\n". A line
// read in pieces is echoed a piece at a time, and only its last piece gets
// the breaks.
inline void eco(Escritor& consola, const Linea& linea) {
    const size_t largo = linea.texto.size();
    if (largo + 2 > kCopiaEco) {
        escribe(consola, linea.texto);
        if (!linea.sigue) escribe(consola, linea.conSalto ? std::string_view("\n\n", 2) : std::string_view("\n", 1));
        return;
    }
    // A short line is copied by a copy of fixed size, a few moves instead of
    // a call; what it copies behind the line is overwritten by what follows.
    char* destino = reserva(consola, kCopiaEco);
    std::memcpy(destino, linea.texto.data(), kCopiaEco);
    destino[largo] = '\n';
    destino[largo + 1] = '\n';
    consola.usados += largo + (linea.conSalto ? 2 : 1);
}

#endif
