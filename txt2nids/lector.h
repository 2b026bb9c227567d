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
// it is read. Everything behind the reader sees UTF-8 only.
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

// A read of 256 KiB costs no more time than one of 1 MiB, and keeps the
// memory small. It is also the size of a piece of a longer line.
constexpr size_t kTamLectura = size_t{1} << 18;
constexpr size_t kVentana = 64;   // bytes searched for line ends at once, a bit each of a mask
constexpr size_t kHolgura = kVentana;  // see Entrada
constexpr size_t kTamCrudos = size_t{1} << 16;  // bytes of a UTF-16 or UTF-32 listing read at once
constexpr size_t kMuestra = 4096;  // the bytes at the start that settle the encoding
constexpr size_t kMaximoUtf8 = 4;  // the bytes of the longest UTF-8 character

// A listing in UTF-16 or UTF-32: the bytes read from it that are not UTF-8
// yet.
struct Crudos {
    unsigned ancho = 0;                      // bytes of a code unit, 2 or 4; 0 for UTF-8
    bool granFinal = false;                  // big-endian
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
    size_t inicio = 0;       // first byte not yet handed out
    size_t fin = 0;          // end of the bytes read
    size_t ventana = 0;      // start of the window
    uint64_t saltos = 0;     // the LFs of the window not yet handed out
    bool agotada = false;    // the file has no more bytes
    bool alFinal = false;    // a read ended at the end of the input
    bool fallo = false;      // reading the file failed
    bool aMedias = false;    // the last piece handed out does not end its line
    Crudos crudos;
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
inline bool pareceUtf16(const unsigned char* bytes, size_t leidos, bool granFinal) {
    const size_t alto = granFinal ? 0 : 1;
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
        crudos = {4, bytes[0] == 0, nullptr};
        marca = 4;
    } else if (empieza({0xFF, 0xFE}) || empieza({0xFE, 0xFF})) {
        crudos = {2, bytes[0] == 0xFE, nullptr};
        marca = 2;
    } else if (pareceUtf16(bytes, leidos, false) || pareceUtf16(bytes, leidos, true)) {
        crudos = {2, bytes[0] == 0, nullptr};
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

// The bytes of the character codigo in UTF-8.
inline size_t largoUtf8(uint32_t codigo) {
    return codigo < 0x80 ? 1 : codigo < 0x800 ? 2 : codigo < 0x10000 ? 3 : 4;
}

// Whether the character codigo fits in the libre bytes left.
inline bool cabe(uint32_t codigo, size_t libre) {
    return libre >= kMaximoUtf8 || largoUtf8(codigo) <= libre;
}

// What a step of the transcoder took and gave.
struct Tramo {
    size_t leidos = 0;    // bytes of UTF-16 or UTF-32
    size_t escritos = 0;  // bytes of UTF-8
    bool lleno = false;   // it stopped at a character that did not fit
};

inline uint32_t unidad16(const unsigned char* p, bool granFinal) {
    return granFinal ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// Turns the tam bytes of UTF-16 at origen into UTF-8 at destino, which has
// room for sitio bytes, a character at a time while the next one fits, so
// that the room is filled as far as a read of UTF-8 would fill it. A
// surrogate without its other half, and an odd last byte, each give U+FFFD.
// Unless final, the bytes at origen are not the listing's last: a last high
// surrogate, and an odd last byte, are then left for the next step, with the
// bytes that follow them. The plain loop, that every build has.
inline Tramo utf16AUtf8Sencillo(const unsigned char* origen, size_t tam, bool granFinal, bool final, char* destino,
                                size_t sitio) {
    size_t i = 0;
    char* d = destino;
    bool lleno = false;
    while (tam - i >= 2) {
        uint32_t codigo = unidad16(origen + i, granFinal);
        size_t usados = 2;
        if ((codigo & 0xF800) == 0xD800) {
            if (tam - i < 4 && !final) break;  // perhaps half of a pair
            const uint32_t bajo = tam - i >= 4 ? unidad16(origen + i + 2, granFinal) : 0;
            if (codigo < 0xDC00 && (bajo & 0xFC00) == 0xDC00) {
                codigo = 0x10000 + ((codigo - 0xD800) << 10) + (bajo - 0xDC00);
                usados = 4;
            } else {
                codigo = kSustituto;
            }
        }
        if (!cabe(codigo, sitio - static_cast<size_t>(d - destino))) {
            lleno = true;
            break;
        }
        d = ponUtf8(d, codigo);
        i += usados;
    }
    if (!lleno && final && tam - i == 1) {
        lleno = !cabe(kSustituto, sitio - static_cast<size_t>(d - destino));
        if (!lleno) {
            d = ponUtf8(d, kSustituto);
            ++i;
        }
    }
    return {i, static_cast<size_t>(d - destino), lleno};
}

// As utf16AUtf8Sencillo for UTF-32: a code point past U+10FFFF or of a
// surrogate, and a last partial unit, each give U+FFFD.
inline Tramo utf32AUtf8Sencillo(const unsigned char* origen, size_t tam, bool granFinal, bool final, char* destino,
                                size_t sitio) {
    size_t i = 0;
    char* d = destino;
    bool lleno = false;
    while (tam - i >= 4) {
        const unsigned char* p = origen + i;
        uint32_t codigo = granFinal ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                                    : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        if (codigo > 0x10FFFF || (codigo & 0xFFFFF800) == 0xD800) codigo = kSustituto;
        if (!cabe(codigo, sitio - static_cast<size_t>(d - destino))) {
            lleno = true;
            break;
        }
        d = ponUtf8(d, codigo);
        i += 4;
    }
    if (!lleno && final && tam - i > 0 && tam - i < 4) {
        lleno = !cabe(kSustituto, sitio - static_cast<size_t>(d - destino));
        if (!lleno) {
            d = ponUtf8(d, kSustituto);
            i = tam;
        }
    }
    return {i, static_cast<size_t>(d - destino), lleno};
}

// The plain loop for units of ancho bytes, 2 for UTF-16 and 4 for UTF-32.
inline Tramo aUtf8Sencillo(unsigned ancho, bool granFinal, const unsigned char* origen, size_t tam, bool final,
                           char* destino, size_t sitio) {
    return ancho == 2 ? utf16AUtf8Sencillo(origen, tam, granFinal, final, destino, sitio)
                      : utf32AUtf8Sencillo(origen, tam, granFinal, final, destino, sitio);
}

#ifdef TXT2NIDS_OCHO_UNIDADES
// Writes at destino the eight characters that a step of eight units below
// U+10000 gave: four bytes at utf8 for each, of which the lowest bytes of
// longitudes say how many count. Four bytes are written for each, so three
// past the last may be overwritten. Returns the end of what counts.
inline char* ponOchoCaracteres(const unsigned char* utf8, uint64_t longitudes, char* destino) {
    for (size_t i = 0; i < 8; ++i) {
        std::memcpy(destino, utf8 + 4 * i, 4);
        destino += longitudes >> (8 * i) & 0xFF;
    }
    return destino;
}
#endif

// The transcoder: the same result as the plain loop for every input, in the
// bytes it reports written; the room behind them may have been written too.
// Where the build has steps of eight units at once, runs of eight ASCII
// units go through one, eight other units below U+10000 and none a
// surrogate through the other, and everything else through the plain loop,
// eight units at a time. A step is taken only where the plain loop would
// have room for all eight characters, so both stop at the same byte.
template <unsigned kAncho, bool granFinal>  // a constant, so that each loop has one byte order
Tramo aUtf8(const unsigned char* origen, size_t tam, bool final, char* destino, size_t sitio) {
    size_t leidos = 0;
    size_t escritos = 0;
#ifdef TXT2NIDS_OCHO_UNIDADES
    constexpr size_t bytesOcho = size_t{8} * kAncho;
    const auto ascii = [](const unsigned char* p, char* d) {
        if constexpr (kAncho == 2) return ochoAsciiUtf16(p, granFinal, d);
        return ochoAsciiUtf32(p, granFinal, d);
    };
    const auto basicos = [](const unsigned char* p, unsigned char* utf8) {
        if constexpr (kAncho == 2) return ochoBasicosUtf16(p, granFinal, utf8);
        return ochoBasicosUtf32(p, granFinal, utf8);
    };
    // A step writes at most 24 bytes that count, but four for each
    // character: the last four from the 22nd byte on at most. So each step
    // needs 25 bytes of room, where the plain loop has room for all eight.
    constexpr size_t maximoPaso = size_t{8} * 3;
    constexpr size_t sitioPaso = size_t{7} * 3 + kMaximoUtf8;
    alignas(16) unsigned char utf8[32];
    for (;;) {
        const size_t libre = sitio - escritos;
        const size_t porSitio = libre >= sitioPaso ? (libre - sitioPaso) / maximoPaso + 1 : 0;
        const size_t pasos = std::min((tam - leidos) / bytesOcho, porSitio);
        if (pasos == 0) break;
        const unsigned char* p = origen + leidos;
        char* d = destino + escritos;
        const unsigned char* const fin = p + pasos * bytesOcho;
        for (;;) {
            while (p != fin && ascii(p, d)) {
                p += bytesOcho;
                d += 8;
            }
            if (p == fin) break;
            const uint64_t longitudes = basicos(p, utf8);
            if (longitudes == 0) break;
            d = ponOchoCaracteres(utf8, longitudes, d);
            p += bytesOcho;
        }
        leidos = static_cast<size_t>(p - origen);
        escritos = static_cast<size_t>(d - destino);
        if (p == fin) continue;
        const Tramo paso = aUtf8Sencillo(kAncho, granFinal, p, bytesOcho, false, d, sitio - escritos);
        leidos += paso.leidos;
        escritos += paso.escritos;
    }
#endif
    const Tramo resto =
        aUtf8Sencillo(kAncho, granFinal, origen + leidos, tam - leidos, final, destino + escritos, sitio - escritos);
    return {leidos + resto.leidos, escritos + resto.escritos, resto.lleno};
}

// The transcoder for units of ancho bytes (2 or 4) in the byte order given.
inline Tramo aUtf8(unsigned ancho, bool granFinal, const unsigned char* origen, size_t tam, bool final, char* destino,
                   size_t sitio) {
    if (ancho == 2) {
        return granFinal ? aUtf8<2, true>(origen, tam, final, destino, sitio)
                         : aUtf8<2, false>(origen, tam, final, destino, sitio);
    }
    return granFinal ? aUtf8<4, true>(origen, tam, final, destino, sitio)
                     : aUtf8<4, false>(origen, tam, final, destino, sitio);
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
        const Tramo paso =
            aUtf8(crudos.ancho, crudos.granFinal, origen, tam, crudos.agotado, destino + escritos, pedidos - escritos);
        crudos.inicio += paso.leidos;
        escritos += paso.escritos;
        if (paso.lleno || escritos == pedidos) break;  // full
        if (crudos.agotado) {  // and every byte turned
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
