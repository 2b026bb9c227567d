// The floor of the benchmark's memory figures: a program that starts the C++
// runtime, prints one std::string and ends, built like txt2nids.

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string texto = std::string(argc > 0 ? argv[0] : "") + "\n";
    return std::fwrite(texto.data(), 1, texto.size(), stdout) == texto.size() ? 0 : 1;
}
