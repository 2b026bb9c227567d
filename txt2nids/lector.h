// Reading the listing line by line.
//
// The listing is read in binary, a buffer at a time, and split into lines
// here, so that a CR before an LF is dropped the same way on every platform.
// A line longer than the buffer is handed out in pieces, so that the memory
// is the same whatever the lines' lengths. Inline, since it runs for every
// line.
//
// The encoding is settled here too, once, at the start: a UTF-8 byte order
// mark is dropped, and a listing that starts with a UTF-16 one is turned into
// UTF-8 as it is read. Everything behind the reader sees UTF-8 only.
#ifndef TXT2NIDS_LECTOR_H
#define TXT2NIDS_LECTOR_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "neon.h"
#include "sse2.h"

// A read of 256 KiB costs no more time than one of 1 MiB, and keeps the
// memory small. It is also the size of a piece of a longer line.
constexpr size_t kTamLectura = size_t{1} << 18;
constexpr size_t kVentana = 64;   // bytes searched for line ends at once, a bit each of a mask
constexpr size_t kHolgura = kVentana;  // see Entrada
constexpr size_t kTamUtf16 = size_t{1} << 16;  // bytes of a UTF-16 listing read at once
constexpr size_t kMaximoUtf8 = 4;  // the bytes of the longest UTF-8 character

// A listing in UTF-16: the bytes read from it that are not UTF-8 yet.
struct Utf16 {
    bool granFinal = false;                   // big-endian
    std::unique_ptr<unsigned char[]> crudos;  // kTamUtf16 bytes; only for such a listing
    size_t inicio = 0;
    size_t fin = 0;
    bool agotado = false;  // the file has no more bytes
};

// The bytes read stand in datos, with kHolgura more behind them that a read
// never fills, so that a window, or a short line copied by a copy of fixed
// size (see eco), may reach past the bytes read.
//
// Line ends are found a window of kVentana bytes at a time: saltos marks, bit
// i for byte ventana + i, the LFs of the window that lie at or behind inicio
// and before fin and have not been handed out yet.
struct Entrada {
    std::FILE* fichero = nullptr;
    std::vector<char> datos = std::vector<char>(kTamLectura + kHolgura);
    size_t inicio = 0;       // first byte not yet handed out
    size_t fin = 0;          // end of the bytes read
    size_t ventana = 0;      // start of the window
    uint64_t saltos = 0;     // the LFs of the window not yet handed out
    bool agotada = false;    // the file has no more bytes
    bool alFinal = false;    // a read ended at the end of the input
    bool fallo = false;      // reading the file failed
    bool aMedias = false;    // the last piece handed out does not end its line
    Utf16 utf16;
};

// A line, or a piece of one that is longer than the buffer. A piece is handed
// out only when it fills the buffer, so the first piece of such a line holds
// far more than the first ten characters that anyone looks at.
struct Linea {
    std::string_view texto;  // without its line break; valid until the next read;
                             // kHolgura bytes from its start may be read
    bool conSalto = false;
    bool sigue = false;      // the line goes on in the next piece
};

// The LFs among the kVentana bytes at ventana, bit i for byte i: with SSE2
// (sse2.h), NEON (neon.h), or else byte by byte.
#if !defined(TXT2NIDS_SSE2) && !defined(TXT2NIDS_NEON)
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

// ---------------------------------------------------------------------------
// The encoding.

// Looks at the first bytes of the listing just opened for a byte order mark.
// Bytes that are none stay in the buffer as the start of the text.
inline void abreEntrada(Entrada& entrada, std::FILE* fichero) {
    entrada.fichero = fichero;
    auto* const bytes = reinterpret_cast<unsigned char*>(entrada.datos.data());
    const size_t leidos = std::fread(bytes, 1, 3, fichero);
    const bool agotada = leidos < 3;
    entrada.fallo = agotada && std::ferror(fichero) != 0;
    if (leidos >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        Utf16& utf16 = entrada.utf16;
        utf16.granFinal = bytes[0] == 0xFE;
        utf16.crudos = std::make_unique<unsigned char[]>(kTamUtf16);
        utf16.fin = leidos - 2;
        utf16.crudos[0] = bytes[2];
        utf16.agotado = agotada;
        return;
    }
    const bool marcaUtf8 = leidos == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    entrada.fin = marcaUtf8 ? 0 : leidos;
    entrada.agotada = agotada && !entrada.fallo;
    abreVentana(entrada, 0);
}

