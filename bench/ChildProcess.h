#pragma once
// A program run as a child process whose processor time is taken from the kernel when it ends
// (wait4): user and system time of the child and of every thread it had, nothing of the caller.
#include <chrono>
#include <string>
#include <vector>

namespace quorlan::bench {

struct ChildRun {
    bool started = false;
    bool ended = false;  // false: the deadline passed and the child was killed
    int status = -1;     // exit status, or 128 + the signal that ended it
    double seconds = 0;  // from the start to the end, wall clock
    double user = 0;     // processor time, seconds
    double system = 0;
    long voluntarySwitches = 0;  // the child gave up the processor to wait (its wake-ups)
    std::string out;  // standard output and error, as written to files in the working folder
    std::string err;
};

// Runs `program` with `args` in `workDir` (standard input /dev/null, standard output and error
// to stdout.txt and stderr.txt there), the environment being this process's with `env`
// ("NAME=value") added or replacing, and waits for its end (a pidfd, no polling) up to `limit`.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, const std::vector<std::string>& env,
                  std::chrono::seconds limit);

}  // namespace quorlan::bench
