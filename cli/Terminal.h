#pragma once
// The terminal quorlan-cli writes to (a console window on Windows), with one side per system
// (posix/Terminal.cpp, win32/Terminal.cpp).
#include <cstdio>

namespace quorlan::cli {

// Whether the stream goes to a terminal or console, not to a file or a pipe.
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns; 80 when it cannot be told.
int TerminalColumns(std::FILE* stream);

// Whether the stream shows ANSI escape sequences (colours, clearing a line) as such: a terminal
// does; a Windows console does once virtual terminal processing is on, which this asks for.
// False for a file or a pipe, and for a console that has no such processing.
bool EnableEscapeSequences(std::FILE* stream);

// For the run of the program: the log's UTF-8 text reads correctly in the terminal (Windows:
// the console's output code page is UTF-8 for the run, and set back after it; redirected output
// is UTF-8 bytes as they are). Nothing to do on POSIX systems.
class TerminalText {
public:
    TerminalText();
    ~TerminalText();
    TerminalText(const TerminalText&) = delete;
    TerminalText& operator=(const TerminalText&) = delete;

private:
    unsigned previous_ = 0;
};

}  // namespace quorlan::cli
