// The entry point on POSIX systems, where the arguments come in UTF-8.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "conversion.h"

int main(int argc, char** argv) {
    // A standard descriptor closed at the start would be taken by the first
    // file the run opens, and the console written into that file: each is
    // opened on the null device instead, for reading only, so that a closed
    // console still fails as one that cannot be written.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) != descriptor) return 1;
    }
    // A console that is a closed pipe then fails like a full disk, and is
    // reported at the end, instead of ending the run before every file is
    // written; a file past the size limit fails as on a full disk too.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    return ejecuta(argc, argc >= 2 ? argv[1] : "");
}
