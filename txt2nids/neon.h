// The reader's NEON steps (lector.h), on 64-bit ARM: the search for line
// ends, as sse2.h has it for x86-64. 32-bit ARM, where NEON is not certain,
// takes the portable steps, and so does TXT2NIDS_SCALAR.
#ifndef TXT2NIDS_NEON_H
#define TXT2NIDS_NEON_H

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(TXT2NIDS_SCALAR)
#define TXT2NIDS_NEON
#include <arm_neon.h>

#include <cstdint>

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
#endif

#endif
