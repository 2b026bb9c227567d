// txt2nids: turns an export listing into one .nids file per export block.
//
// A block opens with a header line "Export ..., Name <export>, ...". The line
// behind the header is dropped; every following line that starts with "0"
// carries one NID as "0x" and eight hexadecimal digits, and goes to
// <export>.nids as four bytes, least significant first. The first line that
// does not start with "0" ends the block and is then looked at as a possible
// header of the next one. Every line read is echoed on the console.
//
// Here are the scan, one block, the name rules and the command line; the
// messages are in mensajes.h, the line reader in lector.h, the NIDs in nids.h, the buffered output
// in escritor.h, the comparison with a file of the block's name in
// comparacion.cpp, and what is asked of the system in sistema.h.

#include "conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include "comparacion.h"
#include "escritor.h"
#include "lector.h"
#include "mensajes.h"
#include "nids.h"
#include "sistema.h"

namespace {

constexpr std::string_view kCabecera = "Export ";
constexpr std::string_view kMarcaNombre = "Name ";
constexpr size_t kLargoMinimoDeDatos = 10;  // "0x" and eight digits

bool empiezaPor(std::string_view texto, std::string_view prefijo) { return texto.substr(0, prefijo.size()) == prefijo; }

bool esLineaDeDatos(const Linea& linea) { return !linea.texto.empty() && linea.texto[0] == '0'; }

// Writes mensaje, one of mensajes.h, with each %s in it replaced by the next
// of nombres, which are written as they are.
void escribeMensaje(Escritor& consola, std::string_view mensaje, std::initializer_list<std::string_view> nombres) {
    constexpr std::string_view kHueco = "%s";
    for (const std::string_view nombre : nombres) {
        const size_t hueco = mensaje.find(kHueco);
        escribe(consola, mensaje.substr(0, hueco));
        escribe(consola, nombre);
        mensaje.remove_prefix(hueco + kHueco.size());
    }
    escribe(consola, mensaje);
}

}  // namespace

// ---------------------------------------------------------------------------
// The output file name.

