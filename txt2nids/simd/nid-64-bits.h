// The NID decoder in 64-bit arithmetic, for the processors without one of
// their own: simd/portable.h and simd/neon.h take it.
#ifndef TXT2NIDS_SIMD_NID_64_BITS_H
#define TXT2NIDS_SIMD_NID_64_BITS_H

#include <cstdint>
#include <cstring>

// The NID whose eight hexadecimal digits start at digitos, as the four bytes
// of its record (see decodificaNid in nids.h): the eight digits a byte each
// of one 64-bit number, without a branch.
inline void nidDeOchoDigitos(const char* digitos, char* registro) {
    constexpr uint64_t kUnos = 0x0101010101010101;
    constexpr uint64_t kPares = 0x00FF00FF00FF00FF;  // the low byte of each pair
    uint64_t d = 0;                                  // the last digit in the lowest byte, the first in the highest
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
