// End-to-end tests: interrupted runs and old files changed under the
// converter. The listing comes through a FIFO, so that the run waits in the
// middle of a block while the test sends a signal or changes the old file.

#include "e2e_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Waits, polling, until hecho() holds; false when it does not within ten
// seconds.
bool esperaA(const std::function<bool()>& hecho) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hecho()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        usleep(1000);
    }
    return true;
}

// Whether the process is asleep, such as waiting for input.
bool duerme(pid_t proceso) {
    const std::string estado = leeFichero("/proc/" + std::to_string(proceso) + "/stat");
    const size_t parentesis = estado.rfind(") ");  // behind the program's name
    return parentesis != std::string::npos && estado.compare(parentesis + 2, 1, "S") == 0;
}

// Writes texto into the FIFO held open at escritura, without blocking, as the
// converter reads it; false when it is not all taken within ten seconds.
bool escribeEnFifo(int escritura, const std::string& texto) {
    size_t escritos = 0;
    return esperaA([&] {
        const ssize_t hecho = write(escritura, texto.data() + escritos, texto.size() - escritos);
        if (hecho > 0) escritos += static_cast<size_t>(hecho);
        return escritos == texto.size();
    });
}

// The listing comes through a FIFO, its second block's header and a good
// part of its data lines, and then nothing more: the signal lands while the
// block's file is open. The run ends by that signal, leaving the first
// block's file complete and the old Segundo.nids as it was: so for every
// signal that ends a process by default and can be caught, whether it ends
// a session, comes from a timer or a limit, or is sent by a user's script. A
// signal ignored when the run starts, as a background job ignores SIGQUIT,
// stays ignored: the run goes on to the end of the listing; one blocked then
// stays blocked, though the run holds its signals back for a moment as it
// makes the block's file, and is still pending as it ends. An old file that
// only its owner may read is not opened to others by the bytes that are to
// replace it: the block's file, while written, grants them nothing either.
// Wine turns SIGINT into the console's Ctrl-C event, after which the Windows
// build ends with status 130; the other signals it does not pass on.
// Valgrind keeps SIGSTKFLT and the last real-time signal for itself: under a
// launcher those rows are left out. qemu's user mode ends a read with EINTR
// when a signal that its program ignores comes, which no kernel does: under
// qemu the ignored row is left out too.
TEST(Faults, InterruptedInTheMiddleOfABlock) {
    const struct {
        int senal;
        bool enlace = false;
        bool ignorada = false;   // ignored as the run starts
        bool privado = false;    // the old file is the owner's alone (0600), and so is the block's file meanwhile
        bool bloqueada = false;  // blocked as the run starts
    } casos[] = {
        {SIGINT},
        {SIGTERM, true},
        {SIGHUP},
        {SIGQUIT},
        {SIGALRM},
        {SIGVTALRM},
        {SIGPROF},
        {SIGUSR1},
        {SIGUSR2},
        {SIGXCPU},
        {SIGPOLL},
        {SIGPWR},
        {SIGSTKFLT},
        {SIGRTMIN},
        {SIGRTMAX},
        {SIGQUIT, false, true},
        {SIGTERM, false, false, true},
        {SIGUSR1, false, false, false, true},
    };
    const bool conLanzador = !variable("TXT2NIDS_LANZADOR", "").empty();
    const bool bajoQemu = variable("TXT2NIDS_LANZADOR", "").rfind("qemu-", 0) == 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(strsignal(caso.senal)) + (caso.ignorada ? ", ignored as the run starts" : "") +
                     (caso.bloqueada ? ", blocked as the run starts" : ""));
        if (esWindows() && caso.senal != SIGINT) continue;
        if (conLanzador && (caso.senal == SIGSTKFLT || caso.senal == SIGRTMAX)) continue;
        if (bajoQemu && caso.ignorada) continue;
        const Escena escena;
        preparaSegundoViejo(escena, caso.enlace);
        if (caso.privado) {
            ASSERT_EQ(chmod((escena.trabajo + "/Segundo.nids").c_str(), 0600), 0);
        }
        const std::string fifo = escena.raiz + "/listado.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::string listado = "Export 1, Name Primero, x\nx\n0x00000001\n0x00000002\nExport 2, Name Segundo, x\nx\n";
        // More than one read of the listing takes, so that the block is
        // under way before the converter waits for more.
        constexpr int kNidsDelSegundo = 200000;
        for (int i = 0; i < kNidsDelSegundo; ++i) listado += "0x00000003\n";
        // Open for writing before the converter starts, which Wine needs: it
        // opens the FIFO without waiting for a writer, and would take the
        // listing as empty. Opened for reading too, which Linux allows without
        // waiting for a reader; so written without blocking, should the
        // converter not read.
        int escritura = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(escritura, 0);
        bool enMedio = false;
        bool terminado = false;
        mode_t temporal = 0;  // the permissions of the block's file in the middle of the block
        Opciones opciones;
        opciones.alArrancar = [&] {
            // No core dump from the signals whose default action makes one.
            const rlimit ninguno{0, 0};
            setrlimit(RLIMIT_CORE, &ninguno);
            if (caso.ignorada) signal(caso.senal, SIG_IGN);
            if (caso.bloqueada) {
                sigset_t bloqueadas;
                sigemptyset(&bloqueadas);
                sigaddset(&bloqueadas, caso.senal);
                sigprocmask(SIG_BLOCK, &bloqueadas, nullptr);
            }
        };
        opciones.mientras = [&](pid_t hijo) {
            // The first block done, the converter waits for the rest of the second.
            enMedio = escribeEnFifo(escritura, listado) &&
                      esperaA([&] { return leeFichero(escena.trabajo + "/Primero.nids").size() == 8 && duerme(hijo); });
            for (const std::string& nombre : entradasDe(escena.trabajo)) {
                if (nombre.rfind("Segundo~", 0) == 0) temporal = datosDe(escena.trabajo + "/" + nombre).st_mode;
            }
            kill(hijo, enMedio ? caso.senal : SIGKILL);
            // The signal, ignored, is gone by now: the end of the listing
            // ends the block and the run.
            if (caso.ignorada || caso.bloqueada) {
                close(escritura);
                escritura = -1;
            }
            // Left for ejecuta to collect; killed should the signal not end it.
            siginfo_t fin{};
            terminado = esperaA([&] {
                return waitid(P_PID, static_cast<id_t>(hijo), &fin, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       fin.si_pid == hijo;
            });
            if (!terminado) kill(hijo, SIGKILL);
        };
        const Resultado resultado = ejecuta(escena, {"../listado.txt"}, opciones);
        if (escritura >= 0) close(escritura);  // only now: the end of the listing would end the block
        ASSERT_TRUE(enMedio) << "the converter did not get to wait in the second block";
        EXPECT_TRUE(terminado) << "the signal did not end the run";
        if (caso.privado) {
            EXPECT_EQ(temporal & 07777, 0600U) << "while it is written, the block's file grants others nothing";
        }
        if (caso.ignorada || caso.bloqueada) {
            EXPECT_EQ(resultado.estado, 0) << "the signal stayed ignored or blocked";
            Ficheros esperados = kPrimeroCompleto;
            for (int i = 0; i < kNidsDelSegundo; ++i) esperados["Segundo.nids"] += registroDe(3);
            EXPECT_EQ(ficherosDe(escena.trabajo), esperados) << "the second block written whole, none behind";
        } else {
            EXPECT_EQ(resultado.estado, esWindows() ? 130 : 128 + caso.senal) << "ended as an interrupted run";
            compruebaSegundoViejo(escena, caso.enlace);
        }
    }
}

