// What the program learns from Windows: every text through the wide calls, as UTF-8.
#include "Environment.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <list>
#include <map>
#include <mutex>

#include "Files.h"
#include "win32/Wide.h"

namespace quorlan {

// The arguments come from the process's wide command line, so text outside the ANSI code page
// keeps its characters; the first element is the program name as that split gives it. argc and
// argv are used only when CommandLineToArgvW fails.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

const char* EnvironmentVariable(const char* name) {
    const wchar_t* value = ::_wgetenv(win32::Widen(name).c_str());
    if (value == nullptr)
        return nullptr;
    // Callers keep the pointer: each text asked for stays, and a value asked for again that has
    // not changed is the same text.
    static std::mutex mutex;
    // Both containers are made with new and never deleted, so they are never destroyed and
    // pointers handed out stay valid even while statics are destroyed at exit; list nodes do not
    // move when more are appended.
    static auto* texts = new std::list<std::string>();
    static auto* latest = new std::map<std::string, const std::string*>();
    std::lock_guard<std::mutex> lock(mutex);
    std::string text = win32::Narrow(value);
    // Example: PATH asked twice while unchanged returns the same pointer both times; if PATH
    // changes, a new text is appended and becomes the latest, and the old pointer still holds the
    // old value.
    auto at = latest->find(name);
    if (at != latest->end() && *at->second == text)
        return at->second->c_str();
    texts->push_back(std::move(text));
    (*latest)[name] = &texts->back();
    return texts->back().c_str();
}

// USERPROFILE, read through the given lookup, is used only when it is an absolute path; otherwise
// the profile's known folder is asked for. Empty comes back when both fail. Example:
// "C:\Users\ann\\" becomes "C:\Users\ann".
std::string HomeFolder(const std::function<const char*(const char*)>& variable) {
    std::string home;
    const char* fromEnvironment = variable ? variable("USERPROFILE") : nullptr;
    if (fromEnvironment != nullptr && IsAbsolutePath(fromEnvironment)) {
        home = fromEnvironment;
    } else {
        PWSTR path = nullptr;
        if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path) == S_OK && path != nullptr)
            home = win32::Narrow(path);
        ::CoTaskMemFree(path);
        if (home.empty())
            return {};
    }
    // "C:\" keeps its separator: without it the name means the drive's current folder.
    while (home.size() > 3 && IsPathSeparator(home.back()))
        home.pop_back();
    return home;
}

std::string ProgramFilePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small, GetModuleFileNameW fills it, truncates the name and
        // returns the buffer's size. n equal to the size therefore means the name may be cut
        // short, and the buffer doubles: a 300-character path fails at 260 and fits at 520.
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return win32::Narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

int AnsiCodePage() {
    return static_cast<int>(::GetACP());
}

// Converts text in the system's ANSI code page to UTF-8 by way of UTF-16: the first call measures,
// the second converts, and a measuring failure gives an empty result.
std::string FromAnsiCodePage(std::string_view text) {
    if (text.empty())
        return {};
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              n);
    return win32::Narrow(wide);
}

bool LocalTime(std::time_t when, std::tm& local) {
    // localtime_s returns 0 on success; `local` is meaningful only when this returns true.
    return ::localtime_s(&local, &when) == 0;
}

}  // namespace quorlan
