// NIDs: the four bytes that the eight hexadecimal digits of a data line give,
// and their record in the .nids file.
#ifndef TXT2NIDS_NIDS_H
#define TXT2NIDS_NIDS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "escritor.h"
#include "simd/pasos.h"

// The byte that the hexadecimal number "0x<alto><bajo>" gives by the rules of
// strtol: both digits, the high digit alone when the low one is not a digit,
// and 0 when the high one is not.
inline char hexToAscii(char alto, char bajo) {
    const char par[] = {'0', 'x', alto, bajo, '\0'};
    return static_cast<char>(std::strtol(par, nullptr, 16) & 0xFF);
}

// The NID whose eight hexadecimal digits start at digitos, as the four bytes
// of its record, least significant first: each pair of digits gives the byte
// of hexToAscii. The processor's steps (simd/) work on the eight digits
// together, since this runs for every data line.
inline void decodificaNid(const char* digitos, char* registro) {
#if defined(TXT2NIDS_SIN_DECODIFICAR)
    // Only in the benchmark's floor program (bench/floor.cpp), which is the
    // converter built again with this defined: the first four digits as they
    // stand, so that its time is the converter's less the decoding.
    std::memcpy(registro, digitos, 4);
#else
    nidDeOchoDigitos(digitos, registro);
#endif
}

// Appends the NID of a data line (digits at positions 2 to 9) as four bytes,
// least significant first. The line holds at least ten characters.
inline void escribeNid(Escritor& fichero, std::string_view texto) {
    decodificaNid(texto.data() + 2, reserva(fichero, 4));
    fichero.usados += 4;
}

#endif