namespace {

// Where the text behind the first "Name " starts in pieza, which follows text
// that ended with the first casados characters of "Name "; npos when it is not
// there yet, casados then telling how much of it pieza ends with.
size_t buscaMarca(std::string_view pieza, size_t& casados) {
    if (casados > 0) {
        const std::string_view resto = kMarcaNombre.substr(casados);
        const std::string_view principio = pieza.substr(0, resto.size());
        if (resto.substr(0, principio.size()) == principio) {
            if (principio.size() == resto.size()) {
                casados = 0;
                return resto.size();
            }
            casados += principio.size();
            return std::string_view::npos;
        }
        // "Name " holds its first letter only once: a match that breaks off
        // holds the start of no other.
    }
    const size_t marca = pieza.find(kMarcaNombre);
    casados = 0;
    if (marca != std::string_view::npos) return marca + kMarcaNombre.size();
    for (size_t largo = std::min(pieza.size(), kMarcaNombre.size() - 1); largo > 0; --largo) {
        if (pieza.substr(pieza.size() - largo) == kMarcaNombre.substr(0, largo)) {
            casados = largo;
            break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

void recuperaNombre(NombreDeExport& nombre, std::string_view pieza) {
    if (nombre.completo) return;
    if (!nombre.encontrado) {
        const size_t inicio = buscaMarca(pieza, nombre.casados);
        if (inicio == std::string_view::npos) return;
        nombre.encontrado = true;
        pieza.remove_prefix(inicio);
    }
    const size_t coma = pieza.find(',');
    nombre.completo = coma != std::string_view::npos;
    const std::string_view parte = pieza.substr(0, coma);
    const size_t queda = kLargoMaximoDeNombre - nombre.texto.size();
    if (parte.size() > queda) nombre.demasiadoLargo = true;
    nombre.texto.append(parte.substr(0, queda));
}

std::string_view rechazoDelNombre(std::string_view nombre) {
    for (const char letra : nombre) {
        const auto codigo = static_cast<unsigned char>(letra);
        // A colon names a drive, or a stream of a file, on Windows.
        if (letra == '/' || letra == '\\' || letra == ':') return kConSeparador;
        if (codigo < 0x20 || codigo == 0x7F) return kConControl;
    }
    return rechazoDelSistema(nombre);
}

// ---------------------------------------------------------------------------
// The quick loop of the data lines.

namespace {

// Echoes the data lines that stand whole in the bytes already read, hold from
// ten characters to what the echo copies at once, and find room in both
// buffers, and writes their NIDs: the lines of nearly every listing. It stops
// at the first line that is not such a line, which the general steps then
// take. Every position lives in a local here, since what the loop writes
// through a char pointer could otherwise change any of them, and the compiler
// would read them again for every line.
void convierteLineasCortas(Entrada& entrada, Escritor& consola, Escritor& nids) {
    const char* const datos = entrada.datos.data();
    const size_t fin = entrada.fin;
    const char* linea = datos + entrada.inicio;
    size_t ventana = entrada.ventana;
    uint64_t saltos = entrada.saltos;
    char* destinoEco = consola.datos.get() + consola.usados;
    char* const ultimoEco = consola.datos.get() + kTamEscritura - kCopiaEco;
    char* registro = nids.datos.get() + nids.usados;
    char* const ultimoRegistro = nids.datos.get() + kTamEscritura - 4;
    for (;;) {
        if (saltos == 0) {
            if (ventana + 2 * kVentana > fin) break;  // the next window is not whole
            ventana += kVentana;
            saltos = buscaSaltos(datos + ventana);
            continue;
        }
        if (*linea != '0') break;
        const char* salto = datos + ventana + primerSalto(saltos);
        const size_t largo = static_cast<size_t>(salto - linea) - (salto[-1] == '\r' ? 1 : 0);
        if (largo < kLargoMinimoDeDatos || largo + 2 > kCopiaEco || destinoEco > ultimoEco ||
            registro > ultimoRegistro) {
            break;
        }
        std::memcpy(destinoEco, linea, kCopiaEco);  // as in eco
        destinoEco[largo] = '\n';
        destinoEco[largo + 1] = '\n';
        destinoEco += largo + 2;
        decodificaNid(linea + 2, registro);
        registro += 4;
        linea = salto + 1;
        saltos &= saltos - 1;
    }
    entrada.inicio = static_cast<size_t>(linea - datos);
    entrada.ventana = ventana;
    entrada.saltos = saltos;
    consola.usados = static_cast<size_t>(destinoEco - consola.datos.get());
    nids.usados = static_cast<size_t>(registro - nids.datos.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// The block's file is written under a temporary name in the working directory
// and renamed onto its own name only once it is complete, so that a run that
// stops half-way (a full disk, a failed write, an interruption) leaves the file
// that stood there before, never a part of the new one; a link of that name is
// replaced, not written through.
//
// The temporary name is the file's own with ".nids" replaced by "~" and four
// random letters or digits: as long as the file's name, so that a name too
// long for the system fails at once, as the file itself would; and never
// ending in ".nids", so that it is never taken for a file of the listing.

std::string temporal;
volatile std::sig_atomic_t hayTemporal = 0;

namespace {

constexpr std::string_view kLetrasDeTemporal = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kLetrasAlAzar = 4;
constexpr int kIntentosDeTemporal = 100;  // names taken by another run or its leftovers

// Removes the temporary file as the run is interrupted: the interruption
// handler runs it.
void alInterrumpir() {
    if (hayTemporal != 0) borraFichero(temporal);
}

// Creates the temporary file for the block's file fichero, under a name that
// nothing else holds; privado when it is to replace a file of its own.
std::FILE* creaTemporal(const std::string& fichero, bool privado) {
    static std::minstd_rand azar(std::random_device{}());
    std::string nombre = fichero.substr(0, fichero.size() - kSufijo.size()) + "~";
    nombre.resize(nombre.size() + kLetrasAlAzar);
    for (int intento = 0; intento < kIntentosDeTemporal; ++intento) {
        for (size_t i = nombre.size() - kLetrasAlAzar; i < nombre.size(); ++i) {
            nombre[i] = kLetrasDeTemporal[azar() % kLetrasDeTemporal.size()];
        }
        bool choque = false;
        // Named before the file is made: a name that cannot be stored then
        // leaves no file behind.
        temporal = nombre;
        retieneInterrupciones(true);
        std::FILE* creado = creaNuevo(temporal, privado, choque);
        if (creado != nullptr) hayTemporal = 1;
        retieneInterrupciones(false);
        if (creado != nullptr || !choque) return creado;
    }
    return nullptr;
}

// Ends the closed temporary file: renamed onto fichero when the block is
// complete, else removed, and removed too when the rename fails. Returns
// whether fichero holds the block.
bool terminaTemporal(const std::string& fichero, bool completo) {
    retieneInterrupciones(true);
    const bool renombrado = completo && renombra(temporal, fichero);
    if (!renombrado) borraFichero(temporal);
    hayTemporal = 0;
    retieneInterrupciones(false);
    return renombrado;
}

// ---------------------------------------------------------------------------
// One export block.

struct Conversion {
    Entrada entrada;
    Linea linea;  // the current line, shared by the scan and the blocks
    Escritor consola;
    Escritor nids;        // the .nids file of the block, once it is made
    std::string fichero;  // its name
    Viejo viejo;          // the file of that name that stood there before
    int estado = 0;
};

// Forms the block's file name from the export name and tells whether a file
// may be made of it, saying on the console why not.
bool nombraBloque(Conversion& c, const NombreDeExport& nombre) {
    if (!nombre.completo) {
        escribe(c.consola, kSinNombre);
        return false;
    }
    if (const std::string_view rechazo = rechazoDelNombre(nombre.texto); !rechazo.empty()) {
        escribeMensaje(c.consola, kNombreRechazado, {rechazo, nombre.texto});
        return false;
    }
    c.fichero.assign(nombre.texto).append(kSufijo);
    return true;
}

// Says that the block's file cannot be made; the run then stops.
bool noSeCrea(Conversion& c) {
    escribeMensaje(c.consola, kNoSeCrea, {c.fichero});
    return false;
}

// Makes the block's temporary file. Returns false when it cannot be made,
// or when the old file it is to replace is one its user may not write,
// which is left as it is.
bool creaSalida(Conversion& c) {
    if (esDeSoloLectura(c.viejo.visto, c.fichero)) return noSeCrea(c);
    c.nids.destino = creaTemporal(c.fichero, c.viejo.visto.tipo == Existente::fichero);
    if (c.nids.destino == nullptr) return noSeCrea(c);
    // Our own buffer is enough; should this fail, the stream keeps its own too.
    static_cast<void>(std::setvbuf(c.nids.destino, nullptr, _IONBF, 0));
    return true;
}

// Gets the block's output ready as the block begins: its temporary file is
// made at once, unless a file of its name stands there to be compared with
// first. A temporary file that then cannot be made is said to be so only
// when that is found, behind the block's data lines echoed by then. Returns
// false when the run must stop.
bool preparaSalida(Conversion& c) {
    c.nids.destino = nullptr;
    c.nids.usados = 0;
    c.nids.fallo = false;
    empiezaComparacion(c.viejo, c.fichero);
    // A directory of that name could not be replaced by the file: that is
    // said before the block is read.
    if (c.viejo.visto.tipo == Existente::carpeta) return noSeCrea(c);
    return c.viejo.igual || creaSalida(c);
}

// Makes the block's temporary file at the block's first difference from the
// old file, with the part found equal before it. A copy that fails is a
// failed write, told as a change of the old file when it changed meanwhile.
// Returns false when the run must stop.
bool creaSalidaDiferente(Conversion& c) {
    if (!creaSalida(c)) return false;
    if (!copiaLoIgual(c.viejo, c.nids.destino)) c.nids.fallo = true;
    return true;
}

// Takes the full buffer of records: dropped while the block is the old
// file's beginning, else written to the block's temporary file. Returns
// false when the run must stop.
bool vuelcaRegistros(Conversion& c) {
    if (c.nids.destino == nullptr) {
        if (comparaPieza(c.viejo, c.nids.datos.get(), c.nids.usados, false)) {
            c.nids.usados = 0;
            return true;
        }
        if (!creaSalidaDiferente(c)) return false;
    }
    vuelca(c.nids);
    return true;
}

// Ends the block's output once the block is read: the old file is left as it
// is when the block equals it, else the block's file takes its place with the
// old file's permissions. A block cut short by a failed read is not complete
// either: its file is dropped, and the failed read reported. Returns false
// when the run must stop.
bool terminaSalida(Conversion& c) {
    if (c.nids.destino == nullptr) {
        if (c.entrada.fallo) return true;  // not compared: nothing is made
        if (comparaPieza(c.viejo, c.nids.datos.get(), c.nids.usados, true)) {
            if (puedeQuedarse(c.viejo, c.fichero)) {
                cierraExistente(c.viejo.visto);
                return true;
            }
            c.nids.usados = 0;  // equal to the old file's end, and copied from it with the rest
        }
        if (!creaSalidaDiferente(c)) return false;
    }
    vuelca(c.nids);
    if (!c.nids.fallo) copiaPermisos(c.viejo.visto, c.nids.destino);
    // Let go before the rename: Windows replaces no file that is held open.
    cierraExistente(c.viejo.visto);
    const bool cerrado = std::fclose(c.nids.destino) == 0;
    c.nids.destino = nullptr;
    const bool completo = !c.nids.fallo && cerrado && !c.entrada.fallo;
    if (!terminaTemporal(c.fichero, completo) && !c.entrada.fallo) {
        if (c.viejo.cambiado) {
            escribeMensaje(c.consola, kCambiado, {c.fichero});
        } else if (completo) {
            // Written whole, it could not take the old file's place: one
            // made read-only meanwhile, or, on Windows, held open by another
            // program past the retries.
            return noSeCrea(c);
        } else {
            escribeMensaje(c.consola, kErrorEscribiendo, {c.fichero});
        }
        return false;
    }
    return true;
}

// What a block's header leads to.
enum class Cabecera {
    detiene,    // the run stops at once
    sinBloque,  // no block: the header reached the end of the input
    seOmite,    // a block without a usable name, read and passed over without echo
    seEscribe,  // a block whose file is made, its output ready
};

// Reads the block's header, the current line, to its end, echoing it, and
// makes the block's output ready from the name it holds.
Cabecera leeCabecera(Conversion& c) {
    NombreDeExport nombre;
    recuperaNombre(nombre, c.linea.texto);
    eco(c.consola, c.linea);
    while (c.linea.sigue && leePieza(c.entrada, c.linea)) {
        recuperaNombre(nombre, c.linea.texto);
        eco(c.consola, c.linea);
    }
    if (c.entrada.fallo) return Cabecera::detiene;
    // A header that reaches the end of the input without a line break opens
    // no block, as a short one never comes here; only a longer one was
    // echoed, a piece at a time, before its end was known.
    if (c.entrada.alFinal) return Cabecera::sinBloque;
    if (nombre.completo && nombre.demasiadoLargo) {
        // Too long to be a file anywhere: the run stops as for any name of
        // which no file can be made, the name shown by its first bytes.
        c.fichero.assign(nombre.texto).append("...");
        noSeCrea(c);
        return Cabecera::detiene;
    }
    if (!nombraBloque(c, nombre)) {
        c.estado = 1;
        return Cabecera::seOmite;
    }
    escribeMensaje(c.consola, kFicheroAGenerar, {c.fichero});
    return preparaSalida(c) ? Cabecera::seEscribe : Cabecera::detiene;
}

// Takes the data line just read, of a block whose file is made: echoed, and
// its NID written, or said to be too short to hold one; the rest of a line
// longer than the buffer is echoed after it. Returns false when the run must
// stop at once.
bool convierteLineaDeDatos(Conversion& c) {
    eco(c.consola, c.linea);
    if (c.linea.texto.size() < kLargoMinimoDeDatos) {
        escribe(c.consola, kNidIncompleto);
        c.estado = 1;
    } else {
        if (c.nids.usados + 4 > kTamEscritura && !vuelcaRegistros(c)) return false;
        escribeNid(c.nids, c.linea.texto);
    }
    while (c.linea.sigue && leePieza(c.entrada, c.linea)) eco(c.consola, c.linea);
    return true;
}

// Processes the block whose header is the current line; the line that ends
// it is left as the current line. Returns false when the run must stop at
// once.
bool procesaBloque(Conversion& c) {
    const Cabecera cabecera = leeCabecera(c);
    if (cabecera == Cabecera::detiene) return false;
    if (cabecera == Cabecera::sinBloque) return true;
    const bool seEscribe = cabecera == Cabecera::seEscribe;

    if (leeLinea(c.entrada, c.linea)) {  // the line behind the header is dropped
        while (!c.nids.fallo) {
            // The quick loop starts only at the start of a line.
            if (seEscribe && !c.entrada.aMedias) convierteLineasCortas(c.entrada, c.consola, c.nids);
            if (!leeLinea(c.entrada, c.linea) || !esLineaDeDatos(c.linea)) break;
            if (seEscribe && !convierteLineaDeDatos(c)) return false;
        }
    }

    if (seEscribe && !terminaSalida(c)) return false;
    if (c.entrada.fallo) return false;
    escribe(c.consola, "\n");
    return true;
}

// Empties the console's buffer and the stream behind it. Returns false, having
// said so on standard error, when the console could not be written.
bool cierraConsola(Escritor& consola) {
    vuelca(consola);
    if (!vaciaFlujo(consola.destino)) consola.fallo = true;
    if (!consola.fallo) return true;
    // Standard error may be a console window too. Should it fail as well,
    // nothing is left to tell.
    static_cast<void>(escribeEnFlujo(stderr, kConsolaFallida));
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The run.

namespace {

// Looks for the blocks of the listing and processes each. Returns false when
// the run stopped before the listing's end.
bool recorre(Conversion& c) {
    leeLinea(c.entrada, c.linea);
    while (!c.entrada.alFinal && !c.entrada.fallo) {
        if (!empiezaPor(c.linea.texto, kCabecera)) {
            leeLinea(c.entrada, c.linea);
        } else if (!procesaBloque(c)) {
            return false;
        }
    }
    return true;
}

// An allocation failed, and the run stops: as when it is interrupted, the
// block's temporary file is removed and the old file of its name stays.
void sinMemoria(Conversion& c) {
    if (c.nids.destino != nullptr) static_cast<void>(std::fclose(c.nids.destino));
    c.nids.destino = nullptr;
    if (hayTemporal != 0) borraFichero(temporal);
    hayTemporal = 0;
    escribe(c.consola, kSinMemoria);
}

}  // namespace

int convierte(const std::string& ruta) {
    Conversion c;
    c.consola.destino = stdout;
    // Interruptions remove the temporary file before the run ends.
    preparaInterrupciones(alInterrumpir);
    std::FILE* const listado = abreFichero(ruta);
    bool completa = false;
    if (listado == nullptr) {
        escribe(c.consola, kNoSeAbre);
    } else {
        try {
            abreEntrada(c.entrada, listado);
            completa = recorre(c);
        } catch (const std::bad_alloc&) {
            sinMemoria(c);
        }
        if (c.entrada.fallo) {
            escribe(c.consola, kErrorLeyendo);
            completa = false;
        }
        // Closing a stream that was only read loses nothing.
        static_cast<void>(std::fclose(listado));
    }
    if (!cierraConsola(c.consola)) return 1;
    return completa ? c.estado : 1;
}

namespace {

constexpr size_t kColumnaDeOpciones = 18;  // where the help says what each option does

// The help. Its line on the options that ask for it names the system's own
// one too, where the system has one.
std::string ayuda() {
    std::string opciones = kOpcionesDeAyuda;
    if (!kOpcionDeAyuda.empty()) opciones.append(", ").append(kOpcionDeAyuda);
    opciones.resize(kColumnaDeOpciones, ' ');
    return kAyudaHastaLasOpciones + opciones + kAyudaDeLaAyuda + kAyudaDesdeLaVersion;
}

// The text that the command line asks for in place of a conversion, or an
// empty one: the usage message for no argument, the version or the help for
// their option as the first argument. Any other argument is the listing's
// path, so a listing named like an option is reached as ./--help.
std::string textoPedido(int argc, const std::string& primerArgumento) {
    if (argc < 2) return kUso;
    if (primerArgumento == "--version") return kVersion;
    if (primerArgumento == "--help" || primerArgumento == "-h" ||
        (!kOpcionDeAyuda.empty() && primerArgumento == kOpcionDeAyuda)) {
        return ayuda();
    }
    return {};
}

}  // namespace

bool pideConversion(int argc, const std::string& primerArgumento) { return textoPedido(argc, primerArgumento).empty(); }

int ejecuta(int argc, const std::string& primerArgumento) {
    try {
        if (const std::string texto = textoPedido(argc, primerArgumento); !texto.empty()) {
            Escritor consola;
            consola.destino = stdout;
            escribe(consola, texto);
            return cierraConsola(consola) ? 0 : 1;
        }
        // The console goes through our own buffer; should this fail, the
        // closing flush still catches a failed write.
        static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
        return convierte(primerArgumento);
    } catch (const std::bad_alloc&) {
        // Before the listing is read, with nothing made, or once the console
        // itself needs more than there is.
        static_cast<void>(escribeEnFlujo(stdout, kSinMemoria));
        return 1;
    }
}
