// console_screen [--unwritable] COMMAND [ARGUMENT...]: runs the command in a
// console window of its own, waits for it, and prints the text that the
// window then shows on standard output, in UTF-8, one line per line of the
// window, each ending with CRLF; it exits with the command's exit status.
//
// The command's standard output is the console window; its standard input
// and standard error are this program's own. With --unwritable its standard
// output is the console's input instead: a console that cannot be written.
//
// The window's buffer is larger than any text of the tests, so that nothing
// scrolls away. A line wider than the buffer wraps onto the next row, and
// the rows are joined again here: a row whose last cell was written goes on
// in the next one. (Wine's console keeps the cursor on a full row until the
// next character, so a line exactly as wide as the buffer would be joined
// with the line below it; the width is chosen so that no test has one.)
// Every cell starts with an attribute that the command never writes, which
// tells the spaces it wrote from the empty rest of a row.

#include <windows.h>

#include <cstring>
#include <string>

namespace {

constexpr SHORT kColumns = 1000;
constexpr SHORT kRows = 2000;
constexpr WORD kNeverWritten = BACKGROUND_BLUE;
constexpr WORD kWritten = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr int kCannotRun = 125;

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

// A copy of the handle that a child process inherits; the handle itself when
// there is none to copy.
HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) ==
        0) {
        return handle;
    }
    return copy;
}

HANDLE openInheritable(const wchar_t* name) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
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

// The rows up to the cursor, each without the cells never written, the
// wrapped ones joined; the cursor's own row has no line end.
std::wstring screenText(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    static_cast<void>(GetConsoleScreenBufferInfo(screen, &info));
    const SHORT lastRow = info.dwCursorPosition.Y;
    const DWORD cells = DWORD{kColumns} * static_cast<DWORD>(lastRow + 1);
    std::wstring letters(cells, L' ');
    std::basic_string<WORD> attributes(cells, kNeverWritten);
    DWORD read = 0;
    static_cast<void>(ReadConsoleOutputCharacterW(screen, letters.data(), cells, COORD{0, 0}, &read));
    static_cast<void>(ReadConsoleOutputAttribute(screen, attributes.data(), cells, COORD{0, 0}, &read));
    std::wstring text;
    for (SHORT row = 0; row <= lastRow; ++row) {
        const size_t start = static_cast<size_t>(row) * kColumns;
        size_t end = start + kColumns;
        while (end > start && attributes[end - 1] == kNeverWritten) --end;
        text.append(letters, start, end - start);
        if (row < lastRow && end < start + kColumns) text += L"\r\n";
    }
    return text;
}

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool unwritable = argc > 1 && std::wcscmp(argv[1], L"--unwritable") == 0;
    std::wstring command = commandBehindOwnName();
    if (unwritable) {
        command.erase(0, std::wcslen(L"--unwritable"));
        command.erase(0, command.find_first_not_of(L" \t"));
    }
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
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) ==
            0) {
        say(errors, "console_screen: the command could not be started: " + utf8(command) + "\n");
        return kCannotRun;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    static_cast<void>(GetExitCodeProcess(process.hProcess, &status));

    say(output, utf8(screenText(screen)));
    return static_cast<int>(status);
}
