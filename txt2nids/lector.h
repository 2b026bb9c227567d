// Reading the listing line by line.
//
// The listing is read in binary, a buffer at a time, and split into lines
// here, so that a CR before an LF is dropped the same way on every platform.
// A line longer than the buffer is handed out in pieces, so that the memory
// is the same whatever the lines' lengths. Inline, since it runs for every
// line.
//
// The encoding is settled here too, once, at the start: a UTF-8 byte order
// mark is dropped, and a listing in UTF-16 or UTF-32 is turned into UTF-8 as
// it is read, a buffer at a time, by the transcoder (transcodificador.h).
// Everything behind the reader sees UTF-8 only.
#ifndef TXT2NIDS_LECTOR_H
#define TXT2NIDS_LECTOR_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "simd/pasos.h"
#include "transcodificador.h"

// A read of 256 KiB costs no more time than one of 1 MiB, and keeps the
// memory small. It is also the size of a piece of a longer line.
constexpr size_t kTamLectura = size_t{1} << 18;
constexpr size_t kVentana = 64;                 // bytes searched for line ends at once, a bit each of a mask
constexpr size_t kHolgura = kVentana;           // see Entrada
constexpr size_t kTamCrudos = size_t{1} << 16;  // bytes of a UTF-16 or UTF-32 listing read at once
constexpr size_t kMuestra = 4096;               // the bytes at the start that settle the encoding

// A listing in UTF-16 or UTF-32: the bytes read from it that are not UTF-8
// yet.
struct Crudos {
    unsigned ancho = 0;  // bytes of a code unit, 2 or 4; 0 for UTF-8
    Orden orden = Orden::pequenoFinal;
    std::unique_ptr<unsigned char[]> bytes;  // kTamCrudos of them; only for such a listing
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
    size_t inicio = 0;     // first byte not yet handed out
    size_t fin = 0;        // end of the bytes read
    size_t ventana = 0;    // start of the window
    uint64_t saltos = 0;   // the LFs of the window not yet handed out
    bool agotada = false;  // the file has no more bytes
    bool alFinal = false;  // a read ended at the end of the input
    bool fallo = false;    // reading the file failed
    bool aMedias = false;  // the last piece handed out does not end its line
    Crudos crudos;
};

// A line, or a piece of one that is longer than the buffer. A piece is handed
// out only when it fills the buffer, so the first piece of such a line holds
// far more than the first ten characters that anyone looks at.
struct Linea {
    std::string_view texto;  // without its line break; valid until the next read;
                             // kHolgura bytes from its start may be read
    bool conSalto = false;
    bool sigue = false;  // the line goes on in the next piece
};

// The position of the first line end marked in saltos, which is not 0.
inline size_t primerSalto(uint64_t saltos) { return static_cast<size_t>(__builtin_ctzll(saltos)); }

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

// Looks at the first bytes of the listing just opened for its encoding: a
// byte order mark of UTF-8, UTF-32 or UTF-16, in that order of trust (a
// UTF-32 LE mark starts with the UTF-16 LE one), or else UTF-16 without a
// mark, known by its NULs (pareceUtf16). Anything else is read as bytes. The
// bytes that are no mark stay as the start of the text.
//
// A listing's own lines, its headers and data lines, are ASCII, whose units
// in UTF-16 have a NUL high byte: so in the first kMuestra bytes of one
// without a mark, more than half of the units have a NUL high byte, whatever
// its comments hold (a letter past U+00FF, and some even have a NUL low
// byte). No unit is all NUL, as in nearly every binary file; and a text in
// UTF-8 with a few stray NULs has them in few of its units.
inline bool pareceUtf16(const unsigned char* bytes, size_t leidos, Orden orden) {
    const size_t alto = orden == Orden::granFinal ? 0 : 1;
    size_t unidades = 0;
    size_t conAltoNulo = 0;
    for (size_t i = 0; i + 1 < leidos; i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0) return false;
        ++unidades;
        if (bytes[i + alto] == 0) ++conAltoNulo;
    }
    return 2 * conAltoNulo > unidades;
}

