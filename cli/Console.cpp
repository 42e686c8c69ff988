/*
 * Turns log text, errors and transfer progress into terminal output. Log, Plain and Error write to
 * the two streams under one mutex. Each clears a shown bar first and then redraws it, so the bar
 * always sits below the last text. ProgressBegin, ProgressStep and ProgressEnd frame one transfer.
 * Each step may redraw the bar (Bar style) or write a report line or JSON object (Lines, Json),
 * each throttled. A job's status callable is asked only when something is actually drawn or
 * reported.
 */
#include "Console.h"

#include <algorithm>
#include <cmath>

#include "Terminal.h"
#include "system/Environment.h"

namespace quorlan::cli {

namespace {

constexpr const char* ANSI_RESET = "\033[0m";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string HumanBytes(double bytes) {
    char buffer[32];
    if (bytes >= 1024.0 * 1024.0) {
        std::snprintf(buffer, sizeof buffer, "%.1f MiB", bytes / (1024.0 * 1024.0));
    } else if (bytes >= 1024.0) {
        std::snprintf(buffer, sizeof buffer, "%.1f KiB", bytes / 1024.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0f B", bytes);
    }
    return buffer;
}

// A transfer's own pace from its start: bytes a second and seconds left, none in its first
// 50 ms (0 and -1).
struct Pace {
    double rate = 0.0;
    std::int64_t secondsLeft = -1;
};

Pace PaceOf(std::uint64_t done, std::uint64_t total, double elapsedSeconds) {
    Pace p;
    // Before 50 ms the rate is not trusted; e.g. 50000 of 150000 bytes after 10 s gives 5000 B/s
    // and 100000 / 5000 = 20 s left.
    p.rate = elapsedSeconds > 0.05 ? static_cast<double>(done) / elapsedSeconds : 0.0;
    if (p.rate > 0.0)
        p.secondsLeft = std::llround(static_cast<double>(total - done) / p.rate);
    return p;
}

// "m:ss" of a time left, "--:--" when none is known.
std::string LeftText(std::int64_t seconds) {
    // A negative count is the "unknown" value PaceOf leaves; e.g. 125 seconds prints "2:05".
    if (seconds < 0)
        return "--:--";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buffer;
}

}  // namespace

std::string FormatLogLine(const std::string& text, std::time_t now) {
    std::tm local{};
    LocalTime(now, local);
    char prefix[16];
    // "[HH:MM:SS] " is 11 characters plus the terminator, which fits the 16-byte buffer.
    std::strftime(prefix, sizeof prefix, "[%H:%M:%S] ", &local);
    return prefix + text;
}

std::string TrimText(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // A text of white space only ends with begin == end and gives an empty string, which Log then
    // drops.
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string AnsiColour(Colour colour) {
    switch (colour) {
        case COLOUR_GREY:
            return "\033[90m";
        case COLOUR_GREEN:
            return "\033[32m";
        case COLOUR_RED:
            return "\033[31m";
        case COLOUR_BLACK:
            return "";
        default: {
            // Any other colour: the nearest 24-bit colour the terminal offers.
            char buffer[32];
            // COLOUR_R, COLOUR_G and COLOUR_B split the colour into three components for a 38;2
            // foreground escape.
            std::snprintf(buffer, sizeof buffer, "\033[38;2;%d;%d;%dm", COLOUR_R(colour),
                          COLOUR_G(colour), COLOUR_B(colour));
            return buffer;
        }
    }
}

std::string FormatProgress(const std::string& caption, std::uint64_t done, std::uint64_t total,
                           double elapsedSeconds, int width) {
    // A count past the total is capped, so the share never exceeds 100 % and total - done in
    // PaceOf cannot wrap.
    done = std::min(done, total);
    double fraction = total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    const Pace pace = PaceOf(done, total, elapsedSeconds);
    const double rate = pace.rate;
    const std::string left = LeftText(pace.secondsLeft);
    char tail[128];
    std::snprintf(tail, sizeof tail, " %3d%% %s/%s %s/s %s left", static_cast<int>(fraction * 100),
                  HumanBytes(static_cast<double>(done)).c_str(),
                  HumanBytes(static_cast<double>(total)).c_str(), HumanBytes(rate).c_str(),
                  left.c_str());
    std::string head = caption + " [";
    // The bar gets what is left of width - 1 after the head, the closing bracket and the tail.
    // E.g. width 80, a 12-character head and a 43-character tail leave 23 places. The result is
    // held between 0 and 50.
    int barWidth =
        width - 1 - static_cast<int>(head.size()) - 1 - static_cast<int>(std::string(tail).size());
    barWidth = std::clamp(barWidth, 0, 50);
    // Truncated: 34.9 % of a 23-wide bar fills 8 places.
    int filled = static_cast<int>(fraction * barWidth);
    std::string bar = head + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]" + tail;
    // The line never reaches the last column, so the terminal does not wrap it. A later "\r\033[K"
    // then still erases the whole bar.
    if (static_cast<int>(bar.size()) > width - 1) {
        bar.resize(static_cast<std::size_t>(std::max(width - 1, 0)));
    }
    return bar;
}

std::string FormatStatusBar(const std::string& caption, int percent, const std::string& status,
                            int width) {
    // The status counts characters, not bytes: its dashes are three bytes each.
    auto characters = [](const std::string& t) {
        return static_cast<int>(std::count_if(t.begin(), t.end(), [](char c) {
            // Only UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes
            // counts characters.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    };
    const std::string head = caption + " [";
    // The 2 places are "] " before the status; the bar then gets at most 30 places.
    const int room = width - 1 - characters(head) - 2 - characters(status);
    const int barWidth = std::clamp(room, 0, 30);
    // E.g. 56 % of a 30-place bar fills 56 * 30 / 100 = 16 places.
    const int filled = std::clamp(percent, 0, 100) * barWidth / 100;
    std::string line = head + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] " +
                       status;
    // Cut on a character boundary.
    int seen = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The cut falls on the lead byte of character number width, so a multi-byte character is
        // never split. The kept line has width - 1 characters.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++seen > width - 1) {
            line.resize(i);
            break;
        }
    }
    return line;
}

std::string ProgressLine(const std::string& region, std::uint64_t done, std::uint64_t total,
                         double elapsedSeconds) {
    done = std::min(done, total);
    const Pace pace = PaceOf(done, total, elapsedSeconds);
    const double rate = pace.rate;
    const std::string left = LeftText(pace.secondsLeft);
    // A zero total counts as done (100 %) rather than dividing by zero.
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    char line[256];
    std::snprintf(line, sizeof line, "progress: %s %d%%, %llu of %llu bytes, %s/s, %s left",
                  region.c_str(), percent, static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), HumanBytes(rate).c_str(), left.c_str());
    return line;
}

std::string ProgressJson(const std::string& region, std::uint64_t done, std::uint64_t total,
                         double bytesPerSecond, std::int64_t secondsLeft, std::uint32_t lineSpeed) {
    done = std::min(done, total);
    char line[256];
    // Region names are plain words (System, Image, Data): nothing in them needs escaping.
    std::snprintf(line, sizeof line,
                  "{\"region\": \"%s\", \"done\": %llu, \"total\": %llu, \"bytes_per_s\": %.0f, "
                  "\"eta_s\": %lld",
                  region.c_str(), static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), bytesPerSecond,
                  static_cast<long long>(secondsLeft));
    std::string json = line;
    // The line's speed field appears only when a speed is known, so a zero never reads as a real
    // speed.
    if (lineSpeed != 0)
        json += ", \"line_bits_per_s\": " + std::to_string(lineSpeed);
    return json + "}";
}

Console::Console(std::FILE* out, std::FILE* err, bool colour, bool progress)
    : out_(out),
      err_(err),
      colour_(colour),
      progress_(progress),
      style_(progress ? ProgressStyle::Bar : ProgressStyle::Lines) {}

void Console::SetProgressStyle(ProgressStyle style) {
    std::lock_guard lock(mutex_);
    style_ = style;
    // Only the Bar style draws the bar. Lines, Json and None turn drawing off.
    progress_ = style == ProgressStyle::Bar;
}

void Console::SetProgressRegion(const std::string& region) {
    std::lock_guard lock(mutex_);
    region_ = region;
}

void Console::RegionEnd(const std::string& region, const std::string& result) {
    std::lock_guard lock(mutex_);
    // Region results are only written as JSON; the other styles say nothing here.
    if (style_ != ProgressStyle::Json)
        return;
    std::fprintf(err_, "{\"region\": \"%s\", \"result\": \"%s\"}\n", region.c_str(),
                 result.c_str());
    std::fflush(err_);
}

namespace {
int Tenth(std::uint64_t done, std::uint64_t total) {
    // E.g. 350 of 1000 bytes is step 3. A zero total counts as the last step, 10.
    return total == 0 ? 10 : static_cast<int>(std::min(done, total) * 10 / total);
}
}  // namespace

bool Console::ReportDueLocked(bool end, std::chrono::steady_clock::time_point now) const {
    // Only the line and JSON styles report, only inside a named region, and only while a transfer
    // runs.
    if ((style_ != ProgressStyle::Lines && style_ != ProgressStyle::Json) || region_.empty() ||
        !barActive_) {
        return false;
    }
    const int tenth = Tenth(done_, total_);
    // A report is due on reaching a new 10 % step, after a status change, or after 30 s of
    // silence. At the end it is due for any step other than the last one reported.
    return tenth > lastTenth_ || statusChanged_ || now - lastLine_ >= std::chrono::seconds(30) ||
           (end && tenth != lastTenth_);
}

void Console::ReportProgressLocked(bool end) {
    const auto now = std::chrono::steady_clock::now();
    if (!ReportDueLocked(end, now))
        return;
    // Marked before writing, so the next step reports again only at the next tenth or after 30 s.
    lastTenth_ = Tenth(done_, total_);
    statusChanged_ = false;
    RefreshStatusLocked();
    lastLine_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    // Inside a job the JSON carries the job's counts for the region, which may include bytes kept
    // from earlier, not this transfer's own.
    if (style_ == ProgressStyle::Json && !status_.text.empty()) {
        std::fprintf(err_, "%s\n",
                     ProgressJson(region_, status_.done, status_.total, status_.bytesPerSecond,
                                  status_.secondsLeft, status_.lineSpeed)
                         .c_str());
    } else if (style_ == ProgressStyle::Json) {
        // Outside a job: the transfer's own numbers.
        const std::uint64_t done = std::min(done_, total_);
        const Pace pace = PaceOf(done, total_, elapsed);
        std::fprintf(err_, "%s\n",
                     ProgressJson(region_, done, total_, pace.rate, pace.secondsLeft).c_str());
    } else {
        // Standard output is flushed first, so when both streams go to one file earlier log lines
        // stay ahead of this line.
        std::fflush(out_);
        // In a job, the line that names the region, how far it and the whole job are.
        std::fprintf(err_, "quorlan-cli: %s\n",
                     status_.text.empty() ? ProgressLine(region_, done_, total_, elapsed).c_str()
                                          : ("progress: " + status_.text).c_str());
    }
    std::fflush(err_);
}

void Console::ClearProgressLocked() {
    if (barShown_) {
        // Carriage return and erase-to-end-of-line remove the bar without adding a line.
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        barShown_ = false;
    }
}

bool Console::DrawDueLocked(bool force, std::chrono::steady_clock::time_point now) const {
    // Redraws are limited to one per 100 ms, unless forced or the bar is not on screen yet.
    return progress_ && barActive_ &&
           (force || !barShown_ || now - lastDraw_ >= std::chrono::milliseconds(100));
}

void Console::DrawProgressLocked(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!DrawDueLocked(force, now)) {
        return;
    }
    RefreshStatusLocked();
    lastDraw_ = now;
    double elapsed = std::chrono::duration<double>(now - started_).count();
    std::string line =
        status_.text.empty()
            ? FormatProgress(caption_, done_, total_, elapsed, TerminalColumns(err_))
            : FormatStatusBar(caption_, status_.percent, status_.text, TerminalColumns(err_));
    // No newline: the next drawing overwrites this one in place.
    std::fprintf(err_, "\r\033[K%s", line.c_str());
    std::fflush(err_);
    barShown_ = true;
}

