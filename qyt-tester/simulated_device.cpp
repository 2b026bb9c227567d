// The simulated device: the platform layer of the desktop builds (Linux and
// Windows, and Linux on other processors under an emulator), so that
// qyt-tester runs anywhere. Its debug screen is standard output; the state of
// the device comes from the environment:
//
//   QYT_FREE_MEM   what sceKernelMaxFreeMemSize returns; unset, 24 MiB, all
//                  of the device's user memory
//   QYT_CPU_CLOCK  what scePowerGetCpuClockFrequency returns; unset, the CPU
//                  clock last set (222 before any set)
//   QYT_BUTTONS    the button words of successive controller samples,
//                  comma-separated; unset, one sample per line of standard
//                  input, "x" (or "X") for Cross and anything else for none
//   QYT_TRACE      a file to which every call is appended, one line each
//
// Numbers are decimal, or hexadecimal behind 0x, with "-" in front for a
// negative one, and must fit in 32 bits. A bad value is refused before the
// report starts, and a run whose samples run out is ended: both with status 2
// and a message on standard error. Otherwise the exit ends the run with
// status 0 when both checks passed and 1 when one failed, so that a script
// can tell the two apart.
//
// The desktop's entry point is here too: --help (or -h, and /? on Windows) as
// the first argument prints the variables and the statuses in place of a run,
// and --version the version and the commit built from; any other argument is
// ignored, as the program on the device takes none.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "commit.h"
#include "platform.h"

#ifndef __mips__
// Only MIPS links place a global pointer; elsewhere module_info points here.
// With C++ linkage, as module.cpp declares it.
char _gp[1];
#endif

// main.cpp's count of failed checks, for the exit status.
extern int32_t nbErrors;

namespace {

constexpr int kChecksFailedStatus = 1;
constexpr int kFailureStatus = 2;
constexpr int32_t kAllUserMemory = 24 * 1024 * 1024;
constexpr int kCpuMHzAtStart = 222;
constexpr uint32_t kMicrosecondsPerSample = 16667;  // one sample a frame, at 60 Hz

struct Device {
    bool started = false;
    int32_t freeBytes = kAllUserMemory;
    bool cpuClockGiven = false;  // QYT_CPU_CLOCK is set
    int32_t cpuClockGivenMHz = 0;
    int cpuMHz = kCpuMHzAtStart;
    bool buttonsFromInput = true;  // QYT_BUTTONS is unset
    std::vector<uint32_t> buttons;
    size_t samplesTaken = 0;
    std::FILE* trace = nullptr;
    bool consoleFailed = false;  // a console window did not take a text
};

Device device;

// The run already fails; a screen or standard error that fails too cannot
// change that.
[[noreturn]] void stop(const std::string& message) {
    static_cast<void>(std::fflush(stdout));
    static_cast<void>(std::fprintf(stderr, "qyt-tester: %s\n", message.c_str()));
    std::exit(kFailureStatus);
}

// ---------------------------------------------------------------------------
// Reading the environment.

constexpr char kNumberForm[] =
    "a 32-bit number (decimal, or hexadecimal behind 0x, with - in front for a negative one)";

constexpr int kNotADigit = 16;  // too large for either base

int digitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return kNotADigit;
}

// A 32-bit number as its bit pattern: -1, 4294967295 and 0xFFFFFFFF are one
// and the same.
bool parseWord(const std::string& text, uint32_t& word) {
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    int base = 10;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    if (at == text.size()) return false;
    const uint64_t limit = negative ? uint64_t{1} << 31 : uint64_t{0xFFFFFFFF};
    uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const int digit = digitValue(text[at]);
        if (digit >= base) return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (magnitude > limit) return false;
    }
    word = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

uint32_t wordFromVariable(const char* name, const char* text) {
    uint32_t word = 0;
    if (!parseWord(text, word)) stop(std::string(name) + " is \"" + text + "\", not " + kNumberForm);
    return word;
}

std::vector<uint32_t> buttonsFromList(const char* text) {
    std::vector<uint32_t> buttons;
    const std::string list = text;
    size_t start = 0;
    for (;;) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        uint32_t word = 0;
        if (!parseWord(item, word)) {
            stop("QYT_BUTTONS is \"" + list + "\": its sample " + std::to_string(buttons.size() + 1) + " is \"" + item +
                 "\", not " + kNumberForm);
        }
        buttons.push_back(word);
        if (comma == list.size()) return buttons;
        start = comma + 1;
    }
}

