// The transcoder: UTF-16 and UTF-32 turned into UTF-8, a buffer at a time,
// for the reader (lector.h) of a listing in either. Only such listings come
// here; the reader of a plain one never calls it.
#ifndef TXT2NIDS_TRANSCODIFICADOR_H
#define TXT2NIDS_TRANSCODIFICADOR_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "simd/pasos.h"

constexpr size_t kMaximoUtf8 = 4;  // the bytes of the longest UTF-8 character

// The byte order of the code units.
enum class Orden : uint8_t { pequenoFinal, granFinal };

// Whether the bytes handed to a step are followed by more of the listing
// (siguen), or are its last (alFinal): only then is a unit cut short by the
// end a character of its own.
enum class Fin : uint8_t { siguen, alFinal };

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
inline size_t largoUtf8(uint32_t codigo) { return codigo < 0x80 ? 1 : codigo < 0x800 ? 2 : codigo < 0x10000 ? 3 : 4; }

// Whether the character codigo fits in the libre bytes left.
inline bool cabe(uint32_t codigo, size_t libre) { return libre >= kMaximoUtf8 || largoUtf8(codigo) <= libre; }

// What a step of the transcoder took and gave.
struct Tramo {
    size_t leidos = 0;    // bytes of UTF-16 or UTF-32
    size_t escritos = 0;  // bytes of UTF-8
    bool lleno = false;   // it stopped at a character that did not fit
};

inline uint32_t unidad16(const unsigned char* p, Orden orden) {
    return orden == Orden::granFinal ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// Turns the tam bytes of UTF-16 at origen into UTF-8 at destino, which has
// room for sitio bytes, a character at a time while the next one fits, so
// that the room is filled as far as a read of UTF-8 would fill it. A
// surrogate without its other half, and an odd last byte, each give U+FFFD.
// Unless fin is Fin::alFinal, the bytes at origen are not the listing's last: a last high
// surrogate, and an odd last byte, are then left for the next step, with the
// bytes that follow them. The plain loop, that every build has.
inline Tramo utf16AUtf8Sencillo(const unsigned char* origen, size_t tam, Orden orden, Fin fin, char* destino,
                                size_t sitio) {
    size_t i = 0;
    char* d = destino;
    bool lleno = false;
    while (tam - i >= 2) {
        uint32_t codigo = unidad16(origen + i, orden);
        size_t usados = 2;
        if ((codigo & 0xF800) == 0xD800) {
            if (tam - i < 4 && fin == Fin::siguen) break;  // perhaps half of a pair
            const uint32_t bajo = tam - i >= 4 ? unidad16(origen + i + 2, orden) : 0;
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
    if (!lleno && fin == Fin::alFinal && tam - i == 1) {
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
inline Tramo utf32AUtf8Sencillo(const unsigned char* origen, size_t tam, Orden orden, Fin fin, char* destino,
                                size_t sitio) {
    size_t i = 0;
    char* d = destino;
    bool lleno = false;
    while (tam - i >= 4) {
        const unsigned char* p = origen + i;
        uint32_t codigo = orden == Orden::granFinal
                              ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                              : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        if (codigo > 0x10FFFF || (codigo & 0xFFFFF800) == 0xD800) codigo = kSustituto;
        if (!cabe(codigo, sitio - static_cast<size_t>(d - destino))) {
            lleno = true;
            break;
        }
        d = ponUtf8(d, codigo);
        i += 4;
    }
    if (!lleno && fin == Fin::alFinal && tam - i > 0 && tam - i < 4) {
        lleno = !cabe(kSustituto, sitio - static_cast<size_t>(d - destino));
        if (!lleno) {
            d = ponUtf8(d, kSustituto);
            i = tam;
        }
    }
    return {i, static_cast<size_t>(d - destino), lleno};
}

// The plain loop for units of ancho bytes, 2 for UTF-16 and 4 for UTF-32.
inline Tramo aUtf8Sencillo(unsigned ancho, Orden orden, const unsigned char* origen, size_t tam, Fin fin, char* destino,
                           size_t sitio) {
    return ancho == 2 ? utf16AUtf8Sencillo(origen, tam, orden, fin, destino, sitio)
                      : utf32AUtf8Sencillo(origen, tam, orden, fin, destino, sitio);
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
template <unsigned kAncho, Orden kOrden>  // a constant, so that each loop has one byte order
Tramo aUtf8(const unsigned char* origen, size_t tam, Fin fin, char* destino, size_t sitio) {
    size_t leidos = 0;
    size_t escritos = 0;
#ifdef TXT2NIDS_OCHO_UNIDADES
    constexpr size_t bytesOcho = size_t{8} * kAncho;
    constexpr bool granFinal = kOrden == Orden::granFinal;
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
        const unsigned char* const finDePasos = p + pasos * bytesOcho;
        for (;;) {
            while (p != finDePasos && ascii(p, d)) {
                p += bytesOcho;
                d += 8;
            }
            if (p == finDePasos) break;
            const uint64_t longitudes = basicos(p, utf8);
            if (longitudes == 0) break;
            d = ponOchoCaracteres(utf8, longitudes, d);
            p += bytesOcho;
        }
        leidos = static_cast<size_t>(p - origen);
        escritos = static_cast<size_t>(d - destino);
        if (p == finDePasos) continue;
        const Tramo paso = aUtf8Sencillo(kAncho, kOrden, p, bytesOcho, Fin::siguen, d, sitio - escritos);
        leidos += paso.leidos;
        escritos += paso.escritos;
    }
#endif
    const Tramo resto =
        aUtf8Sencillo(kAncho, kOrden, origen + leidos, tam - leidos, fin, destino + escritos, sitio - escritos);
    return {leidos + resto.leidos, escritos + resto.escritos, resto.lleno};
}

// The transcoder for units of ancho bytes (2 or 4) in the byte order given.
inline Tramo aUtf8(unsigned ancho, Orden orden, const unsigned char* origen, size_t tam, Fin fin, char* destino,
                   size_t sitio) {
    const bool granFinal = orden == Orden::granFinal;
    if (ancho == 2) {
        return granFinal ? aUtf8<2, Orden::granFinal>(origen, tam, fin, destino, sitio)
                         : aUtf8<2, Orden::pequenoFinal>(origen, tam, fin, destino, sitio);
    }
    return granFinal ? aUtf8<4, Orden::granFinal>(origen, tam, fin, destino, sitio)
                     : aUtf8<4, Orden::pequenoFinal>(origen, tam, fin, destino, sitio);
}

#endif
