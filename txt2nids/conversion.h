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

// Converts the listing at ruta into .nids files in the working directory and
// returns the exit status: 0 when everything was converted, 1 otherwise.
int convierte(const std::string& ruta);

// Writes into nombreFichero the export name (what stands between the first
// "Name " of the header and the next ",") followed by ".nids". Returns false,
// and leaves the name alone, when the header has no such name.
bool recuperaNombre(std::string_view cabecera, std::string& nombreFichero);

// A usable export name gives a file in the working directory and nowhere else.
bool esNombreUtilizable(std::string_view nombre);

// The open block's temporary file, which the interruption handler removes.
// Both are changed only while interruptions are held back.
extern std::string temporal;
extern volatile std::sig_atomic_t hayTemporal;

#endif
