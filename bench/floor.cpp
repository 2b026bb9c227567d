// The floor of the benchmark, built like txt2nids.
//
// Given a listing, it does with it what txt2nids does, less the decoding of
// the NIDs: the same reading, the same search for line ends, the same echo and
// the same .nids files, made with txt2nids' own functions, except that each
// record holds the first four digits as they stand. Its time is what the
// converter cannot go below on one thread. It handles the well-formed
// listings of the benchmark only: a header without a name, or a file that
// cannot be made, stops it with status 1.
//
// Given nothing, it only starts the C++ runtime, prints one std::string and
// ends: the floor of the memory figures.

#define main txt2nids_main
#include "../txt2nids/main.cpp"  // NOLINT(bugprone-suspicious-include): the converter itself
#undef main

namespace {

// convierteLineasCortas, step for step, with the digits copied in place of
// decoded.
void copiaLineasCortas(Entrada& entrada, Escritor& consola, Escritor& nids) {
    const char* const datos = entrada.datos.data();
    const size_t fin = entrada.fin;
    const char* linea = datos + entrada.inicio;
    size_t ventana = entrada.ventana;
    uint64_t saltos = entrada.saltos;
    char* eco = consola.datos.get() + consola.usados;
    char* const ultimoEco = consola.datos.get() + kTamEscritura - kCopiaEco;
    char* registro = nids.datos.get() + nids.usados;
    char* const ultimoRegistro = nids.datos.get() + kTamEscritura - 4;
    for (;;) {
        if (saltos == 0) {
            if (ventana + 2 * kVentana > fin) break;
            ventana += kVentana;
            saltos = buscaSaltos(datos + ventana);
            continue;
        }
        if (*linea != '0') break;
        const char* salto = datos + ventana + primerSalto(saltos);
        const size_t largo = static_cast<size_t>(salto - linea) - (salto[-1] == '\r' ? 1 : 0);
        if (largo < kLargoMinimoDeDatos || largo + 2 > kCopiaEco || eco > ultimoEco || registro > ultimoRegistro) {
            break;
        }
        std::memcpy(eco, linea, kCopiaEco);
        eco[largo] = '\n';
        eco[largo + 1] = '\n';
        eco += largo + 2;
        std::memcpy(registro, linea + 2, 4);
        registro += 4;
        linea = salto + 1;
        saltos &= saltos - 1;
    }
    entrada.inicio = static_cast<size_t>(linea - datos);
    entrada.ventana = ventana;
    entrada.saltos = saltos;
    consola.usados = static_cast<size_t>(eco - consola.datos.get());
    nids.usados = static_cast<size_t>(registro - nids.datos.get());
}

// One block, as procesaBloque takes a well-formed one.
bool copiaBloque(Entrada& entrada, Linea& linea, Escritor& consola) {
    eco(consola, linea);
    std::string fichero;
    if (!recuperaNombre(linea.texto, fichero)) return false;
    escribe(consola, "Fichero a generar: ");
    escribe(consola, fichero);
    escribe(consola, "\n");
    Escritor nids;
    nids.destino = std::fopen(fichero.c_str(), "wb");
    if (nids.destino == nullptr) return false;
    static_cast<void>(std::setvbuf(nids.destino, nullptr, _IONBF, 0));
    if (leeLinea(entrada, linea)) {
        while (!nids.fallo) {
            copiaLineasCortas(entrada, consola, nids);
            if (!leeLinea(entrada, linea) || !esLineaDeDatos(linea)) break;
            eco(consola, linea);
            if (linea.texto.size() < kLargoMinimoDeDatos) {
                escribe(consola, "L\xC3\xADnea de NID incompleta, se omite\n");
            } else {
                std::memcpy(reserva(nids, 4), linea.texto.data() + 2, 4);
                nids.usados += 4;
            }
        }
    }
    vuelca(nids);
    const bool cerrado = std::fclose(nids.destino) == 0;
    escribe(consola, "\n");
    return cerrado && !nids.fallo;
}

int copiaListado(const char* ruta) {
    static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
    Entrada entrada;
    entrada.fichero = std::fopen(ruta, "rb");
    if (entrada.fichero == nullptr) return 1;
    Escritor consola;
    consola.destino = stdout;
    Linea linea;
    bool completa = true;
    leeLinea(entrada, linea);
    while (completa && !entrada.alFinal && !entrada.fallo) {
        if (empiezaPor(linea.texto, kCabecera)) {
            completa = copiaBloque(entrada, linea, consola);
        } else {
            leeLinea(entrada, linea);
        }
    }
    completa = completa && !entrada.fallo;
    static_cast<void>(std::fclose(entrada.fichero));
    vuelca(consola);
    return completa && !consola.fallo ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) return copiaListado(argv[1]);
    const std::string texto = std::string(argc > 0 ? argv[0] : "") + "\n";
    return std::fwrite(texto.data(), 1, texto.size(), stdout) == texto.size() ? 0 : 1;
}
