// A file that stands under the block's name already and holds the block's
// bytes is left as it is: not written, not replaced, its times and
// permissions kept, so that nothing made from it is made again, and a run
// over such files needs neither a folder it can write to nor free space.
//
// The old file is opened once as the block begins and held until the block
// is decided; every piece of it is read through that. The block's records
// are compared with it a buffer at a time, and those found equal are
// dropped: no temporary file is made until the first difference, and then
// the equal part is copied into it from the held file. The block is
// "unchanged" only when every byte is equal, the sizes match, the held file's
// size and times are still those of the moment its first bytes were read, and
// its name still names it as the block ends. Anything else makes it
// "different". A file changed a moment before that first read is taken as
// different at once: a second change within the same tick of the clock would
// not show in its times.
//
// The equal part copied at the first difference is the block's only while
// nothing has been done to the old file since its first read: else those
// bytes may be gone from the file as from memory, and the run stops, saying
// that the file changed during the conversion. A change of its times or
// permissions alone is taken the same way, as its times cannot tell it
// from a write.
// A file of another size than the block is never read for a block that fits
// in the buffer, and for a longer one only while the block so far is no longer.

#include "comparacion.h"

#include <algorithm>
#include <cstring>
#include <string>

void empiezaComparacion(Viejo& viejo, const std::string& fichero) {
    cierraExistente(viejo.visto);
    viejo.visto = abreExistente(fichero);
    viejo.igual = viejo.visto.abierto;
    viejo.comparados = 0;
    viejo.cambiado = false;
}

bool comparaPieza(Viejo& viejo, const char* datos, size_t largo, bool final) {
    // From its first read on, the old file must stay as it is.
    if (viejo.igual && viejo.comparados == 0) viejo.igual = fijaExistente(viejo.visto);
    const uint64_t hasta = viejo.comparados + largo;
    if (final ? hasta != viejo.visto.tam : hasta > viejo.visto.tam) viejo.igual = false;
    // A read that fails counts as a difference: the block is then written.
    if (viejo.igual && largo > 0) {
        viejo.igual = leeExistente(viejo.visto, viejo.comparados, viejo.leidos.get(), largo) &&
                      std::memcmp(viejo.leidos.get(), datos, largo) == 0;
    }
    if (viejo.igual) viejo.comparados = hasta;
    return viejo.igual;
}

bool puedeQuedarse(const Viejo& viejo, const std::string& fichero) {
    return viejo.igual && sigueSinCambios(viejo.visto) && sigueEnSuNombre(viejo.visto, fichero);
}

bool copiaLoIgual(Viejo& viejo, std::FILE* destino) {
    bool copiado = true;
    for (uint64_t copiados = 0; copiado && copiados < viejo.comparados; copiados += kTamEscritura) {
        const size_t largo = static_cast<size_t>(std::min<uint64_t>(viejo.comparados - copiados, kTamEscritura));
        copiado = leeExistente(viejo.visto, copiados, viejo.leidos.get(), largo) &&
                  escribeEnFlujo(destino, {viejo.leidos.get(), largo});
    }
    // Checked once the copy is made, or cut short: a change during the copy
    // shows too, and a read that a change cut short is told as that change.
    // Another file renamed onto the old one leaves its bytes as they were.
    viejo.cambiado = viejo.comparados != 0 && !sigueConSusBytes(viejo.visto);
    return copiado && !viejo.cambiado;
}
