// The entry point on POSIX systems, where the arguments come in UTF-8.
#include <csignal>

#include "conversion.h"

int main(int argc, char** argv) {
    // A console that is a closed pipe then fails like a full disk, and is
    // reported at the end, instead of ending the run before every file is written.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    return ejecuta(argc, argc >= 2 ? argv[1] : "");
}
