// Whether txt2nids uses SSE2: where the target has it, to find the line ends
// (lector.h) and to decode the NIDs (nids.h). The portable steps can be
// forced on x86-64 too (TXT2NIDS_SCALAR), to test them there.
#ifndef TXT2NIDS_SSE2_H
#define TXT2NIDS_SSE2_H

#if defined(__SSE2__) && !defined(TXT2NIDS_SCALAR)
#define TXT2NIDS_SSE2
#include <emmintrin.h>
#endif

#endif
