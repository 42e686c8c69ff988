#pragma once
// How the window program is launched: its command line (--help, --version, --user-folder) and
// the per-user working folder that a desktop menu launch works in. Started from a terminal
// without --user-folder, the program works in the current folder, where quorlan.ini,
// Quorlan.res and the dumps are.
#include <string>
#include <vector>

#include "Startup.h"

namespace quorlan {

// The per-user working folder's name in the home folder.
inline constexpr const char* USER_FOLDER_NAME = "Quorlan";

struct LaunchOptions {
    bool help = false;
    bool version = false;
    bool userFolder = false;
    std::vector<std::string> unknown;  // arguments that are none of the above, in order
};

// The program's own options among the arguments (argv[0] is the program). Everything else is
// collected in `unknown`: before the window system has taken its own options (-platform ...)
// from the arguments those are among them too.
LaunchOptions ParseLaunchOptions(int argc, const char* const* argv);

// The text of quorlan --help.
const std::string& LaunchUsageText();

// "$HOME/Quorlan"; without a usable HOME the home folder of the user's account (on Windows
// "%USERPROFILE%\Quorlan", else the profile folder). Empty when neither is known.
std::string UserFolderPath(const EnvironmentLookup& environment = SystemEnvironment());

// Makes `folder` the current directory, creating it first when it does not exist (its parent
// must exist). On failure `error` says why ("<folder>: <reason>") and the current directory is
// unchanged.
bool EnterFolder(const std::string& folder, std::string& error);

}  // namespace quorlan
