// The comparison of a block with the file that stands under its name already
// (comparacion.cpp): a file that holds the block's bytes is left as it is.
#ifndef TXT2NIDS_COMPARACION_H
#define TXT2NIDS_COMPARACION_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "escritor.h"
#include "sistema.h"

// The file that stood under the block's name as the block began.
struct Viejo {
    Existente visto;          // held open from then on
    bool igual = false;       // its first bytes are the block's so far, none of them written yet
    uint64_t comparados = 0;  // the block's bytes found equal to it
    bool cambiado = false;    // found changed since its first read, as its equal part was copied
    std::unique_ptr<char[]> leidos = std::make_unique<char[]>(kTamEscritura);
};

// Looks at what stands under the name fichero as its block begins. The block
// is compared with it only when it is a file of its own, held open.
void empiezaComparacion(Viejo& viejo, const std::string& fichero);

// Compares the next bytes of the block, its last ones when final, with the
// old file's bytes at that place. Returns whether the block so far is the
// old file's beginning (its whole when final).
bool comparaPieza(Viejo& viejo, const char* datos, size_t largo, bool final);

// Whether the block, found equal to the whole old file, may leave it as it
// is: nothing has been written to it since it was first read, and its name
// still names it.
bool puedeQuedarse(const Viejo& viejo, const std::string& fichero);

// Writes to destino the block's bytes found equal before its first
// difference, copied from the old file. Returns false when they cannot be
// copied, or the old file has changed since it was first read (cambiado),
// so that the copy may not be the block's.
bool copiaLoIgual(Viejo& viejo, std::FILE* destino);

#endif
