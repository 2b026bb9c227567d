// The conversion of an export listing into .nids files (conversion.cpp): what
// the entry point, the unit tests and the fuzzer call.
#ifndef TXT2NIDS_CONVERSION_H
#define TXT2NIDS_CONVERSION_H

#include <csignal>
#include <string>
#include <string_view>

constexpr std::string_view kSufijo = ".nids";

// Does what the command line asks for, its first argument given in UTF-8,
// and returns the exit status.
int ejecuta(int argc, const std::string& primerArgumento);

// Whether the command line asks for a conversion: a first argument that is
// no option, which is then the listing's path.
bool pideConversion(int argc, const std::string& primerArgumento);

// Converts the listing at ruta into .nids files in the working directory and
// returns the exit status: 0 when everything was converted, 1 otherwise.
int convierte(const std::string& ruta);

// The longest export name that is gathered: far past what any file system
// takes for a name, so that a longer one can be a file nowhere.
constexpr size_t kLargoMaximoDeNombre = 4096;

// The export name of a header, gathered as the header is read, a piece at a
// time: what stands between its first "Name " and the next ",".
struct NombreDeExport {
    size_t casados = 0;           // the characters of "Name " that the text so far ends with
    bool encontrado = false;      // "Name " was found: the name is being gathered
    bool completo = false;        // its "," was found
    bool demasiadoLargo = false;  // longer than kLargoMaximoDeNombre, of which texto holds the start
    std::string texto;
};

// Gathers into nombre what the next piece of the header holds of the name.
void recuperaNombre(NombreDeExport& nombre, std::string_view pieza);

// Why no file may be made of the export name: the words that the message on
// it adds, in parentheses behind a space; empty when the name gives a file
// in the working directory and nowhere else.
std::string_view rechazoDelNombre(std::string_view nombre);

// The open block's temporary file, which the interruption handler removes.
// Both are changed only while interruptions are held back.
extern std::string temporal;
extern volatile std::sig_atomic_t hayTemporal;

#endif
