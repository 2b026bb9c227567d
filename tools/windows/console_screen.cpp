// console_screen [--unwritable] COMMAND [ARGUMENT...]: runs the command in a
// console window of its own, waits for it, and prints the text that the
// window then shows on standard output, in UTF-8, one line per line of the
// window, each ending with CRLF; it exits with the command's exit status.
//
// The command's standard output is the console window; its standard input
// and standard error are this program's own. With --unwritable its standard
// output is the console's input instead: a console that cannot be written.
// This program stays in the console all along, so that the command is never
// its console's only process.
//
// The window's buffer is larger than any text of the tests, so that nothing
// scrolls away. A line wider than the buffer wraps onto the next row, and
// the rows are joined again here: a row whose last cell was written goes on
// in the next one. (Wine's console keeps the cursor on a full row until the
// next character, so a line exactly as wide as the buffer would be joined
// with the line below it; the width is chosen so that no test has one.)
// Every cell starts with an attribute that the command never writes, which
// tells the spaces it wrote from the empty rest of a row.
//
// console_screen --alone [--own-input | --own-output | --no-window | --ctrl-c]
// COMMAND [ARGUMENT...]: runs the command alone in a new
// console (CREATE_NEW_CONSOLE), as Explorer starts a program, with that
// console's standard handles; with --own-input (--own-output) its standard
// input (output) is this program's own instead, and with --no-window the
// console has no window (CREATE_NO_WINDOW).
// A command still running kSettle after its start is taken to wait for
// Enter: only then does this program attach to its console (a process that
// attaches counts as one of the console's own), read what the window shows,
// check that the command still runs, and enter Enter, or with --ctrl-c
// press Ctrl-C there (which this program ignores). It then prints
// that text as above, though spaces at the end of a row count as empty
// there, and exits with the command's status. A command that ends before
// Enter, or does not end after it, is said so on standard error.
//
// console_screen --detached | --null-handles COMMAND [ARGUMENT...]: runs the
// command without standard handles, with no console at all
// (DETACHED_PROCESS) or in this program's console with all three handles
// null, waits for it and exits with its status.
//
// console_screen --holding FILE COMMAND [ARGUMENT...]: opens the file FILE
// (a name without spaces) for reading, shared with no one, as another
// program may hold a file, runs the command with this program's standard
// handles while it holds it, waits for it and exits with its status.

#include <windows.h>

#include <cstring>
#include <string>

namespace {

constexpr SHORT kColumns = 1000;
constexpr SHORT kRows = 2000;
constexpr WORD kNeverWritten = BACKGROUND_BLUE;
constexpr WORD kWritten = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr int kCannotRun = 125;
constexpr DWORD kSettle = 5000;          // ms: longer than any start of the command under Wine
constexpr DWORD kEndAfterEnter = 10000;  // ms

// What follows this program's own name on its command line, quoted as given,
// so that the command gets its arguments exactly as they came.
std::wstring commandBehindOwnName() {
    const wchar_t* rest = GetCommandLineW();
    if (*rest == L'"') {
        rest = std::wcschr(rest + 1, L'"');
        rest = rest == nullptr ? L"" : rest + 1;
    } else {
        rest += std::wcscspn(rest, L" \t");
    }
    rest += std::wcsspn(rest, L" \t");
    return rest;
}

// Takes the option from the start of the command, if it stands there.
bool takeOption(std::wstring& command, const wchar_t* option) {
    const size_t size = std::wcslen(option);
    if (command.compare(0, size, option) != 0 || (command.size() > size && command[size] != L' ')) return false;
    command.erase(0, command.find_first_not_of(L" \t", size));
    return true;
}

// A copy of the handle that a child process inherits; the handle itself when
// there is none to copy.
HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
        return handle;
    }
    return copy;
}

HANDLE openInheritable(const wchar_t* name) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       0, nullptr);
}