void Console::Log(const std::string& text, Colour colour) {
    // Trimming and formatting happen before the lock, so other threads are not held up by them.
    std::string trimmed = TrimText(text);
    if (trimmed.empty()) {
        return;
    }
    std::string line = FormatLogLine(trimmed, std::time(nullptr));
    std::lock_guard lock(mutex_);
    // The bar is erased before the log line and then redrawn below it, so the two never share a
    // screen line.
    ClearProgressLocked();
    std::string start = colour_ ? AnsiColour(colour) : std::string();
    if (start.empty()) {
        std::fprintf(out_, "%s\n", line.c_str());
    } else {
        std::fprintf(out_, "%s%s%s\n", start.c_str(), line.c_str(), ANSI_RESET);
    }
    std::fflush(out_);
    DrawProgressLocked(true);
}

void Console::Plain(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        // Carriage returns are dropped, so the text cannot move the cursor back over its own line.
        if (c != '\r') {
            clean += c;
        }
    }
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fprintf(out_, "%s\n", clean.c_str());
    std::fflush(out_);
    DrawProgressLocked(true);
}

void Console::Error(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    // Pending standard output goes first, so the message appears after the log lines written
    // before it.
    std::fflush(out_);
    std::fprintf(err_, "quorlan-cli: %s\n", text.c_str());
    std::fflush(err_);
    DrawProgressLocked(true);
}

