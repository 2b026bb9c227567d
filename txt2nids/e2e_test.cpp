// The harness of the end-to-end tests (see e2e_test.h).

#include "e2e_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string leeFichero(const std::string& ruta) {
    std::ifstream fichero(ruta, std::ios::binary);
    std::ostringstream contenido;
    contenido << fichero.rdbuf();
    return contenido.str();
}

void escribeFichero(const std::string& ruta, const std::string& contenido) {
    std::ofstream(ruta, std::ios::binary) << contenido;
}

std::string variable(const char* nombre, const char* siNoEsta) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr && *valor != '\0' ? valor : siNoEsta;
}

bool esWindows() { return variable("TXT2NIDS_SISTEMA", "linux") == "windows"; }

bool enVentana() { return variable("TXT2NIDS_VENTANA", "") == "1"; }

std::string conFinDeLinea(const std::string& texto) {
    if (!esWindows()) return texto;
    std::string convertido;
    size_t columna = 0;
    for (const char letra : texto) {
        if (letra == '\t' && enVentana()) {
            const size_t espacios = 8 - columna % 8;
            convertido.append(espacios, ' ');
            columna += espacios;
            continue;
        }
        if (letra == '\n') {
            convertido += '\r';
            columna = 0;
        } else if ((static_cast<unsigned char>(letra) & 0xC0) != 0x80) {
            ++columna;  // one letter a column, whatever its UTF-8 length
        }
        convertido += letra;
    }
    return convertido;
}

std::vector<std::string> entradasDe(const std::string& carpeta) {
    std::vector<std::string> nombres;
    for (const auto& entrada : std::filesystem::directory_iterator(carpeta)) {
        nombres.push_back(entrada.path().filename().string());
    }
    return nombres;
}

Ficheros ficherosDe(const std::string& carpeta) {
    Ficheros ficheros;
    for (const std::string& nombre : entradasDe(carpeta)) ficheros[nombre] = leeFichero(carpeta + "/" + nombre);
    return ficheros;
}

struct stat datosDe(const std::string& ruta) {
    struct stat datos {};
    EXPECT_EQ(lstat(ruta.c_str(), &datos), 0) << ruta;
    return datos;
}

void compruebaConservado(const std::string& ruta, const struct stat& antes) {
    const struct stat ahora = datosDe(ruta);
    EXPECT_EQ(ahora.st_ino, antes.st_ino) << ruta << ": a new file took its place";
    EXPECT_EQ(ahora.st_mtim.tv_sec, antes.st_mtim.tv_sec) << ruta << ": written again";
    EXPECT_EQ(ahora.st_mtim.tv_nsec, antes.st_mtim.tv_nsec) << ruta << ": written again";
    EXPECT_EQ(ahora.st_mode, antes.st_mode) << ruta << ": its type or permissions changed";
}

std::string dondeDifieren(const std::string& hallado, const std::string& esperado) {
    size_t i = 0;
    while (i < hallado.size() && i < esperado.size() && hallado[i] == esperado[i]) ++i;
    return "at byte " + std::to_string(i) + ": \"" + hallado.substr(i, 40) + "\", expected \"" +
           esperado.substr(i, 40) + "\"";
}

std::string registroDe(unsigned nid) {
    std::string bytes;
    for (int desplazamiento = 0; desplazamiento < 32; desplazamiento += 8) {
        bytes += static_cast<char>((nid >> desplazamiento) & 0xFF);
    }
    return bytes;
}

Escena::Escena() {
    std::string plantilla = std::filesystem::temp_directory_path().string() + "/txt2nids-e2e-XXXXXX";
    raiz = mkdtemp(plantilla.data());
    trabajo = raiz + "/trabajo";
    mkdir(trabajo.c_str(), 0755);
}

Escena::Escena(const std::string& listado) : Escena() { escribeFichero(raiz + "/listado.txt", listado); }

Escena::~Escena() {
    if (montada) umount2(trabajo.c_str(), MNT_DETACH);
    chmod(trabajo.c_str(), 0755);
    std::error_code fallo;
    std::filesystem::remove_all(raiz, fallo);
}

std::string elConvertidor() { return variable("TXT2NIDS", TXT2NIDS_PATH); }

// The files that capture a run's output, beside the scene: named after the
// run's process, so that runs at the same time in one scene keep apart.
namespace {

std::string capturaDe(const Escena& escena, pid_t proceso, const char* cual) {
    return escena.raiz + "." + std::to_string(proceso) + cual;
}

}  // namespace

