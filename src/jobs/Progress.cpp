#include "Progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Words.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"

namespace quorlan {
namespace {

// The rate is shown once a transfer has run this long: before, one block's time says nothing.
constexpr std::int64_t kRateAfterMs = 1000;

int Percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
}

}  // namespace

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

JobProgress::JobProgress(MillisecondClock clock) : clock_(std::move(clock)) {}

void JobProgress::Start(const std::vector<PlanStep>& steps) {
    passes_.clear();
    std::vector<Pass> readBacks;
    for (const PlanStep& s : steps) {
        passes_.push_back({s.kind, false, s.region, s.file, s.total});
        if (s.kind == StepKind::Flash && s.verify)
            readBacks.push_back({StepKind::Flash, true, s.region, s.file, s.total});
    }
    // The link reads every flashed region back after the last one is written.
    passes_.insert(passes_.end(), readBacks.begin(), readBacks.end());
    jobTotal_ = 0;
    for (const Pass& p : passes_)
        jobTotal_ += p.total;
    finished_ = 0;
    current_ = -1;
    inTransfer_ = false;
    resumed_ = done_ = 0;
    running_ = true;
    summaryShown_ = false;
    startedMs_ = beganMs_ = clock_();
}

void JobProgress::Finish() {
    if (inTransfer_)
        finished_ += resumed_ + done_;
    inTransfer_ = false;
    running_ = false;
}

void JobProgress::RegionStart(int region, bool flash) {
    if (!running_)
        return;
    for (int i = current_ + 1; i < static_cast<int>(passes_.size()); ++i) {
        const Pass& p = passes_[static_cast<std::size_t>(i)];
        const bool writes = p.kind == StepKind::Flash && !p.verify;
        if (p.region == region && writes == flash) {
            current_ = i;
            inTransfer_ = false;
            resumed_ = done_ = 0;
            return;
        }
    }
}

void JobProgress::Begin(std::uint32_t total) {
    if (!running_ || current_ < 0 || inTransfer_)
        return;
    Pass& p = passes_[static_cast<std::size_t>(current_)];
    if (p.kind == StepKind::Flash) {
        // A flash and its read-back move the file's bytes, whatever the plan saw of it.
        jobTotal_ = jobTotal_ - p.total + total;
        p.total = total;
        resumed_ = 0;
    } else {
        // A dump continuing a cut one reads only the rest: what it kept counts as done.
        resumed_ = p.total > total ? p.total - total : 0;
    }
    done_ = 0;
    inTransfer_ = true;
    beganMs_ = clock_();
}

void JobProgress::Step(std::uint32_t done) {
    if (running_ && inTransfer_)
        done_ = done;
}

std::string JobProgress::End(bool stopAsked, bool lineLost, SummaryStyle style) {
    if (!running_ || !inTransfer_)
        return {};
    inTransfer_ = false;
    const Pass& p = passes_[static_cast<std::size_t>(current_)];
    const std::uint64_t have = resumed_ + done_;
    finished_ += have;
    if (have >= p.total || !(stopAsked || lineLost) || summaryShown_)
        return {};
    // Cut short, and nothing more of the job will run: say so right under the transfer's end.
    summaryShown_ = true;
    const bool window = style == SummaryStyle::Window;
    const std::string name = RegionWord(p.region);
    if (p.kind == StepKind::Flash && !p.verify) {
        // Only a hung-up line cuts a flash (a stop finishes the region first).
        return FormatText(LoadText(TEXT_FAILED_SUMMARY, TEXT_CAPACITY_LONG),
                          {FormatText(LoadText(TEXT_END_NOT_WRITTEN), {name})});
    }
    if (p.verify) {
        return FormatText(
            LoadText(stopAsked ? TEXT_STOPPED_SUMMARY : TEXT_FAILED_SUMMARY, TEXT_CAPACITY_LONG),
            {FormatText(LoadText(TEXT_END_NOT_VERIFIED), {name})});
    }
    if (have == 0) {
        return FormatText(
            LoadText(stopAsked ? TEXT_STOPPED_SUMMARY : TEXT_FAILED_SUMMARY, TEXT_CAPACITY_LONG),
            {FormatText(LoadText(TEXT_NOTHING_KEPT), {name})});
    }
    const int id = KeptSummaryText(p.region, stopAsked, window);
    return FormatText(LoadText(id, TEXT_CAPACITY_LONG),
                      {name, GroupedCount(have), p.file + ".part"});
}

