#include "JobReport.h"

#include "link/LinkTypes.h"

namespace quorlan {
namespace {

bool Selected(std::uint32_t mask, int region) {
    return (mask & RegionTable[static_cast<std::size_t>(region)].maskBit) != 0;
}

// The last report of `kind` about `region`, or null.
const StepReport* Find(const std::vector<StepReport>& steps, StepKind kind, int region) {
    const StepReport* found = nullptr;
    for (const StepReport& s : steps) {
        if (s.kind == kind && s.region == region)
            found = &s;
    }
    return found;
}

void Add(std::string& list, const char* name) {
    list += (list.empty() ? "" : ", ") + std::string(name);
}

}  // namespace

const char* ShortRegionName(int region) {
    static const char* const kNames[3] = {"System", "Image", "Data"};
    return region >= 0 && region < 3 ? kNames[region] : "";
}

JobEnd FoldJob(const Job& job, const std::vector<StepReport>& steps, int jobCode, bool stopped) {
    JobEnd end;
    end.stopped = stopped;
    bool all = jobCode == 0 && !stopped;

    if (job.kind == JobKind::Dump) {
        std::string missing;
        for (int i = 0; i < 3; ++i) {
            if (!Selected(job.regionMask, i))
                continue;
            const StepReport* s = Find(steps, StepKind::Dump, i);
            if (s != nullptr && s->Ok())
                continue;
            all = false;
            const std::string& file = job.files[static_cast<std::size_t>(i)];
            if (file.empty())
                continue;
            std::string line =
                std::string(ShortRegionName(i)) + ": not dumped; " + file + " left as it was";
            if (s != nullptr && !s->part.empty())
                line += "; what arrived is in " + s->part;
            end.regionLines.push_back(line);
            Add(missing, ShortRegionName(i));
        }
        if (!all && !stopped)
            end.failure = missing.empty() ? "the dump failed" : "not dumped: " + missing;
    } else {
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
                end.failure = "the backup failed: nothing was flashed";
        }
        std::string missing;
        for (int i = 0; i < 3 && backedUp; ++i) {
            if (!Selected(job.regionMask, i))
                continue;
            const StepReport* s = Find(steps, StepKind::Flash, i);
            const bool written = s != nullptr && s->started && s->Ok();
            if (!written)
                all = false;
            if (stopped) {
                // The region in progress was finished; later ones were not written, and nothing
                // is read back after a stop.
                std::string line = std::string(ShortRegionName(i)) + ": ";
                if (!written)
                    line += "not written";
                else if (s->verify == VerifyResult::NotRun)
                    line += "written, not verified";
                else
                    line += "written";
                end.regionLines.push_back(line);
            } else if (!written) {
                Add(missing, ShortRegionName(i));
            }
        }
        if (!all && !stopped && end.failure.empty()) {
            end.failure = (job.verify ? "not flashed or not verified: " : "not flashed: ") +
                          (missing.empty() ? std::string("see the log above") : missing);
        }
    }
    end.ok = all;
    end.exitStatus = stopped ? EXIT_STOPPED : all ? EXIT_DONE : EXIT_FAILED;
    return end;
}

}  // namespace quorlan
