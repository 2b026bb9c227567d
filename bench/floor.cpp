// The floor of the benchmark, built like txt2nids.
//
// Given a listing, it is txt2nids less the decoding of the NIDs: the same
// reading, the same search for line ends, the same echo and the same .nids
// files, made by the converter's own code, except that each record holds the
// first four digits as they stand. Its time is what the converter cannot go
// below on one thread.
//
// Given nothing, it only starts the C++ runtime, prints one std::string and
// ends: the floor of the memory figures.

#include <cstdio>
#include <string>

#include "../txt2nids/conversion.h"

int main(int argc, char** argv) {
    if (argc >= 2) return ejecuta(argc, argv[1]);
    const std::string texto = std::string(argc > 0 ? argv[0] : "") + "\n";
    return std::fwrite(texto.data(), 1, texto.size(), stdout) == texto.size() ? 0 : 1;
}
