#pragma once
// Runs the real quorlan-cli (or any program) as a child process for the end-to-end tests: its
// output goes to files, and its end is awaited through a pidfd with a deadline, never by sleeping.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorlan::test {

// The directory the test executable lives in (build-dir/bin): quorlan-cli is built beside it.
std::string ProgramDir();

// Where the child's standard output and error go: files in its folder (stdout.txt,
// stderr.txt), or pipes whose reading ends the test holds, and may close as a reader that went
// away would.
struct ChildOutput {
    bool outPipe = false;
    bool errPipe = false;
};

class Process {
public:
    // Starts `program` with `args` in `workDir`; standard output and error go to files there
    // (stdout.txt, stderr.txt) unless `output` asks for pipes.
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::string& workDir, ChildOutput output = {});
    ~Process();  // kills the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signo);
    // The exit status (128 + n for death by signal n), or none when the deadline passed.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // What went to the files (empty for a pipe).
    std::string Stdout() const;
    std::string Stderr() const;
    // The reading ends of the pipes (-1: none, or closed).
    int OutPipe() const { return outPipe_; }
    int ErrPipe() const { return errPipe_; }
    // Closes a reading end: the child's next write there fails (EPIPE, or SIGPIPE).
    void CloseOutPipe();
    void CloseErrPipe();

private:
    int outPipe_ = -1;
    int errPipe_ = -1;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::optional<int> status_;
    std::string outPath_;
    std::string errPath_;
};

struct RunResult {
    int status = -1;  // -1: did not end in time (killed)
    std::string out;
    std::string err;
};

// Runs quorlan-cli with `args` in `workDir` and waits for it (default two minutes).
RunResult RunCli(const std::vector<std::string>& args, const std::string& workDir,
                 std::chrono::milliseconds timeout = std::chrono::minutes(2));

}  // namespace quorlan::test
