/*
 * Runs one program as a child process and reports its exit status, wall time, the kernel's
 * processor time and voluntary switches, and what it wrote to standard output and error. Arguments
 * and environment are built as strings and then turned into the null-ended pointer arrays execve
 * takes. The caller waits on a pidfd with the deadline, kills the child if the deadline passes,
 * and then always reaps it with wait4, which also supplies the resource usage.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Files.h"

extern char** environ;

namespace quorlan::bench {

namespace {

// For example, tv_sec 2 and tv_usec 500000 give 2.5.
double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// This process's environment with `extra` added; a name in `extra` replaces the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' makes find return npos, so the whole entry becomes the name.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(entry);
    }
    // Extras come after the kept entries in their given order; duplicates within `extra` are all
    // kept.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the strings' buffers, so `strings` must outlive the array and must not
// change size while the array is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, const std::vector<std::string>& env,
                  std::chrono::seconds limit) {
    ChildRun r;
    // argv[0] is also the path given to execve, so no PATH search happens.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = Environment(env);
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(envStrings);
    const std::string outPath = workDir + "/stdout.txt";
    const std::string errPath = workDir + "/stderr.txt";
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) {
        r.err = std::string("cannot open the child's output files: ") + std::strerror(errno);
        for (int fd : {out, err, in})
            if (fd >= 0)
                ::close(fd);
        return r;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A forked child keeps the parent's blocked signals, so the mask is emptied before exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The duplicated descriptors 0, 1 and 2 lose O_CLOEXEC, so they survive exec while the
        // originals close.
        if (::chdir(workDir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    ::close(in);
    if (pid < 0) {
        r.err = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    r.started = true;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd p{pidFd, POLLIN, 0};
        int rc = 0;
        do {
            // The pidfd becomes readable when the child exits. A limit of 30 s gives a timeout of
            // 30000 ms.
            rc = ::poll(&p, 1, static_cast<int>(limit.count() * 1000));
        } while (rc < 0 && errno == EINTR);
        // A timeout leaves `ended` false, and wait4 below still reaps the killed child.
        if (rc == 0)
            ::kill(pid, SIGKILL);
        else
            r.ended = true;
        ::close(pidFd);
    } else {
        r.ended = true;  // no pidfd: wait4 below waits without a deadline
    }
    int raw = 0;
    rusage ru{};
    while (::wait4(pid, &raw, 0, &ru) < 0 && errno == EINTR) {
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A death by SIGKILL (9) gives 137.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.user = Seconds(ru.ru_utime);
    r.system = Seconds(ru.ru_stime);
    r.voluntarySwitches = ru.ru_nvcsw;
    r.out = test::ReadText(outPath);
    r.err = test::ReadText(errPath);
    return r;
}

}  // namespace quorlan::bench
