#pragma once
// The end of a job, folded from the step reports the link sent while it ran. The command line
// prints it as its last lines and exit status; the window logs it. Nothing here reads a file or
// the log: only the reports.
#include <string>
#include <vector>

#include "Progress.h"
#include "link/JobTypes.h"

namespace quorlan {

// Exit statuses of the command line.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_STOPPED = 130;  // as shells report a program a signal ended

struct JobEnd {
    bool ok = false;       // every step of every selected region ended well
    bool stopped = false;  // the user asked to stop
    int exitStatus = EXIT_FAILED;
    // For each region that did not end well (and after a stop, each region of a flash), what
    // became of it: "System: not dumped; a.bin left as it was; what arrived is in a.bin.part".
    std::vector<std::string> regionLines;
    // What failed, in one line ("not dumped: System, Data"); empty when nothing failed.
    std::string failure;
    // One line a person cannot miss, after the job's own lines: "Done: 3 regions, 16 MiB in 6:12,
    // SHA-256 beside each file", "Stopped: Data, 148,480 bytes kept in d.bin.part — DUMP
    // continues it", "Failed: not dumped: Data".
    std::string summary;
};

struct FoldOptions {
    std::int64_t seconds = -1;  // how long the job ran (-1: not known, "0:00" is shown)
    SummaryStyle style = SummaryStyle::Window;
};

// `jobCode`: what the link's job result said (0: success); `stopped`: the user asked to stop.
// Steps the job never reported count as not done. Every text is in the current language.
JobEnd FoldJob(const Job& job, const std::vector<StepReport>& steps, int jobCode, bool stopped,
               const FoldOptions& options = {});

// The name a region goes by in scripts (the command line's JSON progress): "System", "Image",
// "Data", in every language.
const char* ShortRegionName(int region);

}  // namespace quorlan