void Console::ProgressBegin(const std::string& caption, std::uint32_t total, JobStatus status) {
    std::lock_guard lock(mutex_);
    caption_ = caption;
    statusSource_ = nullptr;
    // statusSource_ is dropped, so an earlier transfer's source is not asked during this one.
    status_ = std::move(status);
    total_ = total;
    done_ = 0;
    started_ = std::chrono::steady_clock::now();
    lastLine_ = started_;
    // Step 0 is above -1, so the transfer's first report is due at once.
    lastTenth_ = -1;
    statusChanged_ = false;  // this transfer's first line is reported anyway
    barActive_ = true;
    DrawProgressLocked(true);
    ReportProgressLocked(false);
}

void Console::ProgressStep(std::uint32_t done, const StatusSource& status) {
    std::lock_guard lock(mutex_);
    done_ = done;
    // The source is only stored; RefreshStatusLocked calls it when a draw or report is due.
    statusSource_ = status;
    DrawProgressLocked(false);
    ReportProgressLocked(false);
}

void Console::RefreshStatusLocked() {
    // Called with mutex_ held, so the source runs under this console's lock.
    if (statusSource_)
        status_ = statusSource_();
}

void Console::StatusChanged() {
    std::lock_guard lock(mutex_);
    // Between transfers the next ProgressBegin reports a line of its own.
    statusChanged_ = barActive_;
}

void Console::ProgressEnd() {
    std::lock_guard lock(mutex_);
    // The final report comes before the bar is cleared and barActive_ drops, since ReportDueLocked
    // requires an active transfer.
    ReportProgressLocked(true);
    ClearProgressLocked();
    barActive_ = false;
    // The job's source is released, so it is not called after the transfer.
    statusSource_ = nullptr;
}

}  // namespace quorlan::cli
