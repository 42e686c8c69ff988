#pragma once
// Where quorlan-cli's output goes: log lines on standard output with the window's time prefix and,
// on a terminal, ANSI colours; a progress bar on standard error when that is a terminal. Every
// call may come from the link worker or the main thread; one lock keeps lines whole.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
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

// The bar of a job's transfer: caption, bar, and the job's progress line, which names the region
// ("Receiving... [####......] Image, 2 of 3 — 34% — 43.5 KiB/s — 1:06 left — job 56%"), fitted
// to `width` characters.
std::string FormatStatusBar(const std::string& caption, int percent, const std::string& status,
                            int width);

// How progress reaches standard error: a bar redrawn in place (a terminal), a line every 10 % or
// 30 s (a log file or a pipe), or one JSON object a line (scripts).
enum class ProgressStyle { None, Bar, Lines, Json };

// One progress report of a region as a plain line and as a JSON object (no newline); the JSON
// names the line's speed too, when it is known (`lineSpeed` not 0), and its rate is 0 and its
// time left -1 until they are known.
std::string ProgressLine(const std::string& region, std::uint64_t done, std::uint64_t total,
                         double elapsedSeconds);
std::string ProgressJson(const std::string& region, std::uint64_t done, std::uint64_t total,
                         double bytesPerSecond, std::int64_t secondsLeft,
                         std::uint32_t lineSpeed = 0);

// What a job says of the transfer that runs: its progress line (empty outside a job), the line's
// share, the counts of the region (bytes a resumed dump kept, or a transfer before a step down,
// included) with their rate and time left, and the line's speed (0 when not known).
struct JobStatus {
    std::string text;
    int percent = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    double bytesPerSecond = 0;
    std::int64_t secondsLeft = -1;
    std::uint32_t lineSpeed = 0;
};

class Console {
public:
    Console(std::FILE* out, std::FILE* err, bool colour, bool progress);

    // One log line; white space at both ends is trimmed and an empty line is dropped.
    void Log(const std::string& text, Colour colour);
    // Text without a time prefix or colour (the connection warnings).
    void Plain(const std::string& text);
    // A message of quorlan-cli itself on standard error.
    void Error(const std::string& text);

    // `status`: what the job says of the transfer (no text outside a job: the bar, the lines and
    // the JSON show the transfer's own numbers).
    void ProgressBegin(const std::string& caption, std::uint32_t total, JobStatus status = {});
    // A step: `status` gives what the job says (no text outside a job). It is asked only when
    // the bar or a line is drawn (most steps draw neither), until the next ProgressBegin. It may
    // take its own lock, never this console's.
    using StatusSource = std::function<JobStatus()>;
    void ProgressStep(std::uint32_t done, const StatusSource& status);
    void ProgressEnd();
    // What the job's progress line says changed apart from the count (the line's speed): the
    // bar shows it at its next drawing, and a running transfer's next step is reported as a line
    // whatever its share, so a log that lines go to shows the change where it happened.
    void StatusChanged();

    void SetProgressStyle(ProgressStyle style);
    // The region whose transfer the progress counts ("" between regions: lines and JSON report
    // regions only, not the loader's upload).
    void SetProgressRegion(const std::string& region);
    // A region's end as a JSON object {"region": ..., "result": "ok"|"failed"|"stopped"}.
    void RegionEnd(const std::string& region, const std::string& result);

    bool Colours() const { return colour_; }

private:
    void ClearProgressLocked();
    void DrawProgressLocked(bool force);
    bool DrawDueLocked(bool force, std::chrono::steady_clock::time_point now) const;
    // Lines and JSON: a report at each 10 % step and at least every 30 s.
    void ReportProgressLocked(bool end);
    bool ReportDueLocked(bool end, std::chrono::steady_clock::time_point now) const;
    void RefreshStatusLocked();

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    bool colour_;
    bool progress_;
    ProgressStyle style_ = ProgressStyle::None;
    std::string region_;
    int lastTenth_ = -1;          // the last 10 % step reported as a line
    bool statusChanged_ = false;  // the next step is reported as a line
    std::chrono::steady_clock::time_point lastLine_;
    bool barShown_ = false;
    bool barActive_ = false;
    std::string caption_;
    JobStatus status_;
    StatusSource statusSource_;  // gives status_ when set
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace quorlan::cli
