// txt2nids: turns an export listing into one .nids file per export block.
//
// A block opens with a header line "Export ..., Name <export>, ...". The line
// behind the header is dropped; every following line that starts with "0"
// carries one NID as "0x" and eight hexadecimal digits, and goes to
// <export>.nids as four bytes, least significant first. The first line that
// does not start with "0" ends the block and is then looked at as a possible
// header of the next one. Every line read is echoed on the console.
//
// The listing is read in binary, in large blocks, and split into lines here,
// so that a CR before an LF is dropped the same way on every platform and a
// line may be of any length.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "sistema.h"

// SSE2 finds the line ends and decodes the NIDs where the target has it; the
// portable steps can be forced on x86-64 too, to test them there.
#if defined(__SSE2__) && !defined(TXT2NIDS_SCALAR)
#define TXT2NIDS_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr char kUso[] = "Debes pasar como par\xC3\xA1metro el fichero txt a tratar\n";
constexpr std::string_view kCabecera = "Export ";
constexpr std::string_view kMarcaNombre = "Name ";
constexpr std::string_view kSufijo = ".nids";
constexpr size_t kLargoMinimoDeDatos = 10;  // "0x" and eight digits

// A read of 256 KiB costs no more time than one of 1 MiB, and keeps the
// memory small; a longer line grows the buffer.
constexpr size_t kTamLectura = size_t{1} << 18;
constexpr size_t kVentana = 64;   // bytes searched for line ends at once
constexpr size_t kHolgura = kVentana;  // see Entrada
constexpr size_t kCopiaEco = 48;  // see eco
constexpr size_t kTamEscritura = size_t{1} << 16;

// ---------------------------------------------------------------------------
// Buffered output, for the console and for the .nids file of the block.

struct Escritor {
    std::FILE* destino = nullptr;
    std::unique_ptr<char[]> datos = std::make_unique<char[]>(kTamEscritura);
    size_t usados = 0;
    bool fallo = false;  // a write failed; what follows is dropped
};

void vuelca(Escritor& escritor) {
    if (escritor.usados > 0 && !escritor.fallo &&
        !escribeEnFlujo(escritor.destino, {escritor.datos.get(), escritor.usados})) {
        escritor.fallo = true;
    }
    escritor.usados = 0;
}

// Room for largo more bytes (at most kTamEscritura) at the end of the buffer.
char* reserva(Escritor& escritor, size_t largo) {
    if (escritor.usados + largo > kTamEscritura) vuelca(escritor);
    return escritor.datos.get() + escritor.usados;
}

void escribe(Escritor& escritor, std::string_view texto) {
    if (texto.size() > kTamEscritura) {
        // A line longer than the buffer goes out in one piece.
        vuelca(escritor);
        if (!escritor.fallo && !escribeEnFlujo(escritor.destino, texto)) escritor.fallo = true;
        return;
    }
    std::memcpy(reserva(escritor, texto.size()), texto.data(), texto.size());
    escritor.usados += texto.size();
}

#ifdef _WIN32
// The UTF-8 form of a wide-character string; empty when it holds a lone
// surrogate, which UTF-8 cannot carry, so that no other file is opened in
// its place.
std::string aUtf8(const wchar_t* ancho) {
    const int largo = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, ancho, -1, nullptr, 0, nullptr, nullptr);
    if (largo <= 0) return {};
    std::string utf8(static_cast<size_t>(largo), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, ancho, -1, utf8.data(), largo, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}
#endif

// ---------------------------------------------------------------------------
// Reading the listing line by line.

