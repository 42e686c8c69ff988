#pragma once
// Runs a piece of a test as another user, so rules that root is exempt from (permissions) can be
// seen as root, where the tests usually run: a child process drops to uid and gid 65534 and sends
// back a text. Only root can do this; the caller skips otherwise.
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace quorlan::test {

inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

inline bool CanRunAsOtherUser() {
    return ::geteuid() == 0;
}

// The text `body` returns in the child, or none when the child could not switch or failed.
inline std::optional<std::string> RunAsOtherUser(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
            ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) {
            ::_exit(2);
        }
        const std::string text = body();
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], p, left);
            if (n <= 0)
                ::_exit(3);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// Runs `body` where permissions bind: as another user when we are root, else as ourselves.
inline std::optional<std::string> RunWherePermissionsBind(
    const std::function<std::string()>& body) {
    return CanRunAsOtherUser() ? RunAsOtherUser(body) : std::optional<std::string>(body());
}

}  // namespace quorlan::test