void say(HANDLE where, const std::string& text) {
    DWORD written = 0;
    static_cast<void>(WriteFile(where, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
}

// A console of this program's own, whatever it was started with, its screen
// buffer sized and marked as never written; returns the screen buffer.
HANDLE newConsole() {
    static_cast<void>(FreeConsole());
    if (AllocConsole() == 0) return INVALID_HANDLE_VALUE;
    HANDLE screen = openInheritable(L"CONOUT$");
    DWORD cells = 0;
    if (screen == INVALID_HANDLE_VALUE || SetConsoleScreenBufferSize(screen, COORD{kColumns, kRows}) == 0 ||
        FillConsoleOutputAttribute(screen, kNeverWritten, DWORD{kColumns} * kRows, COORD{0, 0}, &cells) == 0 ||
        SetConsoleTextAttribute(screen, kWritten) == 0 || SetConsoleCursorPosition(screen, COORD{0, 0}) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    return screen;
}

// The rows up to the cursor, each without its empty cells at the end, the
// wrapped ones joined; the cursor's own row has no line end. The cells never
// written are told by their attribute when marked, else they are the spaces.
std::wstring screenText(HANDLE screen, bool marked) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    static_cast<void>(GetConsoleScreenBufferInfo(screen, &info));
    const SHORT columns = info.dwSize.X;
    const SHORT lastRow = info.dwCursorPosition.Y;
    const DWORD cells = DWORD{static_cast<WORD>(columns)} * static_cast<DWORD>(lastRow + 1);
    std::wstring letters(cells, L' ');
    std::basic_string<WORD> attributes(cells, kNeverWritten);
    DWORD read = 0;
    static_cast<void>(ReadConsoleOutputCharacterW(screen, letters.data(), cells, COORD{0, 0}, &read));
    static_cast<void>(ReadConsoleOutputAttribute(screen, attributes.data(), cells, COORD{0, 0}, &read));
    std::wstring text;
    for (SHORT row = 0; row <= lastRow; ++row) {
        const size_t start = static_cast<size_t>(row) * static_cast<size_t>(columns);
        size_t end = start + static_cast<size_t>(columns);
        while (end > start && (marked ? attributes[end - 1] == kNeverWritten : letters[end - 1] == L' ')) --end;
        text.append(letters, start, end - start);
        if (row < lastRow && end < start + static_cast<size_t>(columns)) text += L"\r\n";
    }
    return text;
}

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Enters Enter on the console's input: a key pressed and let go.
void pressEnter(HANDLE keys) {
    INPUT_RECORD presses[2]{};
    for (int i = 0; i < 2; ++i) {
        presses[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = presses[i].Event.KeyEvent;
        key.bKeyDown = i == 0 ? TRUE : FALSE;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = VK_RETURN;
        key.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    static_cast<void>(WriteConsoleInputW(keys, presses, 2, &written));
}

DWORD exitStatus(HANDLE process) {
    DWORD status = 0;
    static_cast<void>(GetExitCodeProcess(process, &status));
    return status;
}

// The command alone in a new console; see --alone at the top.
int runAlone(std::wstring command, bool ownInput, bool ownOutput, bool noWindow, bool interrupt) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (ownInput || ownOutput) {
        // The handles left empty are the new console's.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ownInput ? inheritable(GetStdHandle(STD_INPUT_HANDLE)) : nullptr;
        startup.hStdOutput = ownOutput ? inheritable(output) : nullptr;
    }
    PROCESS_INFORMATION process{};
    const DWORD console = noWindow ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE;
    if (command.empty() || CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, console, nullptr, nullptr,
                                          &startup, &process) == 0) {
        say(errors, "console_screen: the command could not be started: " + utf8(command) + "\n");
        return kCannotRun;
    }
    static_cast<void>(FreeConsole());
    if (WaitForSingleObject(process.hProcess, kSettle) == WAIT_OBJECT_0 ||
        AttachConsole(process.dwProcessId) == 0) {  // it ended in between
        say(errors, "console_screen: the command ended before Enter was pressed\n");
        WaitForSingleObject(process.hProcess, INFINITE);
        return static_cast<int>(exitStatus(process.hProcess));
    }
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    HANDLE keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    const std::wstring text = screenText(screen, false);
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
        say(errors, "console_screen: the command ended before Enter was pressed\n");
        return static_cast<int>(exitStatus(process.hProcess));
    }
    if (interrupt) {
        static_cast<void>(SetConsoleCtrlHandler(nullptr, TRUE));
        static_cast<void>(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    } else {
        pressEnter(keys);
    }
    if (WaitForSingleObject(process.hProcess, kEndAfterEnter) != WAIT_OBJECT_0) {
        static_cast<void>(TerminateProcess(process.hProcess, kCannotRun));
        say(errors, "console_screen: the command did not end after Enter\n");
        return kCannotRun;
    }
    say(output, utf8(text));
    return static_cast<int>(exitStatus(process.hProcess));
}

// The command without standard handles; see --detached at the top.
int runWithoutHandles(std::wstring command, bool detached) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!detached) startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    PROCESS_INFORMATION process{};
    if (command.empty() || CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                          detached ? DETACHED_PROCESS : 0, nullptr, nullptr, &startup, &process) == 0) {
        say(GetStdHandle(STD_ERROR_HANDLE),
            "console_screen: the command could not be started: " + utf8(command) + "\n");
        return kCannotRun;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    return static_cast<int>(exitStatus(process.hProcess));
}