// The bytes read stand in datos, with kHolgura more behind them that a read
// never fills, so that a window, or a short line copied by a copy of fixed
// size (see eco), may reach past the bytes read.
//
// Line ends are found a window of kVentana bytes at a time: saltos marks, bit
// i for byte ventana + i, the LFs of the window that lie at or behind inicio
// and before fin and have not been handed out yet.
struct Entrada {
    std::FILE* fichero = nullptr;
    std::vector<char> datos = std::vector<char>(kTamLectura + kHolgura);  // grows only for a longer line
    size_t inicio = 0;       // first byte not yet handed out
    size_t fin = 0;          // end of the bytes read
    size_t ventana = 0;      // start of the window
    uint64_t saltos = 0;     // the LFs of the window not yet handed out
    bool agotada = false;    // the file has no more bytes
    bool alFinal = false;    // a read ended at the end of the input
    bool fallo = false;      // reading the file failed
};

struct Linea {
    std::string_view texto;  // without its line break; valid until the next read;
                             // kHolgura bytes from its start may be read
    bool conSalto = false;
};

// The LFs among the kVentana bytes at ventana, bit i for byte i.
#ifdef TXT2NIDS_SSE2
// Sixteen bytes compared at once, and the line ends then taken from the mask
// one by one, cost less than a search that starts anew for every short line.
uint64_t buscaSaltos(const char* ventana) {
    const __m128i salto = _mm_set1_epi8('\n');
    uint64_t saltos = 0;
    for (size_t i = 0; i < kVentana; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ventana + i));
        const auto marcas = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, salto)));
        saltos |= uint64_t{marcas} << i;
    }
    return saltos;
}
#else
uint64_t buscaSaltos(const char* ventana) {
    uint64_t saltos = 0;
    for (size_t i = 0; i < kVentana; ++i) saltos |= uint64_t{ventana[i] == '\n'} << i;
    return saltos;
}
#endif

// The position of the first line end marked in saltos, which is not 0.
inline size_t primerSalto(uint64_t saltos) {
    return static_cast<size_t>(__builtin_ctzll(saltos));
}

// Makes the window start at desde, which is at most fin; the bytes at and
// behind fin are not looked at.
void abreVentana(Entrada& entrada, size_t desde) {
    entrada.ventana = desde;
    entrada.saltos = buscaSaltos(entrada.datos.data() + desde);
    const size_t leidos = entrada.fin - desde;
    if (leidos < kVentana) entrada.saltos &= (uint64_t{1} << leidos) - 1;
}

// Hands out the line that ends at the first LF marked in the window.
inline void entregaLinea(Entrada& entrada, Linea& linea) {
    const char* principio = entrada.datos.data() + entrada.inicio;
    const size_t salto = entrada.ventana + primerSalto(entrada.saltos);
    entrada.saltos &= entrada.saltos - 1;
    size_t largo = salto - entrada.inicio;
    entrada.inicio = salto + 1;
    if (largo > 0 && principio[largo - 1] == '\r') --largo;
    linea = {std::string_view(principio, largo), true};
}

// Moves the bytes not yet handed out to the front and reads behind them; a
// line that fills the whole buffer doubles it.
void rellena(Entrada& entrada) {
    const size_t pendientes = entrada.fin - entrada.inicio;
    std::memmove(entrada.datos.data(), entrada.datos.data() + entrada.inicio, pendientes);
    entrada.inicio = 0;
    entrada.fin = pendientes;
    const size_t capacidad = entrada.datos.size() - kHolgura;
    if (entrada.fin == capacidad) entrada.datos.resize(capacidad * 2 + kHolgura);
    const size_t pedidos = entrada.datos.size() - kHolgura - entrada.fin;
    const size_t leidos = std::fread(entrada.datos.data() + entrada.fin, 1, pedidos, entrada.fichero);
    entrada.fin += leidos;
    if (leidos < pedidos) {
        if (std::ferror(entrada.fichero)) {
            entrada.fallo = true;
        } else {
            entrada.agotada = true;
        }
    }
}

