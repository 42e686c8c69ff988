// What the program learns from a POSIX system.
#include "Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quorlan {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // Takes argc strings starting at argv[0], unchanged.
    return std::vector<std::string>(argv, argv + argc);
}

const char* EnvironmentVariable(const char* name) {
    return std::getenv(name);
}

std::string HomeFolder(const std::function<const char*(const char*)>& variable) {
    std::string home;
    // An empty function looks nothing up, so the account's entry decides.
    const char* fromEnvironment = variable ? variable("HOME") : nullptr;
    // A HOME that is empty or relative is ignored, not just an unset one.
    if (fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        home = fromEnvironment;
    } else if (const passwd* account = ::getpwuid(::getuid());
               account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/') {
        home = account->pw_dir;
    } else {
        return {};
    }
    // Trailing slashes are dropped but the first character is kept: "/home/u//" gives "/home/u",
    // while "/" stays "/".
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home;
}

std::string ProgramFilePath() {
    // readlink writes no terminator and cuts a long target silently, so a result that fills all
    // 4096 bytes may be cut and is rejected.
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(n));
    // A program file replaced while it runs (a rebuild) is reported with this suffix.
    constexpr std::string_view deleted = " (deleted)";
    // The size test keeps a path that is nothing but the suffix from becoming empty.
    if (path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

int AnsiCodePage() {
    return 0;
}

std::string FromAnsiCodePage(std::string_view text) {
    return std::string(text);
}

bool LocalTime(std::time_t when, std::tm& local) {
    return ::localtime_r(&when, &local) != nullptr;
}

}  // namespace quorlan
