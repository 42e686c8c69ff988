#pragma once
// Where quorlan-cli's output goes: log lines on standard output with the window's time prefix and,
// on a terminal, ANSI colours; a progress bar on standard error when that is a terminal. Every
// call may come from the link worker or the main thread; one lock keeps lines whole.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "link/LinkObserver.h"

namespace quorlan::cli {

// "[%H:%M:%S] " in local time, then the text.
std::string FormatLogLine(const std::string& text, std::time_t now);
// The text without white space at both ends, as the window's log trims it.
std::string TrimText(const std::string& text);
// The ANSI escape that starts a line of the given log colour ("" for black: the terminal's own).
std::string AnsiColour(Colour colour);
// One progress line: caption, bar, bytes done of total, rate and time left, fitted to `width`.
std::string FormatProgress(const std::string& caption, std::uint64_t done, std::uint64_t total,
                           double elapsedSeconds, int width);

class Console {
public:
    Console(std::FILE* out, std::FILE* err, bool colour, bool progress);

    // One log line; white space at both ends is trimmed and an empty line is dropped.
    void Log(const std::string& text, Colour colour);
    // Text without a time prefix or colour (the connection warnings).
    void Plain(const std::string& text);
    // A message of quorlan-cli itself on standard error.
    void Error(const std::string& text);

    void ProgressBegin(const std::string& caption, std::uint32_t total);
    void ProgressStep(std::uint32_t done);
    void ProgressEnd();

    bool Colours() const { return colour_; }

private:
    void ClearProgressLocked();
    void DrawProgressLocked(bool force);

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    bool colour_;
    bool progress_;
    bool barShown_ = false;
    bool barActive_ = false;
    std::string caption_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace quorlan::cli
