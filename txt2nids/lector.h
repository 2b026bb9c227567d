// Reading the listing line by line.
//
// The listing is read in binary, in large blocks, and split into lines here,
// so that a CR before an LF is dropped the same way on every platform and a
// line may be of any length. Inline, since it runs for every line.
#ifndef TXT2NIDS_LECTOR_H
#define TXT2NIDS_LECTOR_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "sse2.h"

// A read of 256 KiB costs no more time than one of 1 MiB, and keeps the
// memory small; a longer line grows the buffer.
constexpr size_t kTamLectura = size_t{1} << 18;
constexpr size_t kVentana = 64;   // bytes searched for line ends at once
constexpr size_t kHolgura = kVentana;  // see Entrada

// The bytes read stand in datos, with kHolgura more behind them that a read
// never fills, so that a window, or a short line copied by a copy of fixed
// size (see eco), may reach past the bytes read.
//
// Line ends are found a window of kVentana bytes at a time: saltos marks, bit
// i for byte ventana + i, the LFs of the window that lie at or behind inicio
// and before fin and have not been handed out yet.
struct Entrada {
    std::FILE* fichero = nullptr;
    std::vector<char> datos = std::vector<char>(kTamLectura + kHolgura);  // grows only for a longer line
    size_t inicio = 0;       // first byte not yet handed out
    size_t fin = 0;          // end of the bytes read
    size_t ventana = 0;      // start of the window
    uint64_t saltos = 0;     // the LFs of the window not yet handed out
    bool agotada = false;    // the file has no more bytes
    bool alFinal = false;    // a read ended at the end of the input
    bool fallo = false;      // reading the file failed
};

struct Linea {
    std::string_view texto;  // without its line break; valid until the next read;
                             // kHolgura bytes from its start may be read
    bool conSalto = false;
};

// The LFs among the kVentana bytes at ventana, bit i for byte i.
#ifdef TXT2NIDS_SSE2
// Sixteen bytes compared at once, and the line ends then taken from the mask
// one by one, cost less than a search that starts anew for every short line.
inline uint64_t buscaSaltos(const char* ventana) {
    const __m128i salto = _mm_set1_epi8('\n');
    uint64_t saltos = 0;
    for (size_t i = 0; i < kVentana; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ventana + i));
        const auto marcas = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, salto)));
        saltos |= uint64_t{marcas} << i;
    }
    return saltos;
}
#else
inline uint64_t buscaSaltos(const char* ventana) {
    uint64_t saltos = 0;
    for (size_t i = 0; i < kVentana; ++i) saltos |= uint64_t{ventana[i] == '\n'} << i;
    return saltos;
}
#endif

// The position of the first line end marked in saltos, which is not 0.
inline size_t primerSalto(uint64_t saltos) {
    return static_cast<size_t>(__builtin_ctzll(saltos));
}

// Makes the window start at desde, which is at most fin; the bytes at and
// behind fin are not looked at.
inline void abreVentana(Entrada& entrada, size_t desde) {
    entrada.ventana = desde;
    entrada.saltos = buscaSaltos(entrada.datos.data() + desde);
    const size_t leidos = entrada.fin - desde;
    if (leidos < kVentana) entrada.saltos &= (uint64_t{1} << leidos) - 1;
}

// Hands out the line that ends at the first LF marked in the window.
inline void entregaLinea(Entrada& entrada, Linea& linea) {
    const char* principio = entrada.datos.data() + entrada.inicio;
    const size_t salto = entrada.ventana + primerSalto(entrada.saltos);
    entrada.saltos &= entrada.saltos - 1;
    size_t largo = salto - entrada.inicio;
    entrada.inicio = salto + 1;
    if (largo > 0 && principio[largo - 1] == '\r') --largo;
    linea = {std::string_view(principio, largo), true};
}

// Moves the bytes not yet handed out to the front and reads behind them; a
// line that fills the whole buffer doubles it.
inline void rellena(Entrada& entrada) {
    const size_t pendientes = entrada.fin - entrada.inicio;
    std::memmove(entrada.datos.data(), entrada.datos.data() + entrada.inicio, pendientes);
    entrada.inicio = 0;
    entrada.fin = pendientes;
    const size_t capacidad = entrada.datos.size() - kHolgura;
    if (entrada.fin == capacidad) entrada.datos.resize(capacidad * 2 + kHolgura);
    const size_t pedidos = entrada.datos.size() - kHolgura - entrada.fin;
    const size_t leidos = std::fread(entrada.datos.data() + entrada.fin, 1, pedidos, entrada.fichero);
    entrada.fin += leidos;
    if (leidos < pedidos) {
        if (std::ferror(entrada.fichero)) {
            entrada.fallo = true;
        } else {
            entrada.agotada = true;
        }
    }
}

// Hands out the next line when the bytes behind inicio hold no LF, reading
// more of the listing as needed. Returns false when the read found no
// characters (the line is then left as it was) or reading failed. A last line
// without a line break is handed out, and puts the input at its end.
inline bool leeLineaRellenando(Entrada& entrada, Linea& linea) {
    while (!entrada.agotada && !entrada.fallo) {
        const size_t buscados = entrada.fin - entrada.inicio;  // known to hold no LF
        rellena(entrada);
        abreVentana(entrada, buscados);
        while (entrada.saltos == 0 && entrada.ventana + kVentana < entrada.fin) {
            abreVentana(entrada, entrada.ventana + kVentana);
        }
        if (entrada.saltos != 0) {
            entregaLinea(entrada, linea);
            return true;
        }
    }
    if (entrada.fallo) return false;
    entrada.alFinal = true;
    if (entrada.inicio == entrada.fin) return false;
    linea = {std::string_view(entrada.datos.data() + entrada.inicio, entrada.fin - entrada.inicio), false};
    entrada.inicio = entrada.fin;
    abreVentana(entrada, entrada.inicio);
    return true;
}

// Hands out the next line, as leeLineaRellenando; the common case, a line
// that ends in the bytes already read, is taken here.
inline bool leeLinea(Entrada& entrada, Linea& linea) {
    while (entrada.saltos == 0) {
        if (entrada.ventana + kVentana >= entrada.fin) return leeLineaRellenando(entrada, linea);
        abreVentana(entrada, entrada.ventana + kVentana);
    }
    entregaLinea(entrada, linea);
    return true;
}

#endif