std::string JobProgress::PassName(const Pass& pass) const {
    const std::string region = RegionWord(pass.region);
    if (pass.kind == StepKind::Backup)
        return FormatText(LoadText(TEXT_PASS_BACKUP), {region});
    if (pass.verify)
        return FormatText(LoadText(TEXT_PASS_VERIFY), {region});
    return region;
}

ProgressStatus JobProgress::Status() const {
    ProgressStatus s;
    if (!running_ || current_ < 0)
        return s;
    const Pass& p = passes_[static_cast<std::size_t>(current_)];
    s.active = inTransfer_;
    s.kind = p.kind;
    s.verify = p.verify;
    s.region = p.region;
    s.name = PassName(p);
    s.index = current_ + 1;
    s.count = static_cast<int>(passes_.size());
    s.total = p.total;
    // A transfer that has ended keeps its count until the next one begins: a region that arrived
    // whole is not shown at 0 % while its result is read, nor a dump that steps down while the
    // speed changes.
    s.done = std::min<std::uint64_t>(resumed_ + done_, p.total);
    s.percent = Percent(s.done, s.total);
    const std::uint64_t jobDone = finished_ + (inTransfer_ ? resumed_ + done_ : 0);
    s.jobPercent = Percent(jobDone, jobTotal_);
    const std::int64_t elapsed = clock_() - beganMs_;
    if (inTransfer_ && elapsed >= kRateAfterMs && done_ > 0) {
        s.bytesPerSecond = static_cast<double>(done_) * 1000.0 / static_cast<double>(elapsed);
        s.secondsLeft = static_cast<std::int64_t>(
            std::llround(static_cast<double>(s.total - s.done) / s.bytesPerSecond));
    }
    std::string line =
        s.secondsLeft >= 0
            ? FormatText(LoadText(TEXT_PROGRESS_FULL),
                         {s.name, s.index, s.count, s.percent, RateWords(s.bytesPerSecond),
                          ClockWords(s.secondsLeft)})
            : FormatText(LoadText(TEXT_PROGRESS_EARLY), {s.name, s.index, s.count, s.percent});
    // After the rate it depends on, so a step down explains a rate that drops.
    s.lineSpeed = lineSpeed_;
    if (s.lineSpeed != 0)
        line = FormatText(LoadText(TEXT_PROGRESS_SPEED), {line, s.lineSpeed});
    if (s.count > 1)
        line = FormatText(LoadText(TEXT_PROGRESS_JOB), {line, s.jobPercent});
    s.text = line;
    return s;
}

std::string JobProgress::StopQuestion() const {
    if (!running_)
        return {};
    const bool flashJob = std::any_of(passes_.begin(), passes_.end(),
                                      [](const Pass& p) { return p.kind == StepKind::Flash; });
    if (current_ < 0 || !inTransfer_)
        return LoadText(flashJob ? TEXT_STOP_JOB_FLASH : TEXT_STOP_JOB_DUMP, TEXT_CAPACITY_LONG);
    const Pass& p = passes_[static_cast<std::size_t>(current_)];
    const ProgressStatus s = Status();
    const std::string name = RegionWord(p.region);
    if (p.kind == StepKind::Flash && !p.verify)
        return FormatText(LoadText(TEXT_STOP_FLASH, TEXT_CAPACITY_LONG), {name, s.percent, name});
    if (p.verify)
        return FormatText(LoadText(TEXT_STOP_VERIFY, TEXT_CAPACITY_LONG), {name, s.percent});
    return FormatText(LoadText(p.kind == StepKind::Backup ? TEXT_STOP_BACKUP : TEXT_STOP_DUMP,
                               TEXT_CAPACITY_LONG),
                      {name, s.percent, p.file + ".part"});
}

std::int64_t JobProgress::ElapsedMs() const {
    return clock_() - startedMs_;
}

}  // namespace quorlan
