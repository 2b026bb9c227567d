// The steps for every other processor (32-bit ARM and MIPS among them), and
// for any build with TXT2NIDS_SCALAR, so that the tests run them on x86-64
// too: the search for line ends byte by byte, and the NID decoder in 64-bit
// arithmetic. There are no steps of eight UTF-16 or UTF-32 units: the
// transcoder's plain loop takes every unit.
#ifndef TXT2NIDS_SIMD_PORTABLE_H
#define TXT2NIDS_SIMD_PORTABLE_H

#include <cstddef>
#include <cstdint>

#include "nid-64-bits.h"

// The LFs among the 64 bytes at ventana, bit i for byte i.
inline uint64_t buscaSaltos(const char* ventana) {
    uint64_t saltos = 0;
    for (size_t i = 0; i < 64; ++i) saltos |= uint64_t{ventana[i] == '\n'} << i;
    return saltos;
}

#endif
