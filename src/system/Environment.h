#pragma once
// What the program learns from the system it runs on, with one side per system
// (posix/Environment.cpp, win32/Environment.cpp): environment variables, the user's home folder,
// the program file, the ANSI code page, the local time. Texts are UTF-8 on both systems.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

// The program's arguments as UTF-8, argv[0] first. POSIX: argv as it is; Windows: the wide
// command line (argv of main holds it in the ANSI code page, which loses what that page lacks,
// such as Cyrillic names on a Western system).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// An environment variable as UTF-8; nullptr when it is not set. The text stays valid for the
// rest of the run (Windows keeps a UTF-8 copy of each variable asked for).
const char* EnvironmentVariable(const char* name);

// The user's home folder, without a separator at its end (but "/" for the root folder itself);
// empty when none is known. `variable` looks up the environment (tests give their own):
// POSIX takes HOME when it is an absolute path, else the account's home folder; Windows takes
// USERPROFILE when it is an absolute path, else the profile folder the system knows.
std::string HomeFolder(const std::function<const char*(const char*)>& variable);

// The running program file's full path; empty when the system does not tell it.
std::string ProgramFilePath();

// The system's ANSI code page (GetACP) on Windows, where it chooses the language of a first
// start; 0 on POSIX systems, which have none (the locale settings decide there).
int AnsiCodePage();

// A text of a file in the ANSI code page (as programs before UTF-8 wrote them) as UTF-8;
// unchanged on POSIX systems, where no such code page exists.
std::string FromAnsiCodePage(std::string_view text);

// `when` in local time; false when the system cannot convert it.
bool LocalTime(std::time_t when, std::tm& local);

}  // namespace quorlan
