// The converter's messages, each whole as the console shows it, so that a
// grep for what a user saw finds it here. A name in a message stands as %s,
// where escribeMensaje (conversion.cpp) puts it. Only conversion.cpp
// includes this; the system layer's reasons for refusing a name are its own
// (rechazoDelSistema), and so are the Windows console's closing lines
// (main-windows.cpp).
#ifndef TXT2NIDS_MENSAJES_H
#define TXT2NIDS_MENSAJES_H

#include "commit.h"

// ---------------------------------------------------------------------------
// The command line.

constexpr char kUso[] = "Debes pasar como parámetro el fichero txt a tratar\n";

// The version and the commit the program was built from (commit.h, which the
// build makes).
constexpr char kVersion[] = "txt2nids " TXT2NIDS_VERSION " (" TXT2NIDS_COMMIT ")\n";

// The help, around its line on the options that ask for it, which names the
// system's own one too (see ayuda in conversion.cpp).
constexpr char kAyudaHastaLasOpciones[] =
    "Uso: txt2nids LISTADO\n"
    "Convierte un listado de exports en ficheros .nids: uno por cada bloque que\n"
    "abre una línea \"Export ..., Name NOMBRE, ...\", llamado NOMBRE.nids, con los\n"
    "NID del bloque como números de 4 bytes, el menos significativo primero.\n"
    "Los ficheros se crean en el directorio de trabajo. Uno que ya existe se\n"
    "sustituye, salvo si ya tiene esos mismos bytes: entonces queda como estaba.\n"
    "Cada línea leída se muestra en la consola.\n"
    "\n"
    "Opciones, como primer argumento en lugar del listado:\n";
constexpr char kOpcionesDeAyuda[] = "  -h, --help";  // then the system's own, if any
constexpr char kAyudaDeLaAyuda[] = "muestra esta ayuda\n";
constexpr char kAyudaDesdeLaVersion[] =
    "  --version       muestra la versión\n"
    "Un listado llamado como una opción se pasa con su ruta: txt2nids ./--help\n"
    "\n"
    "Estado de salida:\n"
    "  0  todo convertido; también sin argumento, con la ayuda y con la versión\n"
    "  1  el listado no se pudo abrir o leer, un fichero .nids no se pudo crear\n"
    "     o escribir, se omitió un bloque o una línea, o la consola falló\n";

// ---------------------------------------------------------------------------
// A block and its file.

constexpr char kSinNombre[] = "Cabecera sin nombre de export válido, se omite el bloque\n";
// The first %s is why, one of the two below or the system's, the second the name.
constexpr char kNombreRechazado[] = "Nombre de export no válido como nombre de fichero%s, se omite el bloque: %s\n";
constexpr char kConSeparador[] = " (contiene / \\ o :)";
constexpr char kConControl[] = " (contiene un carácter de control)";
constexpr char kFicheroAGenerar[] = "Fichero a generar: %s\n";
// Without a line break: the run stops behind it.
constexpr char kNoSeCrea[] = "Error creando fichero de salida %s";
constexpr char kCambiado[] = "El fichero de salida %s cambió durante la conversión\n";
constexpr char kErrorEscribiendo[] = "Error escribiendo el fichero de salida %s\n";
constexpr char kNidIncompleto[] = "Línea de NID incompleta, se omite\n";

// ---------------------------------------------------------------------------
// The run.

constexpr char kNoSeAbre[] = "El fichero no existe o error al abrirlo\n";
constexpr char kErrorLeyendo[] = "Error leyendo el fichero de entrada\n";
constexpr char kSinMemoria[] = "Memoria insuficiente, se detiene la conversión\n";
// On standard error, when the console could not be written.
constexpr char kConsolaFallida[] = "txt2nids: no se pudo escribir en la salida estándar\n";

#endif
