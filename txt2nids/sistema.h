// The system layer: what the conversion asks of the system, and nothing more.
// Each system has one implementation file, which CMake picks:
// sistema-linux.cpp or sistema-windows.cpp. Every name here is in UTF-8.
//
// The entry point, which differs between the systems too, is apart, in
// main-posix.cpp and main-windows.cpp (which hands on the listing's path in
// UTF-8): the unit tests and the fuzzer link this layer under entry points of
// their own.
#ifndef TXT2NIDS_SISTEMA_H
#define TXT2NIDS_SISTEMA_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Files.

// Opens the listing for reading in binary mode; nullptr when it cannot be.
std::FILE* abreFichero(const std::string& nombre);

// Creates the file nombre for binary writing, only if nothing of that name
// exists (choque then tells that something did). It can be removed while it
// is open, by the interruption handler. A file that is to take the rights of
// the one it replaces (privado) grants no one but its owner anything until
// copiaPermisos gives it those, on POSIX systems; any other has the rights
// that the system gives a new file.
std::FILE* creaNuevo(const std::string& nombre, bool privado, bool& choque);

// Renames the file desde onto hacia, replacing the file or link of that name
// (a link is replaced, not written through).
bool renombra(const std::string& desde, const std::string& hacia);

// Removes the file nombre; the interruption handler may call it.
void borraFichero(const std::string& nombre);

// What stood under the name nombre as it was looked at, a link not followed
// (nor, on Windows, any other reparse point). A file of its own is held open
// from then on: it is read through that, and told apart from any other file
// that takes the name later, by its identity and its times.
struct Existente {
    enum Tipo {
        nada,     // nothing, or nothing that can be looked at
        fichero,  // a file of its own
        carpeta,  // a directory, which a file cannot replace (a link to one can be replaced)
        otro,     // a link, a device, ...
    } tipo = nada;
    uint64_t tam = 0;          // a file's size
    bool abierto = false;      // held open; what follows is known once fijaExistente took it
    intptr_t asidero = 0;      // how it is held, which only the system layer reads:
                               // its descriptor on Linux, its handle on Windows
    uint64_t dispositivo = 0;  // which file it is: its device and its number there
    uint64_t numero = 0;
    int64_t modificado = 0;  // its modification and change times, in the system's units
    int64_t cambiado = 0;
    uint64_t enlaces = 0;  // the names it has
    // Its rights as the name showed them, for a file that cannot be held
    // (one its owner may not read): on POSIX systems its mode, owner and
    // group, on Windows its attributes.
    uint32_t permisos = 0;
    uint32_t propietario = 0;
    uint32_t grupo = 0;
};
Existente abreExistente(const std::string& nombre);

// Takes the held file's size and times as they are now: from then on it is
// to stay unchanged. Returns false when it cannot be trusted to: it changed
// so lately that a change within the same tick of the clock that stamps its
// times would leave them as they are.
bool fijaExistente(Existente& visto);

// Reads the largo bytes at desde of the held file into destino. Returns false
// when they cannot all be read.
bool leeExistente(const Existente& visto, uint64_t desde, char* destino, size_t largo);

// Whether the held file's size, times and names are still those that
// fijaExistente took: nothing has been done to it since.
bool sigueSinCambios(const Existente& visto);

// Whether the held file's bytes are still those it held when fijaExistente
// took its times: as sigueSinCambios, but its change time may have moved
// with the number of its names, as when another file is renamed onto it.
bool sigueConSusBytes(const Existente& visto);

// Whether the name nombre still names the held file.
bool sigueEnSuNombre(const Existente& visto, const std::string& nombre);

// Gives the file being written what the user set on the file that it is to
// replace: its permissions, access control list and user attributes, and its
// owner and group where the system lets them be given (on Windows, its
// security descriptor and attributes). What cannot be given is left, and
// the file is then never more open than the old one. A file that could not
// be held gets the rights its name showed.
void copiaPermisos(const Existente& visto, std::FILE* fichero);

// Whether the file that stood under the name nombre, as visto saw it, is one
// its user may not write: on POSIX systems one that the run's user may not
// open for writing (root may open any); on Windows one with the read-only
// attribute. Such a file is not replaced.
bool esDeSoloLectura(const Existente& visto, const std::string& nombre);

// Lets the held file go.
void cierraExistente(Existente& visto);

// Why the system makes no file of the name, given that it holds no path
// separator and no control character: the words that the message on the
// refused name adds, in parentheses behind a space; empty when it makes one.
std::string_view rechazoDelSistema(std::string_view nombre);

// ---------------------------------------------------------------------------
// The console, and the files written the same way.

// Writes the bytes on flujo; false when they were not all written. A console
// window shows them as the UTF-8 text they are.
bool escribeEnFlujo(std::FILE* flujo, std::string_view texto);

// Writes out what flujo still holds; false when that fails.
bool vaciaFlujo(std::FILE* flujo);

// ---------------------------------------------------------------------------
// Interruptions: Ctrl-C, a closed terminal, a request to end, and on POSIX
// systems every other signal sent to a run that would end it.

// Installs their handler: it runs alInterrumpir, then ends the run as an
// interrupted one. alInterrumpir may run on any thread, or in a signal
// handler. An interruption that the run was started with ignored (nohup, a
// background job) stays ignored.
void preparaInterrupciones(void (*alInterrumpir)());

// Holds back the interruptions (retener) or lets them through again, as they
// were before they were held back; while they are held back the handler
// does not run.
void retieneInterrupciones(bool retener);

// ---------------------------------------------------------------------------
// The command line.

// The option by which the system's own programs are asked for their help,
// besides -h and --help; empty where there is none.
extern const std::string_view kOpcionDeAyuda;

#endif