// The old file changes while its block is read. The listing comes through a
// FIFO, which stops after a part of the block of 32,868 NIDs, and goes on
// once the file has changed: after 100 lines, before the converter first
// compares the block with the file, or after 24,500, past that comparison.
// Another file takes its name, or it is written, touched, given other
// permissions or renamed, or its archive attribute is cleared. A file
// written holds the block with one record changed: the first, which the
// first comparison has passed, or the last.
// Either the block's file takes the name, or, when the part found equal may
// be gone from the file it would be copied from, the run stops, saying that
// the file changed, and leaves the old file as the change left it and
// nothing else.
TEST(Faults, OldFileChangedDuringTheBlock) {
    enum Cambio { sustituido, reescrito, tocado, conOtrosPermisos, renombrado, sinArchivo };
    const struct {
        const char* porque;
        Cambio cambio;
        int lineasAntes;  // the block's data lines before the change
        bool primero;     // the other bytes differ in the first record, else in the last
        bool completo;    // the block's file takes the name
    } casos[] = {{"another file of the same size takes its name", sustituido, 24500, true, true},
                 {"rewritten in place before the first comparison", reescrito, 100, false, true},
                 {"rewritten in place past the first comparison", reescrito, 24500, true, false},
                 {"touched past the first comparison", tocado, 24500, true, false},
                 {"chmod past the first comparison", conOtrosPermisos, 24500, true, false},
                 {"renamed past the first comparison", renombrado, 24500, true, false},
                 {"archive attribute cleared past the first comparison", sinArchivo, 24500, true, false}};
    constexpr int kNids = 32868;
    std::vector<std::string> lineas;
    std::string bloque;
    for (int i = 0; i < kNids; ++i) {
        char linea[16];
        std::snprintf(linea, sizeof linea, "0x%08X\n", static_cast<unsigned>(i));
        lineas.emplace_back(linea);
        bloque += registroDe(static_cast<unsigned>(i));
    }
    for (const auto& caso : casos) {
        const Escena escena;
        const std::string grande = escena.trabajo + "/Grande.nids";
        const std::string renombre = escena.trabajo + "/Grande.viejo";
        std::string otro = bloque;
        otro[caso.primero ? 0 : otro.size() - 4] ^= 0x55;
        escribeFichero(grande, bloque);
        esperaAQueSeanViejos();
        const std::string fifo = escena.raiz + "/listado.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        // Open for writing before the converter starts, for Wine: see
        // InterruptedInTheMiddleOfABlock.
        const int escritura = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(escritura, 0);
        std::string antes = "Export 1, Name Grande, x\nx\n";
        std::string despues;
        for (int i = 0; i < kNids; ++i) (i < caso.lineasAntes ? antes : despues) += lineas[static_cast<size_t>(i)];
        bool cambiado = false;
        Opciones opciones;
        opciones.mientras = [&](pid_t hijo) {
            // Everything written so far read, the converter waits for more.
            cambiado = escribeEnFifo(escritura, antes) && esperaA([&] {
                           int pendientes = -1;
                           return ioctl(escritura, FIONREAD, &pendientes) == 0 && pendientes == 0 && duerme(hijo);
                       });
            if (caso.cambio == sustituido) {
                escribeFichero(escena.raiz + "/otro.nids", otro);
                cambiado = cambiado && rename((escena.raiz + "/otro.nids").c_str(), grande.c_str()) == 0;
            } else if (caso.cambio == reescrito) {
                const int reescritura = open(grande.c_str(), O_WRONLY | O_CLOEXEC);
                cambiado =
                    cambiado && pwrite(reescritura, otro.data(), otro.size(), 0) == static_cast<ssize_t>(otro.size());
                close(reescritura);
            } else if (caso.cambio == tocado) {
                cambiado = cambiado && utimensat(AT_FDCWD, grande.c_str(), nullptr, 0) == 0;
            } else if (caso.cambio == conOtrosPermisos) {
                cambiado = cambiado && chmod(grande.c_str(), 0600) == 0;
            } else if (caso.cambio == renombrado) {
                cambiado = cambiado && rename(grande.c_str(), renombre.c_str()) == 0;
            } else {
                // As a backup tool leaves it under Wine, which keeps the attributes there.
                cambiado = cambiado && setxattr(grande.c_str(), kAtributosDeWine, "0x0", 3, 0) == 0;
            }
            if (!escribeEnFifo(escritura, despues)) kill(hijo, SIGKILL);
            close(escritura);
        };
        const Resultado resultado = ejecuta(escena, {"../listado.txt"}, opciones);
        ASSERT_TRUE(cambiado) << caso.porque << ": the old file was not changed in the middle of the block";
        EXPECT_EQ(resultado.errores, "") << caso.porque;
        const std::string mensaje =
            conFinDeLinea("El fichero de salida Grande.nids cambi\xC3\xB3 durante la conversi\xC3\xB3n\n");
        const bool conMensaje =
            resultado.salida.size() >= mensaje.size() &&
            resultado.salida.compare(resultado.salida.size() - mensaje.size(), mensaje.size(), mensaje) == 0;
        EXPECT_EQ(resultado.estado, caso.completo ? 0 : 1) << caso.porque;
        EXPECT_EQ(conMensaje, !caso.completo) << caso.porque;
        Ficheros esperados = {{"Grande.nids", caso.cambio == reescrito && !caso.completo ? otro : bloque}};
        if (caso.cambio == renombrado) esperados = {{"Grande.viejo", bloque}};
        const Ficheros hechos = ficherosDe(escena.trabajo);
        EXPECT_TRUE(hechos == esperados) << caso.porque << ": " << hechos.size()
                                         << " files, or Grande.nids holds other bytes";
    }
}

}  // namespace