inline void abreEntrada(Entrada& entrada, std::FILE* fichero) {
    entrada.fichero = fichero;
    auto* const bytes = reinterpret_cast<unsigned char*>(entrada.datos.data());
    const size_t leidos = std::fread(bytes, 1, kMuestra, fichero);
    const bool agotada = leidos < kMuestra;
    entrada.fallo = agotada && std::ferror(fichero) != 0;
    const auto empieza = [&](std::initializer_list<unsigned char> marca) {
        return leidos >= marca.size() && std::equal(marca.begin(), marca.end(), bytes);
    };
    Crudos& crudos = entrada.crudos;
    size_t marca = 0;
    if (empieza({0xEF, 0xBB, 0xBF})) {
        marca = 3;
    } else if (empieza({0xFF, 0xFE, 0, 0}) || empieza({0, 0, 0xFE, 0xFF})) {
        crudos = {4, bytes[0] == 0 ? Orden::granFinal : Orden::pequenoFinal, nullptr};
        marca = 4;
    } else if (empieza({0xFF, 0xFE}) || empieza({0xFE, 0xFF})) {
        crudos = {2, bytes[0] == 0xFE ? Orden::granFinal : Orden::pequenoFinal, nullptr};
        marca = 2;
    } else if (pareceUtf16(bytes, leidos, Orden::pequenoFinal) || pareceUtf16(bytes, leidos, Orden::granFinal)) {
        crudos = {2, bytes[0] == 0 ? Orden::granFinal : Orden::pequenoFinal, nullptr};
    }
    if (crudos.ancho != 0) {
        crudos.bytes = std::make_unique<unsigned char[]>(kTamCrudos);
        std::memcpy(crudos.bytes.get(), bytes + marca, leidos - marca);
        crudos.fin = leidos - marca;
        crudos.agotado = agotada;
        return;
    }
    std::memmove(bytes, bytes + marca, leidos - marca);
    entrada.fin = leidos - marca;
    entrada.agotada = agotada && !entrada.fallo;
    abreVentana(entrada, 0);
}

// Moves the bytes not yet turned to the front and reads behind them.
inline void leeCrudos(Entrada& entrada) {
    Crudos& crudos = entrada.crudos;
    const size_t pendientes = crudos.fin - crudos.inicio;
    std::memmove(crudos.bytes.get(), crudos.bytes.get() + crudos.inicio, pendientes);
    crudos.inicio = 0;
    const size_t pedidos = kTamCrudos - pendientes;
    const size_t leidos = std::fread(crudos.bytes.get() + pendientes, 1, pedidos, entrada.fichero);
    crudos.fin = pendientes + leidos;
    if (leidos < pedidos) {
        if (std::ferror(entrada.fichero)) {
            entrada.fallo = true;
        } else {
            crudos.agotado = true;
        }
    }
}

// Turns the listing in UTF-16 or UTF-32 into UTF-8 at destino, up to
// pedidos bytes or the character that does not fit in them; returns how
// many. As a read of UTF-8, it finds the end of the listing only when there
// is room left behind the listing's last character.
inline size_t transcodifica(Entrada& entrada, char* destino, size_t pedidos) {
    Crudos& crudos = entrada.crudos;
    size_t escritos = 0;
    while (!entrada.fallo) {
        const unsigned char* origen = crudos.bytes.get() + crudos.inicio;
        const size_t tam = crudos.fin - crudos.inicio;
        const Fin fin = crudos.agotado ? Fin::alFinal : Fin::siguen;
        const Tramo paso = aUtf8(crudos.ancho, crudos.orden, origen, tam, fin, destino + escritos, pedidos - escritos);
        crudos.inicio += paso.leidos;
        escritos += paso.escritos;
        if (paso.lleno || escritos == pedidos) break;  // full
        if (crudos.agotado) {                          // and every byte turned
            entrada.agotada = true;
            break;
        }
        leeCrudos(entrada);
    }
    return escritos;
}

// Reads up to pedidos bytes of text at destino, as UTF-8; returns how many.
inline size_t leeTexto(Entrada& entrada, char* destino, size_t pedidos) {
    if (entrada.crudos.ancho != 0) return transcodifica(entrada, destino, pedidos);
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
