// The harness of the end-to-end tests: scenes to run the built converter in,
// the run itself, and the reading of what it left. The tests, one file per
// subject, are the e2e_*_test.cpp files beside it.
//
// The converter is TXT2NIDS (by default the one just built), started through
// TXT2NIDS_LANZADOR when that is set (an emulator, or valgrind with its
// options: the words are split at spaces); TXT2NIDS_SISTEMA=windows says it
// is the Windows build, which ends console lines with CRLF and has
// expectations of its own. TXT2NIDS_VENTANA=1 says that the launcher reads
// the console text back from a console window: tabs show there as spaces up
// to the next multiple of eight columns.

#ifndef TXT2NIDS_E2E_TEST_H
#define TXT2NIDS_E2E_TEST_H

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using Ficheros = std::map<std::string, std::string>;  // name, bytes

std::string leeFichero(const std::string& ruta);
void escribeFichero(const std::string& ruta, const std::string& contenido);
// The environment variable, or siNoEsta when it is unset or empty.
std::string variable(const char* nombre, const char* siNoEsta);
bool esWindows();
bool enVentana();
// The console text as the platform under test writes it, or as a console
// window shows it.
std::string conFinDeLinea(const std::string& texto);
std::vector<std::string> entradasDe(const std::string& carpeta);
Ficheros ficherosDe(const std::string& carpeta);
// The path's own inode, times and permissions, not those of a file it links to.
struct stat datosDe(const std::string& ruta);
// The file has the inode, modification time and permissions it had.
void compruebaConservado(const std::string& ruta, const struct stat& antes);
// Where a long text parts from the one expected: a short message, where
// gtest's own would set the two side by side whole.
std::string dondeDifieren(const std::string& hallado, const std::string& esperado);
// A NID as the .nids file holds it: four bytes, least significant first.
std::string registroDe(unsigned nid);

// A scratch folder: the listing goes into it, the converter runs in its
// subfolder "trabajo", so a file made outside the working directory shows.
// The scene removes it all as it ends, even when a fatal assertion ends the
// test early: a disk mounted on the working directory is unmounted first,
// and the working directory made writable again.
struct Escena {
    Escena();
    // With the listing "listado.txt" beside the working directory.
    explicit Escena(const std::string& listado);
    ~Escena();
    Escena(const Escena&) = delete;
    Escena& operator=(const Escena&) = delete;

    std::string raiz;
    std::string trabajo;
    bool montada = false;  // a disk is mounted on trabajo
};

struct Resultado {
    int estado = -1;
    std::string salida;
    std::string errores;
    long memoriaKiB = 0;  // peak resident memory of the converter
};

// How ejecuta runs the converter, beyond its arguments.
struct Opciones {
    // Standard output goes to this open descriptor (such as /dev/full, or a
    // pipe) instead of being captured.
    int consola = -1;
    // No file that the converter writes may grow beyond these bytes.
    rlim_t limite = RLIM_INFINITY;
    // Runs while the converter runs, given its process.
    std::function<void(pid_t)> mientras;
    // Besides the files it starts with, the converter may hold at most these open.
    rlim_t abiertos = RLIM_INFINITY;
    // Runs in the converter's process just before it starts: to close a
    // standard descriptor, or to become another user.
    std::function<void()> alArrancar;
    // Run in place of the converter: a copy of it.
    std::string programa;
};

// The converter under test: TXT2NIDS, or the one just built.
std::string elConvertidor();

// Runs the converter in the scene's working directory with the given
// arguments, its output captured in files beside the scene.
Resultado ejecuta(const Escena& escena, const std::vector<std::string>& argumentos, const Opciones& opciones = {});

// The converter does not trust the times of a file changed a moment before
// it looks at it, and replaces such a file: the old files are left that long.
void esperaAQueSeanViejos();

// A listing made by a test, with the console and the files it must give.
struct Generado {
    std::string listado;
    std::string consola;
    Ficheros ficheros;
};

// Another user, and its group, with no name on the system.
constexpr uid_t kOtroUsuario = 65534;
constexpr gid_t kGrupoDeOtro = 65534;

// Makes opciones run the converter as the user, of the group and of the
// other groups given, from a copy of it that they can run, the scene's root
// opened to them; the working directory is given to them, or opened to
// them, beforehand. Root alone can do that. Where no such copy can be made,
// the test is skipped: the caller returns when IsSkipped().
void ejecutaComo(const Escena& escena, uid_t usuario, gid_t grupo, const std::vector<gid_t>& otrosGrupos,
                 Opciones& opciones);

// Wine keeps a file's Windows attributes in an extended attribute, as a
// number: 2 is hidden.
constexpr char kAtributosDeWine[] = "user.DOSATTRIB";

// Three blocks; the second one's file is the one that fails.
inline const std::string kTresBloques =
    "Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\n"
    "Export 2, Name Segundo, x\nx\n0x00000003\n"
    "Export 3, Name Tercero, x\nx\n0x00000004\n";
inline const std::string kConsolaHastaSegundo =
    "Export 1, Name Primero, x\n\nFichero a generar: Primero.nids\n0x00000001\n\n0x00000002\n\n\n"
    "Export 2, Name Segundo, x\n\nFichero a generar: Segundo.nids\n";
inline const Ficheros kPrimeroCompleto = {{"Primero.nids", std::string("\1\0\0\0\2\0\0\0", 8)}};

// What Segundo.nids holds before a run that is to stop in its block: a file
// of its own, or a link to a file outside the working directory, with these
// bytes.
inline const std::string kViejo("\x0A\x0B\x0C\x0D", 4);
void preparaSegundoViejo(const Escena& escena, bool enlace);
// After a run that stopped in the second block: the files of the first block
// complete, the old Segundo.nids as it was (a link still, the file it names
// unchanged) and nothing else, no temporary file.
void compruebaSegundoViejo(const Escena& escena, bool enlace);

#endif