// Appends the character codigo in UTF-8 at destino; returns its end.
inline char* ponUtf8(char* destino, uint32_t codigo) {
    auto* d = reinterpret_cast<unsigned char*>(destino);
    if (codigo < 0x80) {
        *d++ = static_cast<unsigned char>(codigo);
    } else if (codigo < 0x800) {
        *d++ = static_cast<unsigned char>(0xC0 | codigo >> 6);
        *d++ = static_cast<unsigned char>(0x80 | (codigo & 0x3F));
    } else if (codigo < 0x10000) {
        *d++ = static_cast<unsigned char>(0xE0 | codigo >> 12);
        *d++ = static_cast<unsigned char>(0x80 | ((codigo >> 6) & 0x3F));
        *d++ = static_cast<unsigned char>(0x80 | (codigo & 0x3F));
    } else {
        *d++ = static_cast<unsigned char>(0xF0 | codigo >> 18);
        *d++ = static_cast<unsigned char>(0x80 | ((codigo >> 12) & 0x3F));
        *d++ = static_cast<unsigned char>(0x80 | ((codigo >> 6) & 0x3F));
        *d++ = static_cast<unsigned char>(0x80 | (codigo & 0x3F));
    }
    return reinterpret_cast<char*>(d);
}

constexpr uint32_t kSustituto = 0xFFFD;  // for what is no character

// Moves the UTF-16 bytes not yet turned to the front and reads behind them.
inline void leeUtf16(Entrada& entrada) {
    Utf16& utf16 = entrada.utf16;
    const size_t pendientes = utf16.fin - utf16.inicio;
    std::memmove(utf16.crudos.get(), utf16.crudos.get() + utf16.inicio, pendientes);
    utf16.inicio = 0;
    const size_t pedidos = kTamUtf16 - pendientes;
    const size_t leidos = std::fread(utf16.crudos.get() + pendientes, 1, pedidos, entrada.fichero);
    utf16.fin = pendientes + leidos;
    if (leidos < pedidos) {
        if (std::ferror(entrada.fichero)) {
            entrada.fallo = true;
        } else {
            utf16.agotado = true;
        }
    }
}

// Turns the UTF-16 listing into UTF-8 at destino, up to pedidos bytes less
// the room of one character; returns how many. A surrogate without its other
// half, and an odd last byte, each give U+FFFD.
inline size_t transcodifica(Entrada& entrada, char* destino, size_t pedidos) {
    Utf16& utf16 = entrada.utf16;
    char* d = destino;
    const char* const ultimo = destino + pedidos - kMaximoUtf8;  // a character fits up to here
    while (d <= ultimo && !entrada.fallo) {
        const size_t quedan = utf16.fin - utf16.inicio;
        if (quedan < 4 && !utf16.agotado) {  // perhaps half of a pair: read more first
            leeUtf16(entrada);
            continue;
        }
        if (quedan < 2) {
            if (quedan == 1) d = ponUtf8(d, kSustituto);
            utf16.inicio = utf16.fin;
            entrada.agotada = true;
            break;
        }
        const unsigned char* p = utf16.crudos.get() + utf16.inicio;
        const auto unidad = [&](size_t i) {
            return utf16.granFinal ? uint32_t{p[i]} << 8 | p[i + 1] : uint32_t{p[i + 1]} << 8 | p[i];
        };
        uint32_t codigo = unidad(0);
        utf16.inicio += 2;
        if (codigo >= 0xD800 && codigo < 0xE000) {
            const uint32_t bajo = quedan >= 4 ? unidad(2) : 0;
            if (codigo < 0xDC00 && bajo >= 0xDC00 && bajo < 0xE000) {
                codigo = 0x10000 + ((codigo - 0xD800) << 10) + (bajo - 0xDC00);
                utf16.inicio += 2;
            } else {
                codigo = kSustituto;
            }
        }
        d = ponUtf8(d, codigo);
    }
    return static_cast<size_t>(d - destino);
}

