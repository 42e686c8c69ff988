/*
 * Launches a child program in a working directory, with stdin from /dev/null and stdout and stderr
 * going to files or pipes, then waits for it with a timeout. The constructor forks and execs. Wait
 * polls a pidfd when one was opened, then reaps with waitpid and caches the status. Signal and the
 * destructor check that cached status, so a reaped child is not signalled again. RunCli runs
 * quorlan-cli from beside the test executable and collects its output files.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <stdexcept>

#include "Files.h"

namespace quorlan::test {

std::string ProgramDir() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the returned length n bounds the string built from the
    // buffer.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        throw std::runtime_error("readlink /proc/self/exe");
    }
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)))
        .parent_path()
        .string();
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workDir, ChildOutput output)
    : outPath_(workDir + "/stdout.txt"), errPath_(workDir + "/stderr.txt") {
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    // A pipe's writing end goes to the child; its reading end stays here.
    auto sink = [](const std::string& path, bool pipe, int& readEnd) {
        if (!pipe)
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        readEnd = fds[0];
        return fds[1];
    };
    int out = sink(outPath_, output.outPipe, outPipe_);
    int err = sink(errPath_, output.errPipe, errPipe_);
    // A piped stream has no file, so the empty path makes Stdout or Stderr return an empty string.
    if (output.outPipe)
        outPath_.clear();
    if (output.errPipe)
        errPath_.clear();
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives fork and exec; clearing it lets the program receive signals the
        // test process had blocked.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(workDir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    ::close(in);
    if (pid_ < 0) {
        throw std::runtime_error("fork");
    }
    // Without pidfd support this is negative, and Wait then falls back to a blocking waitpid that
    // ignores its timeout.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // After SIGKILL the child is reaped so it does not stay behind as a zombie.
        Wait(std::chrono::seconds(10));
    }
    if (pidFd_ >= 0) {
        ::close(pidFd_);
    }
    CloseOutPipe();
    CloseErrPipe();
}

void Process::CloseOutPipe() {
    if (outPipe_ >= 0)
        ::close(outPipe_);
    outPipe_ = -1;
}

void Process::CloseErrPipe() {
    if (errPipe_ >= 0)
        ::close(errPipe_);
    errPipe_ = -1;
}

void Process::Signal(int signo) {
    if (!status_) {
        ::kill(pid_, signo);
    }
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
    if (status_) {
        return status_;
    }
    if (pidFd_ >= 0) {
        pollfd p{pidFd_, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (rc <= 0) {
            return std::nullopt;
        }
    }
    int raw = 0;
    if (::waitpid(pid_, &raw, 0) != pid_) {
        return std::nullopt;
    }
    // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

std::string Process::Stdout() const {
    return outPath_.empty() ? std::string() : ReadText(outPath_);
}
std::string Process::Stderr() const {
    return errPath_.empty() ? std::string() : ReadText(errPath_);
}

RunResult RunCli(const std::vector<std::string>& args, const std::string& workDir,
                 std::chrono::milliseconds timeout) {
    Process p(ProgramDir() + "/quorlan-cli", args, workDir);
    RunResult r;
    auto status = p.Wait(timeout);
    // A timeout gives -1; the child, still running, is killed and reaped when p is destroyed.
    r.status = status ? *status : -1;
    r.out = p.Stdout();
    r.err = p.Stderr();
    return r;
}

}  // namespace quorlan::test
