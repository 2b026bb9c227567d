// The reader's SSE2 steps (lector.h), where the target has SSE2: the search
// for line ends, and the turning of UTF-16 and UTF-32 into UTF-8 (below).
// Whether SSE2 is used also decides the NID decoder (nids.h). The portable
// steps can be forced on x86-64 too (TXT2NIDS_SCALAR), to test them there.
//
// A build with steps of eight UTF-16 or UTF-32 units at a time defines
// TXT2NIDS_OCHO_UNIDADES, ochoAsciiUtf16 and ochoAsciiUtf32; the reader then
// takes the runs of ASCII through them, and the rest through its plain loop.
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

#define TXT2NIDS_OCHO_UNIDADES

// The eight UTF-16 units at origen (16 bytes), when none is above 0x7F:
// their eight ASCII bytes written at destino, and true. Otherwise false, and
// nothing written.
inline bool ochoAsciiUtf16(const unsigned char* origen, bool granFinal, char* destino) {
    const __m128i unidades = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen));
    // Loaded as little-endian: in big-endian units the byte that counts is the high one.
    const __m128i fuera = _mm_set1_epi16(static_cast<short>(granFinal ? 0x80FF : 0xFF80));
    const __m128i ceros = _mm_cmpeq_epi16(_mm_and_si128(unidades, fuera), _mm_setzero_si128());
    if (_mm_movemask_epi8(ceros) != 0xFFFF) return false;
    const __m128i ascii = granFinal ? _mm_srli_epi16(unidades, 8) : unidades;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destino), _mm_packus_epi16(ascii, ascii));
    return true;
}

// The same for eight UTF-32 units (32 bytes).
inline bool ochoAsciiUtf32(const unsigned char* origen, bool granFinal, char* destino) {
    const __m128i primeros = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen));
    const __m128i ultimos = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen + 16));
    const __m128i fuera = _mm_set1_epi32(static_cast<int>(granFinal ? 0x80FFFFFF : 0xFFFFFF80));
    const __m128i ceros = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(primeros, ultimos), fuera), _mm_setzero_si128());
    if (_mm_movemask_epi8(ceros) != 0xFFFF) return false;
    const __m128i a = granFinal ? _mm_srli_epi32(primeros, 24) : primeros;
    const __m128i b = granFinal ? _mm_srli_epi32(ultimos, 24) : ultimos;
    const __m128i unidades16 = _mm_packs_epi32(a, b);  // every value is at most 0x7F: no saturation
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destino), _mm_packus_epi16(unidades16, unidades16));
    return true;
}
#endif

#endif
