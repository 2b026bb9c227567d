// The reader's SSE2 steps (lector.h), where the target has SSE2: the search
// for line ends. Whether SSE2 is used also decides the NID decoder (nids.h).
// The portable steps can be forced on x86-64 too (TXT2NIDS_SCALAR), to test
// them there.
#ifndef TXT2NIDS_SSE2_H
#define TXT2NIDS_SSE2_H

#if defined(__SSE2__) && !defined(TXT2NIDS_SCALAR)
#define TXT2NIDS_SSE2
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// The LFs among the 64 bytes at ventana, bit i for byte i. Sixteen bytes
// compared at once, and the line ends then taken from the mask one by one,
// cost less than a search that starts anew for every short line.
inline uint64_t buscaSaltos(const char* ventana) {
    const __m128i salto = _mm_set1_epi8('\n');
    uint64_t saltos = 0;
    for (size_t i = 0; i < 64; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ventana + i));
        const auto marcas = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, salto)));
        saltos |= uint64_t{marcas} << i;
    }
    return saltos;
}
#endif

#endif