Resultado ejecuta(const Escena& escena, const std::vector<std::string>& argumentos, const Opciones& opciones) {
    const bool capturada = opciones.consola < 0;
    std::vector<std::string> orden;
    std::istringstream lanzador(variable("TXT2NIDS_LANZADOR", ""));
    for (std::string palabra; lanzador >> palabra;) orden.push_back(palabra);
    orden.push_back(opciones.programa.empty() ? elConvertidor() : opciones.programa);
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());

    const pid_t hijo = fork();
    if (hijo == 0) {
        std::vector<char*> argv;
        for (std::string& parte : orden) argv.push_back(parte.data());
        argv.push_back(nullptr);
        const std::string salida = capturaDe(escena, getpid(), ".salida");
        const std::string errores = capturaDe(escena, getpid(), ".errores");
        if (chdir(escena.trabajo.c_str()) != 0) _exit(126);
        if (opciones.limite != RLIM_INFINITY) {
            const rlimit tope{opciones.limite, opciones.limite};
            setrlimit(RLIMIT_FSIZE, &tope);
        }
        // Every signal with its default action and let through, whatever
        // the tests were started with (a background job ignores SIGINT and
        // SIGQUIT), and so the signal of a write past the size limit, which
        // the converter must ignore to fail as on a full disk. Windows has
        // no such signal, nor does Wine keep it from its programs.
        for (int senal = 1; senal < NSIG; ++senal) signal(senal, SIG_DFL);
        signal(SIGXFSZ, esWindows() ? SIG_IGN : SIG_DFL);
        sigset_t ninguna;
        sigemptyset(&ninguna);
        sigprocmask(SIG_SETMASK, &ninguna, nullptr);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(capturada ? open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : opciones.consola, 1);
        dup2(open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (opciones.abiertos != RLIM_INFINITY) {
            // Counted from the lowest free descriptor, which its first file takes.
            const int libre = dup(0);
            close(libre);
            const rlim_t tope = static_cast<rlim_t>(libre) + opciones.abiertos;
            const rlimit abiertos{tope, tope};
            setrlimit(RLIMIT_NOFILE, &abiertos);
        }
        if (opciones.alArrancar) opciones.alArrancar();
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (opciones.mientras) opciones.mientras(hijo);
    Resultado resultado;
    int estado = 0;
    rusage uso{};
    wait4(hijo, &estado, 0, &uso);
    resultado.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    resultado.memoriaKiB = uso.ru_maxrss;
    const std::string salida = capturaDe(escena, hijo, ".salida");
    const std::string errores = capturaDe(escena, hijo, ".errores");
    if (capturada) {
        resultado.salida = leeFichero(salida);
        unlink(salida.c_str());
    }
    resultado.errores = leeFichero(errores);
    unlink(errores.c_str());
    return resultado;
}

void esperaAQueSeanViejos() { usleep(100000); }

namespace {

// A copy of the converter in the scene's root, for another user to run, as
// the one built may lie in a folder that only its owner can enter (root's
// home, or one made by mktemp -d). Returns it when that user, as hazteOtro
// makes the process, can run it and enter the working directory; else
// nothing, the scene's folders being out of that user's reach.
std::string copiaParaOtro(const Escena& escena, const std::function<void()>& hazteOtro) {
    const std::string copia = escena.raiz + "/" + std::filesystem::path(elConvertidor()).filename().string();
    std::error_code fallo;
    std::filesystem::copy_file(elConvertidor(), copia, fallo);
    if (fallo || chmod(copia.c_str(), 0755) != 0) return {};
    const pid_t hijo = fork();
    if (hijo == 0) {
        hazteOtro();
        _exit(access(copia.c_str(), X_OK) == 0 && access(escena.trabajo.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int estado = 0;
    const bool alcanza = waitpid(hijo, &estado, 0) == hijo && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    return alcanza ? copia : std::string();
}

}  // namespace

void ejecutaComo(const Escena& escena, uid_t usuario, gid_t grupo, const std::vector<gid_t>& otrosGrupos,
                 Opciones& opciones) {
    EXPECT_EQ(chmod(escena.raiz.c_str(), 0755), 0);
    // Ends with status 126 where the process cannot become that user.
    opciones.alArrancar = [=] {
        if (setgroups(otrosGrupos.size(), otrosGrupos.data()) != 0 || setgid(grupo) != 0 || setuid(usuario) != 0) {
            _exit(126);
        }
    };
    opciones.programa = copiaParaOtro(escena, opciones.alArrancar);
    if (opciones.programa.empty()) {
        GTEST_SKIP() << "no copy of " << elConvertidor() << " that user " << usuario << " can run could be made in "
                     << escena.raiz << ": set TMPDIR to a folder that every user can enter";
    }
}

void preparaSegundoViejo(const Escena& escena, bool enlace) {
    const std::string segundo = escena.trabajo + "/Segundo.nids";
    if (enlace) {
        escribeFichero(escena.raiz + "/fuera.nids", kViejo);
        ASSERT_EQ(symlink("../fuera.nids", segundo.c_str()), 0);
    } else {
        escribeFichero(segundo, kViejo);
    }
}

void compruebaSegundoViejo(const Escena& escena, bool enlace) {
    EXPECT_EQ(std::filesystem::is_symlink(escena.trabajo + "/Segundo.nids"), enlace);
    Ficheros esperados = kPrimeroCompleto;
    esperados["Segundo.nids"] = kViejo;
    EXPECT_EQ(ficherosDe(escena.trabajo), esperados) << "earlier files complete, the old one kept, none behind";
    if (enlace) {
        EXPECT_EQ(leeFichero(escena.raiz + "/fuera.nids"), kViejo) << "the file outside is unchanged";
    }
}
