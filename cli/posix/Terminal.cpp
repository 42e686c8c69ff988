// The terminal on POSIX systems.
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quorlan::cli {

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream) {
    winsize ws{};
    // TIOCGWINSZ fails on a file or a pipe, and a width of 20 or less, such as 0, also falls back
    // to 80.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) {
        return ws.ws_col;
    }
    return 80;
}

// On POSIX there is no mode to switch on.
bool EnableEscapeSequences(std::FILE* stream) {
    return IsTerminal(stream);
}

TerminalText::TerminalText() = default;

TerminalText::~TerminalText() = default;

}  // namespace quorlan::cli
