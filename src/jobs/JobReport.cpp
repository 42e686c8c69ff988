/*
 * Folds the link's step reports into the end of a job. FoldJob walks the three regions in order,
 * skips those the job did not select, and takes the last report of the matching step for each. For
 * a dump that is the Dump report. For a flash it checks every Backup report first, then the Flash
 * reports, but only when all backups ended well. What it finds fills the region lines, the failure
 * line and the summary; the stop flag and the link's code then settle the exit status.
 */
#include "JobReport.h"

#include "Words.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"
#include "link/LinkTypes.h"

namespace quorlan {
namespace {

// `region` indexes RegionTable unchecked, so it must be 0 to 2, as every loop here keeps it.
bool Selected(std::uint32_t mask, int region) {
    return (mask & RegionTable[static_cast<std::size_t>(region)].maskBit) != 0;
}

// The last report of `kind` about `region`, or null.
const StepReport* Find(const std::vector<StepReport>& steps, StepKind kind, int region) {
    // Keeps the last match, so a later report of the same step outweighs an earlier one; null when
    // the step never reported, which FoldJob counts as not done.
    const StepReport* found = nullptr;
    for (const StepReport& s : steps) {
        if (s.kind == kind && s.region == region)
            found = &s;
    }
    return found;
}

// Builds "System", then "System, Data".
void Add(std::string& list, const std::string& name) {
    list += (list.empty() ? "" : ", ") + name;
}

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

std::string Summary(int id, const std::string& what) {
    return FormatText(Text(id), {what});
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += (out.empty() ? "" : "; ") + l;
    return out;
}

}  // namespace

// Out of range gives "", never null.
const char* ShortRegionName(int region) {
    static const char* const kNames[3] = {"System", "Image", "Data"};
    return region >= 0 && region < 3 ? kNames[region] : "";
}

JobEnd FoldJob(const Job& job, const std::vector<StepReport>& steps, int jobCode, bool stopped,
               const FoldOptions& options) {
    JobEnd end;
    end.stopped = stopped;
    // Starts true only for a successful, unstopped job; any region that did not end well clears
    // it.
    bool all = jobCode == 0 && !stopped;
    const bool window = options.style == SummaryStyle::Window;
    // An unknown time (-1) is shown as 0:00.
    const std::string took = ClockWords(options.seconds < 0 ? 0 : options.seconds);
    std::uint64_t moved = 0;
    int regions = 0;
    // A dump region cut short with bytes kept: the summary says where they are.
    const StepReport* kept = nullptr;

    // The first region that ended well, named when only one did.
    int first = 0;
    if (job.kind == JobKind::Dump) {
        std::string missing;
        for (int i = 0; i < 3; ++i) {
            if (!Selected(job.regionMask, i))
                continue;
            const StepReport* s = Find(steps, StepKind::Dump, i);
            if (s != nullptr && s->Ok()) {
                moved += s->total;
                if (regions++ == 0)
                    first = i;
                continue;
            }
            all = false;
            // Only the first region cut short with 0 < bytes < total kept in its part file is
            // named in the summary.
            if (s != nullptr && !s->part.empty() && s->bytes > 0 && s->bytes < s->total &&
                kept == nullptr)
                kept = s;
            const std::string& file = job.files[static_cast<std::size_t>(i)];
            // A region with no file gets no line and is left out of `missing`; if every failed
            // region is like that, the failure falls back to the general dump text.
            if (file.empty())
                continue;
            std::string line = FormatText(Text(TEXT_END_NOT_DUMPED), {RegionWord(i), file});
            if (s != nullptr && !s->part.empty())
                line += FormatText(Text(TEXT_END_PART), {s->part});
            end.regionLines.push_back(line);
            Add(missing, RegionWord(i));
        }
        // After a stop there is no failure line: the summary says what was kept, or lists the
        // region lines.
        if (!all && !stopped) {
            end.failure = missing.empty() ? Text(TEXT_FAIL_DUMP)
                                          : FormatText(Text(TEXT_FAIL_NOT_DUMPED), {missing});
        }
        if (all) {
            // One region names it, e.g. "System"; three give the count 3.
            end.summary = regions == 1 ? FormatText(Text(TEXT_DONE_DUMP_ONE),
                                                    {RegionWord(first), SizeWords(moved), took})
                                       : FormatText(Text(TEXT_DONE_DUMP_MANY),
                                                    {regions, SizeWords(moved), took});
        } else if (kept != nullptr) {
            const int id = KeptSummaryText(kept->region, stopped, window);
            end.summary = FormatText(
                Text(id), {RegionWord(kept->region), GroupedCount(kept->bytes), kept->part});
        }
    } else {
        // Any selected backup missing or not Ok clears `all`, and the flash loop below then does
        // not run, so no flash region is counted or listed.
        bool backedUp = true;
        for (int i = 0; i < 3; ++i) {
            if (!Selected(job.backupMask, i))
                continue;
            const StepReport* s = Find(steps, StepKind::Backup, i);
            if (s == nullptr || !s->Ok())
                backedUp = false;
        }
        if (!backedUp) {
            all = false;
            if (!stopped)
                end.failure = Text(TEXT_FAIL_BACKUP);
        }
        std::string missing;
        for (int i = 0; i < 3 && backedUp; ++i) {
            if (!Selected(job.regionMask, i))
                continue;
            const StepReport* s = Find(steps, StepKind::Flash, i);
            // A flash counts only if it started and ended Ok; it adds the bytes it reported, not
            // the region size.
            const bool written = s != nullptr && s->started && s->Ok();
            if (!written)
                all = false;
            if (written) {
                moved += s->bytes;
                if (regions++ == 0)
                    first = i;
            }
            // After a stop, every selected region gets a line: not written, written but not read
            // back, or written.
            if (stopped) {
                // The region in progress was finished; later ones were not written, and nothing
                // is read back after a stop.
                const int id = !written                            ? TEXT_END_NOT_WRITTEN
                               : s->verify == VerifyResult::NotRun ? TEXT_END_NOT_VERIFIED
                                                                   : TEXT_END_WRITTEN;
                end.regionLines.push_back(FormatText(Text(id), {RegionWord(i)}));
            } else if (!written) {
                Add(missing, RegionWord(i));
            }
        }
        // Leaves a backup failure line as it is.
        if (!all && !stopped && end.failure.empty()) {
            // `missing` is empty when every region was written but the link's code still failed:
            // then the log is named instead.
            end.failure =
                FormatText(Text(job.verify ? TEXT_FAIL_NOT_VERIFIED : TEXT_FAIL_NOT_FLASHED),
                           {missing.empty() ? Text(TEXT_FAIL_SEE_LOG) : missing});
        }
        if (all) {
            end.summary = regions == 1 ? FormatText(Text(TEXT_DONE_FLASH_ONE),
                                                    {RegionWord(first), SizeWords(moved), took})
                                       : FormatText(Text(TEXT_DONE_FLASH_MANY),
                                                    {regions, SizeWords(moved), took});
            if (job.verify)
                end.summary = Summary(TEXT_DONE_VERIFIED, end.summary);
        } else if (stopped) {
            end.summary = Summary(TEXT_STOPPED_SUMMARY, Joined(end.regionLines));
        }
    }
    // Fallback when no summary was made: a stopped dump with nothing kept lists its region lines;
    // a failed job shows its failure, or points to the log.
    if (end.summary.empty()) {
        end.summary = stopped
                          ? Summary(TEXT_STOPPED_SUMMARY, Joined(end.regionLines))
                          : Summary(TEXT_FAILED_SUMMARY,
                                    end.failure.empty() ? Text(TEXT_FAIL_SEE_LOG) : end.failure);
    }
    end.ok = all;
    // A stop outranks both success and failure.
    end.exitStatus = stopped ? EXIT_STOPPED : all ? EXIT_DONE : EXIT_FAILED;
    return end;
}

}  // namespace quorlan
