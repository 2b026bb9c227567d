// The processor's steps, in one file for each kind of processor, which this
// header chooses: sse2.h where the target has SSE2, neon.h on 64-bit ARM,
// and portable.h everywhere else, or wherever the build asks for it
// (TXT2NIDS_SCALAR). Nothing outside this folder names an instruction set.
//
// Each file gives the same steps:
// - buscaSaltos, the LFs among 64 bytes, a bit for each (the reader);
// - nidDeOchoDigitos, the record of a NID's eight digits (nids.h);
// - where the processor has them, the steps of eight UTF-16 or UTF-32 units
//   (the transcoder): TXT2NIDS_OCHO_UNIDADES defined, with ochoAsciiUtf16
//   and ochoAsciiUtf32, which take eight ASCII units at once, and
//   ochoBasicosUtf16 and ochoBasicosUtf32, which take eight other units below
//   U+10000. Without them the transcoder's plain loop takes every unit.
#ifndef TXT2NIDS_SIMD_PASOS_H
#define TXT2NIDS_SIMD_PASOS_H

#if defined(TXT2NIDS_SCALAR)
#include "portable.h"
#elif defined(__SSE2__)
#include "sse2.h"
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include "neon.h"
#else
#include "portable.h"
#endif

#endif