// Every variable is read at the first call, so that a bad value stops the run
// before anything is shown.
Device& startedDevice() {
    if (device.started) return device;
    device.started = true;
    if (const char* text = std::getenv("QYT_FREE_MEM")) {
        device.freeBytes = static_cast<int32_t>(wordFromVariable("QYT_FREE_MEM", text));
    }
    if (const char* text = std::getenv("QYT_CPU_CLOCK")) {
        device.cpuClockGiven = true;
        device.cpuClockGivenMHz = static_cast<int32_t>(wordFromVariable("QYT_CPU_CLOCK", text));
    }
    if (const char* text = std::getenv("QYT_BUTTONS")) {
        device.buttonsFromInput = false;
        device.buttons = buttonsFromList(text);
    }
    if (const char* path = std::getenv("QYT_TRACE")) {
        // Binary, so that the trace has the same line ends on every system.
        device.trace = std::fopen(path, "ab");
        if (device.trace == nullptr) {
            stop(std::string("QYT_TRACE is \"") + path +
                 "\", a file that cannot be opened for appending: " + std::strerror(errno));
        }
    }
    return device;
}

// ---------------------------------------------------------------------------
// The trace.

// The text as a C string literal, with its quotes.
std::string cLiteral(const std::string& text) {
    std::string literal = "\"";
    for (const char letter : text) {
        const auto byte = static_cast<unsigned char>(letter);
        if (letter == '\n') {
            literal += "\\n";
        } else if (letter == '\t') {
            literal += "\\t";
        } else if (letter == '\r') {
            literal += "\\r";
        } else if (letter == '"' || letter == '\\') {
            literal += '\\';
            literal += letter;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char octal[8];
            static_cast<void>(std::snprintf(octal, sizeof octal, "\\%03o", byte));  // always fits
            literal += octal;
        } else {
            literal += letter;
        }
    }
    return literal + "\"";
}

void trace(const Device& state, const std::string& call) {
    if (state.trace == nullptr) return;
    if (std::fprintf(state.trace, "%s\n", call.c_str()) < 0 || std::fflush(state.trace) != 0) {
        stop(std::string("the trace could not be written: ") + std::strerror(errno));
    }
}

// ---------------------------------------------------------------------------
// The screen and the controller.

bool screenIsTerminal() {
#ifdef _WIN32
    // The Windows console would show the escape sequences as text.
    return false;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

std::string formatted(const char* format, std::va_list arguments) {
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    static_cast<void>(std::vsnprintf(text.data(), text.size(), format, arguments));  // its length is known
    text.resize(static_cast<size_t>(length));
    return text;
}

// Puts the text on the screen, standard output.
void show([[maybe_unused]] Device& state, const std::string& text) {
#ifdef _WIN32
    // A console window is given the text in UTF-16, with CRLF line ends: the C
    // runtime's stream would pass the bytes through a code page of its own.
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) != 0) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring letters(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), letters.data(), length);
        std::wstring lines;
        for (const wchar_t letter : letters) {
            if (letter == L'\n') lines += L'\r';
            lines += letter;
        }
        DWORD written = 0;
        if (WriteConsoleW(console, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) == 0 ||
            written != lines.size()) {
            state.consoleFailed = true;
        }
        return;
    }
#endif
    static_cast<void>(std::fputs(text.c_str(), stdout));  // a failure is caught when the program exits
}

// Every text shown has reached the screen.
void checkScreenWritten(const Device& state) {
    if (state.consoleFailed) stop("the screen could not be written: the console did not take the text");
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        stop(std::string("the screen could not be written: ") + std::strerror(errno));
    }
}

// ---------------------------------------------------------------------------
// The help and the version.

// The commit comes from commit.h, which the build makes.
constexpr char kVersion[] = "qyt-tester " QYT_TESTER_VERSION " (" QYT_TESTER_COMMIT ")\n";

constexpr char kHelp[] =
    "Usage: qyt-tester\n"
    "The PSP self-test on a simulated device: it checks that the kernel reports at\n"
    "least 20 MiB of free memory and that the CPU clock can be set to 333 MHz,\n"
    "shows its report on standard output, the device's debug screen, and waits\n"
    "for Cross.\n"
    "\n"
    "The device's state comes from these variables:\n"
    "  QYT_FREE_MEM   the free memory the kernel reports, in bytes (unset: 24 MiB)\n"
    "  QYT_CPU_CLOCK  the CPU clock read back, in MHz (unset: the clock last set)\n"
    "  QYT_BUTTONS    the button words of successive controller samples,\n"
    "                 comma-separated, Cross 0x4000 (unset: a line of standard\n"
    "                 input per sample, x for Cross)\n"
    "  QYT_TRACE      a file to which every call of the device is appended\n"
    "Numbers are decimal, or hexadecimal behind 0x, with - in front for a\n"
    "negative one, and fit in 32 bits.\n"
    "\n"
    "Exit status:\n"
    "  0  Cross pressed, both checks passed; also for this help and --version\n"
    "  1  Cross pressed, a check failed\n"
    "  2  a bad variable, the samples ran out before Cross, or the screen could\n"
    "     not be written\n";

