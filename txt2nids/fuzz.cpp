// Fuzz target: arbitrary bytes as a listing, converted in process. Besides
// crashes and sanitizer reports, which end the run by themselves, it checks
// what must hold for every input: the exit status is 0 or 1, nothing is made
// outside the working directory, no temporary file is left or still marked
// for removal, and everything made in the working directory is a .nids file,
// its name free of path separators, holding whole 4-byte records. The same
// bytes, taken as UTF-16 and as UTF-32, must give the same UTF-8 through the
// reader's transcoder as through its plain loop.
//
// The listing goes into a scratch folder; the conversion runs in its
// subfolder "trabajo", which is emptied before each input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion.h"
#include "lector.h"

namespace {

namespace fs = std::filesystem;

constexpr char kListado[] = "listado.txt";
constexpr char kTrabajo[] = "trabajo";

fs::path raiz;  // the scratch folder

[[noreturn]] void falla(const std::string& porque) {
    std::fprintf(stderr, "txt2nids_fuzz: %s\n", porque.c_str());
    std::abort();
}

void borraRaiz() {
    std::error_code ignorado;
    fs::remove_all(raiz, ignorado);
}

void escribeListado(const uint8_t* datos, size_t tam) {
    std::FILE* fichero = std::fopen((raiz / kListado).c_str(), "wb");
    if (fichero == nullptr || std::fwrite(datos, 1, tam, fichero) != tam || std::fclose(fichero) != 0) {
        falla("cannot write the listing");
    }
}

bool acabaEn(const std::string& texto, const std::string& final) {
    return texto.size() >= final.size() && texto.compare(texto.size() - final.size(), final.size(), final) == 0;
}

void compruebaFicheros() {
    for (const fs::directory_entry& entrada : fs::directory_iterator(raiz)) {
        const std::string nombre = entrada.path().filename().string();
        if (nombre != kListado && nombre != kTrabajo) falla("made outside the working directory: " + nombre);
    }
    for (const fs::directory_entry& entrada : fs::directory_iterator(raiz / kTrabajo)) {
        const std::string nombre = entrada.path().filename().string();
        if (nombre.find_first_of("/\\") != std::string::npos) falla("a file name with a path separator: " + nombre);
        // A temporary file ends in "~" and four letters or digits where its .nids file has ".nids".
        if (nombre.size() >= kSufijo.size() && nombre[nombre.size() - kSufijo.size()] == '~') {
            falla("a temporary file left: " + nombre);
        }
        if (!entrada.is_regular_file() || !acabaEn(nombre, ".nids")) falla("not a .nids file: " + nombre);
        if (entrada.file_size() % 4 != 0) falla("not whole 4-byte records: " + nombre);
    }
}

// Both widths and byte orders, with the end of the input behind the bytes or
// not, in room for all of them and in a room that the first byte gives.
void compruebaTranscodificador(const uint8_t* datos, size_t tam) {
    const size_t sitios[] = {2 * tam + kMaximoUtf8, tam == 0 ? 0 : size_t{datos[0]}};
    std::vector<char> sencillo;
    std::vector<char> rapido;
    for (const unsigned ancho : {2U, 4U}) {
        for (const Orden orden : {Orden::pequenoFinal, Orden::granFinal}) {
            for (const Fin fin : {Fin::siguen, Fin::alFinal}) {
                for (const size_t sitio : sitios) {
                    sencillo.assign(sitio + 1, 0);
                    rapido.assign(sitio + 1, 0);
                    const Tramo esperado = aUtf8Sencillo(ancho, orden, datos, tam, fin, sencillo.data(), sitio);
                    const Tramo hallado = aUtf8(ancho, orden, datos, tam, fin, rapido.data(), sitio);
                    // The room past what is reported written may have been written, but not past the room.
                    if (hallado.leidos != esperado.leidos || hallado.escritos != esperado.escritos ||
                        hallado.lleno != esperado.lleno ||
                        std::memcmp(rapido.data(), sencillo.data(), esperado.escritos) != 0 || rapido[sitio] != 0) {
                        falla("the transcoder and its plain loop differ, UTF-" + std::to_string(8 * ancho) +
                              (orden == Orden::granFinal ? " BE" : " LE") + (fin == Fin::alFinal ? " at the end" : "") +
                              ", room " + std::to_string(sitio));
                    }
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::string plantilla = (fs::temp_directory_path() / "txt2nids-fuzz-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) falla("cannot make the scratch folder");
    raiz = plantilla;
    std::atexit(borraRaiz);
    fs::create_directory(raiz / kTrabajo);
    if (chdir((raiz / kTrabajo).c_str()) != 0) falla("cannot enter the scratch folder");
    // The converter's console would drown the fuzzer's own report.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) falla("cannot silence the console");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tam) {
    compruebaTranscodificador(datos, tam);
    for (const fs::directory_entry& entrada : fs::directory_iterator(raiz / kTrabajo)) fs::remove_all(entrada.path());
    escribeListado(datos, tam);
    const int estado = convierte((raiz / kListado).string());
    if (estado != 0 && estado != 1) falla("exit status " + std::to_string(estado));
    if (hayTemporal != 0) falla("a temporary file still marked for removal: " + temporal);
    compruebaFicheros();
    return 0;
}
