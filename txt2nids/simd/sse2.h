// The steps for processors with SSE2 (simd/pasos.h chooses them): the search
// for line ends, the NID decoder, and the steps of eight UTF-16 or UTF-32
// units at once.
#ifndef TXT2NIDS_SIMD_SSE2_H
#define TXT2NIDS_SIMD_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The NID whose eight hexadecimal digits start at digitos, as the four bytes
// of its record (see decodificaNid in nids.h). In SSE2 registers: the integer
// units are kept busy by the search for line ends and the copies, the vector
// units are nearly idle; the same steps in 64-bit arithmetic
// (simd/nid-64-bits.h) cost about as much as all the rest of the loop.
inline void nidDeOchoDigitos(const char* digitos, char* registro) {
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

// The 16-bit lanes of unidades with their two bytes swapped.
inline __m128i cambiaBytes16(__m128i unidades) {
    return _mm_or_si128(_mm_slli_epi16(unidades, 8), _mm_srli_epi16(unidades, 8));
}

// The UTF-8 of eight code points below U+10000, none a surrogate, in the
// 16-bit lanes of unidades: four bytes at utf8 for each, of which the first
// one, two or three count. Returns how many count, a byte for each from the
// lowest; 0 when a unit is a surrogate. Every character is computed as if it
// had each length, and the right one is then picked with masks: no branch
// for each unit, so that Spanish and Japanese text costs no mispredictions.
inline uint64_t ochoBasicosEnUtf8(__m128i unidades, unsigned char* utf8) {
    const auto uno16 = [](int valor) { return _mm_set1_epi16(static_cast<short>(valor)); };
    const __m128i ceros = _mm_setzero_si128();
    const __m128i altos = _mm_and_si128(unidades, uno16(0xF800));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(altos, uno16(0xD800))) != 0) return 0;
    const __m128i deUno = _mm_cmpeq_epi16(_mm_and_si128(unidades, uno16(0xFF80)), ceros);
    const __m128i hastaDos = _mm_cmpeq_epi16(altos, ceros);
    const __m128i seis = _mm_and_si128(unidades, uno16(0x3F));  // the last byte's bits
    const __m128i medios = _mm_and_si128(_mm_srli_epi16(unidades, 6), uno16(0x3F));
    // The first two bytes of each length, the first in the low half of the lane.
    const __m128i deDos =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi16(unidades, 6), uno16(0x80C0)), _mm_slli_epi16(seis, 8));
    const __m128i deTres =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi16(unidades, 12), uno16(0x80E0)), _mm_slli_epi16(medios, 8));
    const auto elige = [](__m128i mascara, __m128i si, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mascara, si), _mm_andnot_si128(mascara, no));
    };
    const __m128i primeros = elige(hastaDos, elige(deUno, unidades, deDos), deTres);
    const __m128i terceros = _mm_andnot_si128(hastaDos, _mm_or_si128(seis, uno16(0x80)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(utf8), _mm_unpacklo_epi16(primeros, terceros));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(utf8 + 16), _mm_unpackhi_epi16(primeros, terceros));
    // Three bytes, less one for each mask that holds (a mask is -1).
    const __m128i longitudes = _mm_add_epi16(_mm_add_epi16(deUno, hastaDos), uno16(3));
    uint64_t bytes;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&bytes), _mm_packus_epi16(longitudes, longitudes));
    return bytes;
}

// ochoBasicosEnUtf8 for the eight UTF-16 units at origen (16 bytes).
inline uint64_t ochoBasicosUtf16(const unsigned char* origen, bool granFinal, unsigned char* utf8) {
    __m128i unidades = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen));
    if (granFinal) unidades = cambiaBytes16(unidades);
    return ochoBasicosEnUtf8(unidades, utf8);
}

// The same for eight UTF-32 units (32 bytes); 0 also when one is above U+FFFF.
inline uint64_t ochoBasicosUtf32(const unsigned char* origen, bool granFinal, unsigned char* utf8) {
    const __m128i primeros = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen));
    const __m128i ultimos = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen + 16));
    // Loaded as little-endian: the half that must be zero is the high one, or in big-endian units the low one.
    const __m128i fuera = _mm_set1_epi32(static_cast<int>(granFinal ? 0x0000FFFF : 0xFFFF0000));
    const __m128i ceros = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(primeros, ultimos), fuera), _mm_setzero_si128());
    if (_mm_movemask_epi8(ceros) != 0xFFFF) return 0;
    // The half that counts, sign-extended so that packing keeps it as it is.
    const auto mitad = [granFinal](__m128i unidades) {
        return granFinal ? _mm_srai_epi32(unidades, 16) : _mm_srai_epi32(_mm_slli_epi32(unidades, 16), 16);
    };
    __m128i unidades = _mm_packs_epi32(mitad(primeros), mitad(ultimos));
    if (granFinal) unidades = cambiaBytes16(unidades);
    return ochoBasicosEnUtf8(unidades, utf8);
}
#endif
