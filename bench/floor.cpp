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

#define TXT2NIDS_SIN_DECODIFICAR
#define main txt2nids_main
#include "../txt2nids/main.cpp"  // NOLINT(bugprone-suspicious-include): the converter itself
#undef main

int main(int argc, char** argv) {
    if (argc >= 2) return txt2nids_main(argc, argv);
    const std::string texto = std::string(argc > 0 ? argv[0] : "") + "\n";
    return std::fwrite(texto.data(), 1, texto.size(), stdout) == texto.size() ? 0 : 1;
}
