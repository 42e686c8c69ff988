#pragma once
// The end of a job, folded from the step reports the link sent while it ran. The command line
// prints it as its last lines and exit status; the window logs it. Nothing here reads a file or
// the log: only the reports.
#include <string>
#include <vector>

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
};

// `jobCode`: what the link's job result said (0: success); `stopped`: the user asked to stop.
// Steps the job never reported count as not done.
JobEnd FoldJob(const Job& job, const std::vector<StepReport>& steps, int jobCode, bool stopped);

// The name a region goes by in the command line's own lines: "System", "Image", "Data".
const char* ShortRegionName(int region);

}  // namespace quorlan