// Hands out the next line when the bytes behind inicio hold no LF, reading
// more of the listing as needed. Returns false when the read found no
// characters (the line is then left as it was) or reading failed. A last line
// without a line break is handed out, and puts the input at its end.
bool leeLineaRellenando(Entrada& entrada, Linea& linea) {
    while (!entrada.agotada && !entrada.fallo) {
        const size_t buscados = entrada.fin - entrada.inicio;  // known to hold no LF
        rellena(entrada);
        abreVentana(entrada, buscados);
        while (entrada.saltos == 0 && entrada.ventana + kVentana < entrada.fin) {
            abreVentana(entrada, entrada.ventana + kVentana);
        }
        if (entrada.saltos != 0) {
            entregaLinea(entrada, linea);
            return true;
        }
    }
    if (entrada.fallo) return false;
    entrada.alFinal = true;
    if (entrada.inicio == entrada.fin) return false;
    linea = {std::string_view(entrada.datos.data() + entrada.inicio, entrada.fin - entrada.inicio), false};
    entrada.inicio = entrada.fin;
    abreVentana(entrada, entrada.inicio);
    return true;
}

// Hands out the next line, as leeLineaRellenando; the common case, a line
// that ends in the bytes already read, is taken here. Inline, like eco and
// escribeNid: they run for every line, and the compiler would keep them out
// of line.
inline bool leeLinea(Entrada& entrada, Linea& linea) {
    while (entrada.saltos == 0) {
        if (entrada.ventana + kVentana >= entrada.fin) return leeLineaRellenando(entrada, linea);
        abreVentana(entrada, entrada.ventana + kVentana);
    }
    entregaLinea(entrada, linea);
    return true;
}

bool empiezaPor(std::string_view texto, std::string_view prefijo) {
    return texto.substr(0, prefijo.size()) == prefijo;
}

bool esLineaDeDatos(const Linea& linea) {
    return !linea.texto.empty() && linea.texto[0] == '0';
}