// Reads up to pedidos bytes of text at destino, as UTF-8; returns how many.
inline size_t leeTexto(Entrada& entrada, char* destino, size_t pedidos) {
    if (entrada.utf16.crudos) return transcodifica(entrada, destino, pedidos);
    const size_t leidos = std::fread(destino, 1, pedidos, entrada.fichero);
    if (leidos < pedidos) {
        if (std::ferror(entrada.fichero)) {
            entrada.fallo = true;
        } else {
            entrada.agotada = true;
        }
    }
    return leidos;
}

// ---------------------------------------------------------------------------
// Lines.

// Hands out the line that ends at the first LF marked in the window.
inline void entregaLinea(Entrada& entrada, Linea& linea) {
    const char* principio = entrada.datos.data() + entrada.inicio;
    const size_t salto = entrada.ventana + primerSalto(entrada.saltos);
    entrada.saltos &= entrada.saltos - 1;
    size_t largo = salto - entrada.inicio;
    entrada.inicio = salto + 1;
    if (largo > 0 && principio[largo - 1] == '\r') --largo;
    linea = {std::string_view(principio, largo), true, false};
    entrada.aMedias = false;
}

// Hands out the whole buffer, which holds no LF, as a piece of a longer line.
// A CR at its end stays for the next piece, where an LF may follow it.
inline void entregaPieza(Entrada& entrada, Linea& linea) {
    size_t largo = entrada.fin - entrada.inicio;
    if (entrada.datos[entrada.fin - 1] == '\r') --largo;
    linea = {std::string_view(entrada.datos.data() + entrada.inicio, largo), false, true};
    entrada.inicio += largo;
    entrada.aMedias = true;
    abreVentana(entrada, entrada.inicio);
}

// Moves the bytes not yet handed out to the front and reads behind them.
inline void rellena(Entrada& entrada) {
    const size_t pendientes = entrada.fin - entrada.inicio;
    std::memmove(entrada.datos.data(), entrada.datos.data() + entrada.inicio, pendientes);
    entrada.inicio = 0;
    entrada.fin = pendientes + leeTexto(entrada, entrada.datos.data() + pendientes, kTamLectura - pendientes);
}

// Hands out the next line, or piece, when the bytes behind inicio hold no
// LF, reading more of the listing as needed. Returns false when the read
// found no characters (the line is then left as it was) or reading failed. A
// last line without a line break is handed out, and puts the input at its
// end; so is an empty one behind a piece that did not end its line.
inline bool leePiezaRellenando(Entrada& entrada, Linea& linea) {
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
        if (!entrada.agotada && kTamLectura - entrada.fin < kMaximoUtf8) {  // full
            entregaPieza(entrada, linea);
            return true;
        }
    }
    if (entrada.fallo) return false;
    entrada.alFinal = true;
    if (entrada.inicio == entrada.fin && !entrada.aMedias) return false;
    linea = {std::string_view(entrada.datos.data() + entrada.inicio, entrada.fin - entrada.inicio), false, false};
    entrada.inicio = entrada.fin;
    entrada.aMedias = false;
    abreVentana(entrada, entrada.inicio);
    return true;
}

// Hands out the next piece of the line (the whole line when it fits), as
// leePiezaRellenando; the common case, a line that ends in the bytes already
// read, is taken here.
inline bool leePieza(Entrada& entrada, Linea& linea) {
    while (entrada.saltos == 0) {
        if (entrada.ventana + kVentana >= entrada.fin) return leePiezaRellenando(entrada, linea);
        abreVentana(entrada, entrada.ventana + kVentana);
    }
    entregaLinea(entrada, linea);
    return true;
}

// Hands out the start of the next line, as leePieza: what is left of the
// last line handed out in pieces is read and dropped.
inline bool leeLinea(Entrada& entrada, Linea& linea) {
    while (entrada.aMedias) {
        if (!leePieza(entrada, linea)) return false;
    }
    return leePieza(entrada, linea);
}

#endif