bool isHelpOption(const std::string& argument) {
#ifdef _WIN32
    if (argument == "/?") return true;
#endif
    return argument == "--help" || argument == "-h";
}

// One line of standard input without its line end; false once it has ended.
bool readInputLine(std::string& line) {
    line.clear();
    int letter = 0;
    while ((letter = std::getchar()) != EOF && letter != '\n') line += static_cast<char>(letter);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return letter != EOF || !line.empty();
}

uint32_t nextButtons(Device& state) {
    if (!state.buttonsFromInput) {
        if (state.samplesTaken == state.buttons.size()) {
            stop("the controller samples ran out: all " + std::to_string(state.buttons.size()) +
                 " of QYT_BUTTONS were read and Cross was not among them");
        }
        return state.buttons[state.samplesTaken];
    }
    // What the screen shows must be seen before a person answers it. A screen
    // that cannot be written is caught when the program exits.
    static_cast<void>(std::fflush(stdout));
    std::string line;
    if (!readInputLine(line)) stop("the controller samples ran out: standard input ended before an \"x\" line");
    return line == "x" || line == "X" ? kCrossButton : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

extern "C" {

void pspDebugScreenInit(void) { trace(startedDevice(), "pspDebugScreenInit"); }

void pspDebugScreenClear(void) {
    trace(startedDevice(), "pspDebugScreenClear");
    if (screenIsTerminal()) static_cast<void>(std::fputs("\x1b[2J\x1b[H", stdout));
}

void pspDebugScreenPrintf(const char* format, ...) {
    Device& state = startedDevice();
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    trace(state, "pspDebugScreenPrintf " + cLiteral(text));
    show(state, text);
}

int32_t sceKernelMaxFreeMemSize(void) {
    const Device& state = startedDevice();
    trace(state, "sceKernelMaxFreeMemSize");
    return state.freeBytes;
}

int scePowerSetClockFrequency(int cpuMHz, int ramMHz, int busMHz) {
    Device& state = startedDevice();
    trace(state, "scePowerSetClockFrequency " + std::to_string(cpuMHz) + " " + std::to_string(ramMHz) + " " +
                     std::to_string(busMHz));
    state.cpuMHz = cpuMHz;
    return 0;
}

int scePowerGetCpuClockFrequency(void) {
    const Device& state = startedDevice();
    trace(state, "scePowerGetCpuClockFrequency");
    return state.cpuClockGiven ? state.cpuClockGivenMHz : state.cpuMHz;
}

// The records are the call's output: the trace shows the count alone.
int sceCtrlReadBufferPositive(SceCtrlData* samples, int count) {
    Device& state = startedDevice();
    trace(state, "sceCtrlReadBufferPositive " + std::to_string(count));
    int stored = 0;
    for (; stored < count; ++stored) {
        const uint32_t buttons = nextButtons(state);
        ++state.samplesTaken;
        samples[stored] = SceCtrlData{};
        samples[stored].TimeStamp = static_cast<uint32_t>(state.samplesTaken) * kMicrosecondsPerSample;
        samples[stored].Buttons = buttons;
    }
    return stored;
}

void sceKernelExitGame(void) {
    Device& state = startedDevice();
    trace(state, "sceKernelExitGame");
    checkScreenWritten(state);
    // Every line of the trace has been flushed already.
    if (state.trace != nullptr) static_cast<void>(std::fclose(state.trace));
    std::exit(nbErrors == 0 ? 0 : kChecksFailedStatus);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The desktop's entry point.

// main.cpp's main, which the desktop build renames (see CMakeLists.txt).
int qyt_tester_main(int argc, char* argv[]);

int main(int argc, char* argv[]) {
    if (argc > 1 && (isHelpOption(argv[1]) || std::strcmp(argv[1], "--version") == 0)) {
        show(device, isHelpOption(argv[1]) ? kHelp : kVersion);
        checkScreenWritten(device);
        return 0;
    }
    return qyt_tester_main(argc, argv);
}