// The line as read, with its own line break, then the one of "%s\n".
inline void eco(Escritor& consola, const Linea& linea) {
    const size_t largo = linea.texto.size();
    if (largo + 2 > kCopiaEco) {
        escribe(consola, linea.texto);
        escribe(consola, linea.conSalto ? std::string_view("\n\n", 2) : std::string_view("\n", 1));
        return;
    }
    // A short line is copied by a copy of fixed size, a few moves instead of
    // a call; what it copies behind the line is overwritten by what follows.
    char* destino = reserva(consola, kCopiaEco);
    std::memcpy(destino, linea.texto.data(), kCopiaEco);
    destino[largo] = '\n';
    destino[largo + 1] = '\n';
    consola.usados += largo + (linea.conSalto ? 2 : 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The output file name.

// Writes into nombreFichero the export name (what stands between the first
// "Name " of the header and the next ",") followed by ".nids". Returns false,
// and leaves the name alone, when the header has no such name.
bool recuperaNombre(std::string_view cabecera, std::string& nombreFichero) {
    size_t inicio = cabecera.find(kMarcaNombre);
    if (inicio == std::string_view::npos) return false;
    inicio += kMarcaNombre.size();
    const size_t coma = cabecera.find(',', inicio);
    if (coma == std::string_view::npos) return false;
    nombreFichero.assign(cabecera.substr(inicio, coma - inicio)).append(kSufijo);
    return true;
}

namespace {

// A usable export name gives a file in the working directory and nowhere else.
bool esNombreUtilizable(std::string_view nombre) {
    for (const char letra : nombre) {
        const auto codigo = static_cast<unsigned char>(letra);
        if (letra == '/' || letra == '\\' || letra == ':' || codigo < 0x20 || codigo == 0x7F) return false;
    }
    return admiteNombre(nombre);
}

}  // namespace

// ---------------------------------------------------------------------------
// NIDs.

// The byte that the hexadecimal number "0x<alto><bajo>" gives by the rules of
// strtol: both digits, the high digit alone when the low one is not a digit,
// and 0 when the high one is not.
char hexToAscii(char alto, char bajo) {
    const char par[] = {'0', 'x', alto, bajo, '\0'};
    return static_cast<char>(std::strtol(par, nullptr, 16) & 0xFF);
}

namespace {

// The NID whose eight hexadecimal digits start at digitos, as the four bytes
// of its record, least significant first: each pair of digits gives the byte
// of hexToAscii. The eight digits are worked on together, a byte each,
// without a branch, since this runs for every data line.
#if defined(TXT2NIDS_SIN_DECODIFICAR)
// The benchmark's floor program (bench/floor.cpp): the first four digits as
// they stand, so that its time is the converter's less the decoding.
inline void decodificaNid(const char* digitos, char* registro) { std::memcpy(registro, digitos, 4); }
#elif defined(TXT2NIDS_SSE2)
// In SSE2 registers: the integer units are kept busy by the search for line
// ends and the copies, the vector units are nearly idle; the same steps in
// 64-bit arithmetic (below) cost about as much as all the rest of the loop.
inline void decodificaNid(const char* digitos, char* registro) {
    const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digitos));
    // Each range moved to the bottom of the signed bytes, -128 on, so that one
    // signed compare tells whether a byte lies in it.
    const __m128i cifra = _mm_cmplt_epi8(_mm_add_epi8(d, _mm_set1_epi8(0x50)), _mm_set1_epi8(-128 + 10));
    const __m128i minuscula = _mm_or_si128(d, _mm_set1_epi8(0x20));  // A to F as a to f
    const __m128i letra = _mm_cmplt_epi8(_mm_add_epi8(minuscula, _mm_set1_epi8(0x1F)), _mm_set1_epi8(-128 + 6));
    const __m128i digito = _mm_or_si128(cifra, letra);  // 0xFF for each digit
    const __m128i valor = _mm_and_si128(
        _mm_add_epi8(_mm_and_si128(d, _mm_set1_epi8(0x0F)), _mm_and_si128(letra, _mm_set1_epi8(9))), digito);

    // Each pair in 16 bits, its first digit in the low byte: the first digit
    // times 16 when the second is a digit, else times 1, plus the second when
    // the first is a digit (a digit that is none is 0 already).
    const __m128i primero = _mm_and_si128(valor, _mm_set1_epi16(0x00FF));
    const __m128i segundo = _mm_and_si128(_mm_srli_epi16(valor, 8), digito);
    const __m128i factor =
        _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(digito, 8), _mm_set1_epi16(15)), _mm_set1_epi16(1));
    const __m128i pares = _mm_add_epi16(_mm_mullo_epi16(primero, factor), segundo);

    // The last pair first, each in a byte: the record as it is stored.
    const __m128i alReves = _mm_shufflelo_epi16(pares, _MM_SHUFFLE(0, 1, 2, 3));
    const int nid = _mm_cvtsi128_si32(_mm_packus_epi16(alReves, alReves));
    std::memcpy(registro, &nid, sizeof nid);
}
#else
inline void decodificaNid(const char* digitos, char* registro) {
    constexpr uint64_t kUnos = 0x0101010101010101;
    constexpr uint64_t kPares = 0x00FF00FF00FF00FF;  // the low byte of each pair
    uint64_t d = 0;  // the last digit in the lowest byte, the first in the highest
    std::memcpy(&d, digitos, sizeof d);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    d = __builtin_bswap64(d);
#endif

    // Range checks on bytes below 0x80 add to each byte without a carry into
    // the next one: the top bit tells whether the byte reached the bound.
    const uint64_t siete = d & (0x7F * kUnos);
    const uint64_t minuscula = siete | (0x20 * kUnos);  // A to F as a to f
    const uint64_t cifra = (siete + (0x80 - '0') * kUnos) & ~(siete + (0x7F - '9') * kUnos);
    const uint64_t letra = (minuscula + (0x80 - 'a') * kUnos) & ~(minuscula + (0x7F - 'f') * kUnos);
    const uint64_t digito = (((cifra | letra) & ~d & (0x80 * kUnos)) >> 7) * 0xFF;  // 0xFF for each digit
    const uint64_t valor = ((d & (0x0F * kUnos)) + ((d >> 6) & kUnos) * 9) & digito;

    // Each pair in 16 bits, its second digit in the low byte: both digits
    // when both are digits, else the first alone (which is 0 when it is none).
    const uint64_t ambos = (valor + (valor >> 4)) & kPares;
    const uint64_t primero = (valor >> 8) & kPares;
    const uint64_t sonDigitos = digito & (digito >> 8) & kPares;
    const uint64_t pares = primero ^ ((ambos ^ primero) & sonDigitos);

    // The four bytes side by side: the last pair lowest, the first highest.
    const uint64_t juntos = (pares | (pares >> 8)) & 0x0000FFFF0000FFFF;
    const auto nid = static_cast<uint32_t>(juntos | (juntos >> 16));
    registro[0] = static_cast<char>(nid);
    registro[1] = static_cast<char>(nid >> 8);
    registro[2] = static_cast<char>(nid >> 16);
    registro[3] = static_cast<char>(nid >> 24);
}
#endif

