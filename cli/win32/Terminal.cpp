// The console on Windows.
#include "Terminal.h"

#include <io.h>
#include <windows.h>

namespace quorlan::cli {
namespace {

// The console behind a stream; nullptr for a file, a pipe or no console at all.
HANDLE ConsoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return ConsoleOf(stream) != nullptr;
}

int TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = ConsoleOf(stream);
    if (console != nullptr && ::GetConsoleScreenBufferInfo(console, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 20)
            return columns;
    }
    return 80;
}

bool EnableEscapeSequences(std::FILE* stream) {
    const HANDLE console = ConsoleOf(stream);
    DWORD mode = 0;
    if (console == nullptr || !::GetConsoleMode(console, &mode))
        return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    // Windows 10 and later have it; older consoles refuse, and get plain text.
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

TerminalText::TerminalText() : previous_(::GetConsoleOutputCP()) {
    if (previous_ != 0 && previous_ != CP_UTF8)
        ::SetConsoleOutputCP(CP_UTF8);
}

TerminalText::~TerminalText() {
    if (previous_ != 0 && previous_ != CP_UTF8)
        ::SetConsoleOutputCP(previous_);
}

}  // namespace quorlan::cli
