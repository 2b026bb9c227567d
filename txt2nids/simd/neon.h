// The steps for 64-bit ARM, with NEON (simd/pasos.h chooses them), the twins
// of those of sse2.h: the search for line ends, and the steps of eight UTF-16
// or UTF-32 units at once. The NID decoder is the one in 64-bit arithmetic.
#ifndef TXT2NIDS_SIMD_NEON_H
#define TXT2NIDS_SIMD_NEON_H

#include <arm_neon.h>

#include <cstdint>

#include "nid-64-bits.h"

// The LFs among the 64 bytes at ventana, bit i for byte i. NEON has no
// movemask: each byte that is an LF keeps the bit of its place among eight,
// and three rounds of sums of neighbouring bytes put the 64 bytes' bits
// together, eight to a byte, in their order.
inline uint64_t buscaSaltos(const char* ventana) {
    const uint8x16_t salto = vdupq_n_u8('\n');
    const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const auto* bytes = reinterpret_cast<const uint8_t*>(ventana);
    const auto marcas = [&](int i) { return vandq_u8(vceqq_u8(vld1q_u8(bytes + 16 * i), salto), bits); };
    const uint8x16_t pares = vpaddq_u8(vpaddq_u8(marcas(0), marcas(1)), vpaddq_u8(marcas(2), marcas(3)));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(pares, pares)), 0);
}

#define TXT2NIDS_OCHO_UNIDADES

// The eight UTF-16 units at origen (16 bytes) as numbers: loaded as
// little-endian, big-endian ones with their bytes swapped.
inline uint16x8_t ochoUnidades16(const unsigned char* origen, bool granFinal) {
    const uint8x16_t bytes = vld1q_u8(origen);
    return vreinterpretq_u16_u8(granFinal ? vrev16q_u8(bytes) : bytes);
}

// The same for eight UTF-32 units (32 bytes), four in each half.
inline uint32x4x2_t ochoUnidades32(const unsigned char* origen, bool granFinal) {
    const uint8x16_t primeros = vld1q_u8(origen);
    const uint8x16_t ultimos = vld1q_u8(origen + 16);
    if (!granFinal) return {{vreinterpretq_u32_u8(primeros), vreinterpretq_u32_u8(ultimos)}};
    return {{vreinterpretq_u32_u8(vrev32q_u8(primeros)), vreinterpretq_u32_u8(vrev32q_u8(ultimos))}};
}

// The eight UTF-16 units at origen (16 bytes), when none is above 0x7F:
// their eight ASCII bytes written at destino, and true. Otherwise false, and
// nothing written.
inline bool ochoAsciiUtf16(const unsigned char* origen, bool granFinal, char* destino) {
    const uint16x8_t unidades = ochoUnidades16(origen, granFinal);
    if (vmaxvq_u16(unidades) > 0x7F) return false;
    vst1_u8(reinterpret_cast<uint8_t*>(destino), vmovn_u16(unidades));
    return true;
}

// The same for eight UTF-32 units (32 bytes).
inline bool ochoAsciiUtf32(const unsigned char* origen, bool granFinal, char* destino) {
    const uint32x4x2_t unidades = ochoUnidades32(origen, granFinal);
    const uint32x4_t a = unidades.val[0];
    const uint32x4_t b = unidades.val[1];
    if (vmaxvq_u32(vorrq_u32(a, b)) > 0x7F) return false;
    const uint16x8_t unidades16 = vcombine_u16(vmovn_u32(a), vmovn_u32(b));
    vst1_u8(reinterpret_cast<uint8_t*>(destino), vmovn_u16(unidades16));
    return true;
}

// The UTF-8 of eight code points below U+10000, none a surrogate, in the
// lanes of unidades: four bytes at utf8 for each, of which the first one, two
// or three count. Returns how many count, a byte for each from the lowest; 0
// when a unit is a surrogate. Every character is computed as if it had each
// length, and the right one is then picked with masks, without a branch.
inline uint64_t ochoBasicosEnUtf8(uint16x8_t unidades, unsigned char* utf8) {
    const uint16x8_t altos = vandq_u16(unidades, vdupq_n_u16(0xF800));
    if (vmaxvq_u16(vceqq_u16(altos, vdupq_n_u16(0xD800))) != 0) return 0;
    const uint16x8_t deUno = vcltq_u16(unidades, vdupq_n_u16(0x80));
    const uint16x8_t hastaDos = vcltq_u16(unidades, vdupq_n_u16(0x800));
    const uint16x8_t seis = vandq_u16(unidades, vdupq_n_u16(0x3F));  // the last byte's bits
    const uint16x8_t medios = vandq_u16(vshrq_n_u16(unidades, 6), vdupq_n_u16(0x3F));
    // The first two bytes of each length, the first in the low half of the lane.
    const uint16x8_t deDos = vorrq_u16(vorrq_u16(vshrq_n_u16(unidades, 6), vdupq_n_u16(0x80C0)), vshlq_n_u16(seis, 8));
    const uint16x8_t deTres =
        vorrq_u16(vorrq_u16(vshrq_n_u16(unidades, 12), vdupq_n_u16(0x80E0)), vshlq_n_u16(medios, 8));
    const uint16x8_t primeros = vbslq_u16(hastaDos, vbslq_u16(deUno, unidades, deDos), deTres);
    const uint16x8_t terceros = vbicq_u16(vorrq_u16(seis, vdupq_n_u16(0x80)), hastaDos);
    const uint16x8x2_t palabras = vzipq_u16(primeros, terceros);
    vst1q_u8(utf8, vreinterpretq_u8_u16(palabras.val[0]));
    vst1q_u8(utf8 + 16, vreinterpretq_u8_u16(palabras.val[1]));
    // Three bytes, less one for each mask that holds (a mask is all ones).
    const uint16x8_t longitudes = vaddq_u16(vaddq_u16(deUno, hastaDos), vdupq_n_u16(3));
    return vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(longitudes)), 0);
}

// ochoBasicosEnUtf8 for the eight UTF-16 units at origen (16 bytes).
inline uint64_t ochoBasicosUtf16(const unsigned char* origen, bool granFinal, unsigned char* utf8) {
    return ochoBasicosEnUtf8(ochoUnidades16(origen, granFinal), utf8);
}

// The same for eight UTF-32 units (32 bytes); 0 also when one is above U+FFFF.
inline uint64_t ochoBasicosUtf32(const unsigned char* origen, bool granFinal, unsigned char* utf8) {
    const uint32x4x2_t unidades = ochoUnidades32(origen, granFinal);
    const uint32x4_t a = unidades.val[0];
    const uint32x4_t b = unidades.val[1];
    if (vmaxvq_u32(vorrq_u32(a, b)) > 0xFFFF) return 0;
    return ochoBasicosEnUtf8(vcombine_u16(vmovn_u32(a), vmovn_u32(b)), utf8);
}
#endif