// Appends the NID of a data line (digits at positions 2 to 9) as four bytes,
// least significant first. The line holds at least ten characters.
inline void escribeNid(Escritor& fichero, std::string_view texto) {
    decodificaNid(texto.data() + 2, reserva(fichero, 4));
    fichero.usados += 4;
}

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
    char* eco = consola.datos.get() + consola.usados;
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
        if (largo < kLargoMinimoDeDatos || largo + 2 > kCopiaEco || eco > ultimoEco || registro > ultimoRegistro) {
            break;
        }
        std::memcpy(eco, linea, kCopiaEco);  // as in eco
        eco[largo] = '\n';
        eco[largo + 1] = '\n';
        eco += largo + 2;
        decodificaNid(linea + 2, registro);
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

constexpr std::string_view kLetrasDeTemporal = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kLetrasAlAzar = 4;
constexpr int kIntentosDeTemporal = 100;  // names taken by another run or its leftovers

// The open block's temporary file, which the interruption handler removes.
// Both are changed only while interruptions are held back.
std::string temporal;
volatile std::sig_atomic_t hayTemporal = 0;

// Removes the temporary file as the run is interrupted: the interruption
// handler runs it.
void alInterrumpir() {
    if (hayTemporal != 0) borraFichero(temporal);
}

// Creates the temporary file for the block's file fichero, under a name that
// nothing else holds.
std::FILE* creaTemporal(const std::string& fichero) {
    static std::minstd_rand azar(std::random_device{}());
    std::string nombre = fichero.substr(0, fichero.size() - kSufijo.size()) + "~";
    nombre.resize(nombre.size() + kLetrasAlAzar);
    for (int intento = 0; intento < kIntentosDeTemporal; ++intento) {
        for (size_t i = nombre.size() - kLetrasAlAzar; i < nombre.size(); ++i) {
            nombre[i] = kLetrasDeTemporal[azar() % kLetrasDeTemporal.size()];
        }
        bool choque = false;
        retieneInterrupciones(true);
        std::FILE* creado = creaNuevo(nombre, choque);
        if (creado != nullptr) {
            temporal = nombre;
            hayTemporal = 1;
        }
        retieneInterrupciones(false);
        if (creado != nullptr || !choque) return creado;
    }
    return nullptr;
}

// Ends the closed temporary file: renamed onto fichero when the block is
// complete, else removed, and removed too when the rename fails. Returns
// whether the file is in place.
bool terminaTemporal(const std::string& fichero, bool completo) {
    retieneInterrupciones(true);
    const bool colocado = completo && renombra(temporal, fichero);
    if (!colocado) borraFichero(temporal);
    hayTemporal = 0;
    retieneInterrupciones(false);
    return colocado;
}

