// NIDs: the four bytes that the eight hexadecimal digits of a data line give,
// and their record in the .nids file.
#ifndef TXT2NIDS_NIDS_H
#define TXT2NIDS_NIDS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "escritor.h"
#include "sse2.h"

// The byte that the hexadecimal number "0x<alto><bajo>" gives by the rules of
// strtol: both digits, the high digit alone when the low one is not a digit,
// and 0 when the high one is not.
inline char hexToAscii(char alto, char bajo) {
    const char par[] = {'0', 'x', alto, bajo, '\0'};
    return static_cast<char>(std::strtol(par, nullptr, 16) & 0xFF);
}

// The NID whose eight hexadecimal digits start at digitos, as the four bytes
// of its record, least significant first: each pair of digits gives the byte
// of hexToAscii. The eight digits are worked on together, a byte each,
// without a branch, since this runs for every data line.
#if defined(TXT2NIDS_SIN_DECODIFICAR)
// Only in the benchmark's floor program (bench/floor.cpp), which is the
// converter built again with this defined: the first four digits as they
// stand, so that its time is the converter's less the decoding.
inline void decodificaNid(const char* digitos, char* registro) { std::memcpy(registro, digitos, 4); }
#elif defined(TXT2NIDS_SSE2)
// In SSE2 registers: the integer units are kept busy by the search for line
// ends and the copies, the vector units are nearly idle; the same steps in
// 64-bit arithmetic (below) cost about as much as all the rest of the loop.
inline void decodificaNid(const char* digitos, char* registro) {
    const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digitos));
    // Each range moved to the bottom of the signed bytes, -128 on, so that one
    // signed compare tells whether a byte lies in it.
    const __m128i cifra = _mm_cmplt_epi8(_mm_add_epi8(d, _mm_set1_epi8(0x50)), _mm_set1_epi8(-128 + 10));
    const __m128i minuscula = _mm_or_si128(d, _mm_set1_epi8(0x20));  // A to F as a to f
    const __m128i letra = _mm_cmplt_epi8(_mm_add_epi8(minuscula, _mm_set1_epi8(0x1F)), _mm_set1_epi8(-128 + 6));
    const __m128i digito = _mm_or_si128(cifra, letra);  // 0xFF for each digit
    const __m128i valor = _mm_and_si128(
        _mm_add_epi8(_mm_and_si128(d, _mm_set1_epi8(0x0F)), _mm_and_si128(letra, _mm_set1_epi8(9))), digito);

    // Each pair in 16 bits, its first digit in the low byte: the first digit
    // times 16 when the second is a digit, else times 1, plus the second when
    // the first is a digit (a digit that is none is 0 already).
    const __m128i primero = _mm_and_si128(valor, _mm_set1_epi16(0x00FF));
    const __m128i segundo = _mm_and_si128(_mm_srli_epi16(valor, 8), digito);
    const __m128i factor =
        _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(digito, 8), _mm_set1_epi16(15)), _mm_set1_epi16(1));
    const __m128i pares = _mm_add_epi16(_mm_mullo_epi16(primero, factor), segundo);

    // The last pair first, each in a byte: the record as it is stored.
    const __m128i alReves = _mm_shufflelo_epi16(pares, _MM_SHUFFLE(0, 1, 2, 3));
    const int nid = _mm_cvtsi128_si32(_mm_packus_epi16(alReves, alReves));
    std::memcpy(registro, &nid, sizeof nid);
}
#else
inline void decodificaNid(const char* digitos, char* registro) {
    constexpr uint64_t kUnos = 0x0101010101010101;
    constexpr uint64_t kPares = 0x00FF00FF00FF00FF;  // the low byte of each pair
    uint64_t d = 0;  // the last digit in the lowest byte, the first in the highest
    std::memcpy(&d, digitos, sizeof d);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    d = __builtin_bswap64(d);
#endif

    // Range checks on bytes below 0x80 add to each byte without a carry into
    // the next one: the top bit tells whether the byte reached the bound.
    const uint64_t siete = d & (0x7F * kUnos);
    const uint64_t minuscula = siete | (0x20 * kUnos);  // A to F as a to f
    const uint64_t cifra = (siete + (0x80 - '0') * kUnos) & ~(siete + (0x7F - '9') * kUnos);
    const uint64_t letra = (minuscula + (0x80 - 'a') * kUnos) & ~(minuscula + (0x7F - 'f') * kUnos);
    const uint64_t digito = (((cifra | letra) & ~d & (0x80 * kUnos)) >> 7) * 0xFF;  // 0xFF for each digit
    const uint64_t valor = ((d & (0x0F * kUnos)) + ((d >> 6) & kUnos) * 9) & digito;

    // Each pair in 16 bits, its second digit in the low byte: both digits
    // when both are digits, else the first alone (which is 0 when it is none).
    const uint64_t ambos = (valor + (valor >> 4)) & kPares;
    const uint64_t primero = (valor >> 8) & kPares;
    const uint64_t sonDigitos = digito & (digito >> 8) & kPares;
    const uint64_t pares = primero ^ ((ambos ^ primero) & sonDigitos);

    // The four bytes side by side: the last pair lowest, the first highest.
    const uint64_t juntos = (pares | (pares >> 8)) & 0x0000FFFF0000FFFF;
    const auto nid = static_cast<uint32_t>(juntos | (juntos >> 16));
    registro[0] = static_cast<char>(nid);
    registro[1] = static_cast<char>(nid >> 8);
    registro[2] = static_cast<char>(nid >> 16);
    registro[3] = static_cast<char>(nid >> 24);
}
#endif

// Appends the NID of a data line (digits at positions 2 to 9) as four bytes,
// least significant first. The line holds at least ten characters.
inline void escribeNid(Escritor& fichero, std::string_view texto) {
    decodificaNid(texto.data() + 2, reserva(fichero, 4));
    fichero.usados += 4;
}

#endif