// The command while the file named first is held; see --holding at the top.
int runHolding(std::wstring command) {
    const size_t end = command.find(L' ');
    const std::wstring name = command.substr(0, end);
    command.erase(0, end == std::wstring::npos ? end : command.find_first_not_of(L" \t", end));
    HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        say(GetStdHandle(STD_ERROR_HANDLE), "console_screen: the file could not be held: " + utf8(name) + "\n");
        return kCannotRun;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (command.empty() ||
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) == 0) {
        say(GetStdHandle(STD_ERROR_HANDLE),
            "console_screen: the command could not be started: " + utf8(command) + "\n");
        return kCannotRun;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(held);
    return static_cast<int>(exitStatus(process.hProcess));
}

}  // namespace

int wmain() {
    std::wstring command = commandBehindOwnName();
    const bool unwritable = takeOption(command, L"--unwritable");
    const bool alone = !unwritable && takeOption(command, L"--alone");
    const bool ownInput = alone && takeOption(command, L"--own-input");
    const bool ownOutput = alone && !ownInput && takeOption(command, L"--own-output");
    const bool noWindow = alone && !ownInput && !ownOutput && takeOption(command, L"--no-window");
    const bool interrupt = alone && !ownInput && !ownOutput && !noWindow && takeOption(command, L"--ctrl-c");
    if (alone) return runAlone(command, ownInput, ownOutput, noWindow, interrupt);
    if (takeOption(command, L"--detached")) return runWithoutHandles(command, true);
    if (takeOption(command, L"--null-handles")) return runWithoutHandles(command, false);
    if (takeOption(command, L"--holding")) return runHolding(command);
    // The handles this program was started with, before the new console
    // replaces them.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE input = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    HANDLE errors = inheritable(GetStdHandle(STD_ERROR_HANDLE));

    HANDLE screen = newConsole();
    if (screen == INVALID_HANDLE_VALUE) {
        say(errors, "console_screen: no console window could be made\n");
        return kCannotRun;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = unwritable ? openInheritable(L"CONIN$") : screen;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    if (command.empty() ||
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) == 0) {
        say(errors, "console_screen: the command could not be started: " + utf8(command) + "\n");
        return kCannotRun;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    say(output, utf8(screenText(screen, true)));
    return static_cast<int>(exitStatus(process.hProcess));
}