// ---------------------------------------------------------------------------
// One export block.

struct Conversion {
    Entrada entrada;
    Linea linea;         // the current line, shared by the scan and the blocks
    Escritor consola;
    Escritor nids;       // the open .nids file of the block
    std::string fichero; // its name
    int estado = 0;
};

// Forms the block's file name and tells whether a file may be made of it,
// saying on the console why not.
bool nombraBloque(Conversion& c) {
    if (!recuperaNombre(c.linea.texto, c.fichero)) {
        escribe(c.consola, "Cabecera sin nombre de export v\xC3\xA1lido, se omite el bloque\n");
        return false;
    }
    const std::string_view exportado(c.fichero.data(), c.fichero.size() - kSufijo.size());
    if (!esNombreUtilizable(exportado)) {
        escribe(c.consola, "Nombre de export no v\xC3\xA1lido como nombre de fichero, se omite el bloque: ");
        escribe(c.consola, exportado);
        escribe(c.consola, "\n");
        return false;
    }
    return true;
}

// Processes the block whose header is the current line; the line that ends
// it is left as the current line. A block without a usable name is read and
// passed over without echo. Returns false when the run must stop at once.
bool procesaBloque(Conversion& c) {
    eco(c.consola, c.linea);
    const bool seEscribe = nombraBloque(c);
    if (seEscribe) {
        escribe(c.consola, "Fichero a generar: ");
        escribe(c.consola, c.fichero);
        escribe(c.consola, "\n");
        // A directory of that name could not be replaced by the file: that
        // is said before the block is read.
        c.nids.destino = esCarpeta(c.fichero) ? nullptr : creaTemporal(c.fichero);
        if (c.nids.destino == nullptr) {
            escribe(c.consola, "Error creando fichero de salida ");
            escribe(c.consola, c.fichero);
            return false;
        }
        // Our own buffer is enough; should this fail, the stream keeps its own too.
        static_cast<void>(std::setvbuf(c.nids.destino, nullptr, _IONBF, 0));
        c.nids.fallo = false;
    } else {
        c.estado = 1;
    }

    if (leeLinea(c.entrada, c.linea)) {  // the line behind the header is dropped
        while (!c.nids.fallo) {
            if (seEscribe) convierteLineasCortas(c.entrada, c.consola, c.nids);
            if (!leeLinea(c.entrada, c.linea) || !esLineaDeDatos(c.linea)) break;
            if (!seEscribe) continue;
            eco(c.consola, c.linea);
            if (c.linea.texto.size() < kLargoMinimoDeDatos) {
                escribe(c.consola, "L\xC3\xADnea de NID incompleta, se omite\n");
                c.estado = 1;
            } else {
                escribeNid(c.nids, c.linea.texto);
            }
        }
    }

    if (seEscribe) {
        vuelca(c.nids);
        const bool cerrado = std::fclose(c.nids.destino) == 0;
        // A block cut short by a failed read is not complete either: its file
        // is dropped, and the failed read reported.
        const bool completo = !c.nids.fallo && cerrado && !c.entrada.fallo;
        if (!terminaTemporal(c.fichero, completo) && !c.entrada.fallo) {
            escribe(c.consola, "Error escribiendo el fichero de salida ");
            escribe(c.consola, c.fichero);
            escribe(c.consola, "\n");
            return false;
        }
    }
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
    static_cast<void>(escribeEnFlujo(stderr, "txt2nids: no se pudo escribir en la salida est\xC3\xA1ndar\n"));
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The run.

// Converts the listing at ruta into .nids files in the working directory and
// returns the exit status: 0 when everything was converted, 1 otherwise.
int convierte(const std::string& ruta) {
    Conversion c;
    c.consola.destino = stdout;
    // Interruptions remove the temporary file before the run ends.
    preparaInterrupciones(alInterrumpir);
    c.entrada.fichero = abreFichero(ruta);
    bool completa = false;
    if (c.entrada.fichero == nullptr) {
        escribe(c.consola, "El fichero no existe o error al abrirlo\n");
    } else {
        completa = true;
        leeLinea(c.entrada, c.linea);
        while (completa && !c.entrada.alFinal && !c.entrada.fallo) {
            if (empiezaPor(c.linea.texto, kCabecera)) {
                completa = procesaBloque(c);
            } else {
                leeLinea(c.entrada, c.linea);
            }
        }
        if (c.entrada.fallo) {
            escribe(c.consola, "Error leyendo el fichero de entrada\n");
            completa = false;
        }
        // Closing a stream that was only read loses nothing.
        static_cast<void>(std::fclose(c.entrada.fichero));
    }
    if (!cierraConsola(c.consola)) return 1;
    return completa ? c.estado : 1;
}

namespace {

constexpr char kVersion[] = "txt2nids " TXT2NIDS_VERSION "\n";
constexpr char kAyudaHastaLasOpciones[] =
    "Uso: txt2nids LISTADO\n"
    "Convierte un listado de exports en ficheros .nids: uno por cada bloque que\n"
    "abre una l\xC3\xADnea \"Export ..., Name NOMBRE, ...\", llamado NOMBRE.nids, con los\n"
    "NID del bloque como n\xC3\xBAmeros de 4 bytes, el menos significativo primero.\n"
    "Los ficheros se crean en el directorio de trabajo; uno que ya existe se\n"
    "sustituye. Cada l\xC3\xADnea le\xC3\xAD" "da se muestra en la consola.\n"
    "\n"
    "Opciones, solas en lugar del listado:\n";
constexpr char kAyudaDesdeLaVersion[] =
    "  --version       muestra la versi\xC3\xB3n\n"
    "Un listado llamado como una opci\xC3\xB3n se pasa con su ruta: txt2nids ./--help\n"
    "\n"
    "Estado de salida:\n"
    "  0  todo convertido; tambi\xC3\xA9n sin argumento, con la ayuda y con la versi\xC3\xB3n\n"
    "  1  el listado no se pudo abrir o leer, un fichero .nids no se pudo crear\n"
    "     o escribir, se omiti\xC3\xB3 un bloque o una l\xC3\xADnea, o la consola fall\xC3\xB3\n";
constexpr size_t kColumnaDeOpciones = 18;  // where the help says what each option does

// The help. Its line on the options that ask for it names the system's own
// one too, where the system has one.
std::string ayuda() {
    std::string opciones = "  -h, --help";
    if (!kOpcionDeAyuda.empty()) opciones.append(", ").append(kOpcionDeAyuda);
    opciones.resize(kColumnaDeOpciones, ' ');
    return kAyudaHastaLasOpciones + opciones + "muestra esta ayuda\n" + kAyudaDesdeLaVersion;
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

int ejecuta(int argc, const std::string& primerArgumento) {
    if (const std::string texto = textoPedido(argc, primerArgumento); !texto.empty()) {
        Escritor consola;
        consola.destino = stdout;
        escribe(consola, texto);
        return cierraConsola(consola) ? 0 : 1;
    }
    // The console goes through our own buffer; should this fail, the closing
    // flush still catches a failed write.
    static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
    return convierte(primerArgumento);
}

}  // namespace

#ifdef _WIN32
// The wide-character entry point gets the listing's path whole, whatever the
// ANSI code page; it is passed on in UTF-8.
int wmain(int argc, wchar_t** argv) { return ejecuta(argc, argc >= 2 ? aUtf8(argv[1]) : std::string()); }
#else
int main(int argc, char** argv) {
    // A console that is a closed pipe then fails like a full disk, and is
    // reported at the end, instead of ending the run before every file is written.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    return ejecuta(argc, argc >= 2 ? argv[1] : "");
}
#endif
