/*
 * Reads the program's own command-line switches, supplies the --help text, and finds and enters
 * the per-user working folder. ParseLaunchOptions only sorts arguments into flags and a list of
 * the rest. UserFolderPath derives the folder from the home folder, and EnterFolder, given that
 * path, creates it if needed and makes it current.
 */
#include "LaunchOptions.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "system/Environment.h"
#include "system/Files.h"

namespace quorlan {

LaunchOptions ParseLaunchOptions(int argc, const char* const* argv) {
    LaunchOptions o;
    for (int i = 1; i < argc; ++i) {
        // A null entry in argv is taken as an empty argument, so it lands in unknown rather than
        // being skipped.
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--user-folder") {
            o.userFolder = true;
        } else {
            o.unknown.emplace_back(arg);
        }
    }
    return o;
}

const std::string& LaunchUsageText() {
    static const std::string text =
        "usage: quorlan [--user-folder]\n"
        "       quorlan --help | --version\n"
        "\n"
        "The window of Quorlan, the flash service tool for mobile phones. It works in the\n"
        "current folder: the settings in ./quorlan.ini, the phone's loader file ./Quorlan.res,\n"
        "and the dump files.\n"
        "\n"
        "  --user-folder     work in the folder Quorlan of your home folder instead (created\n"
        "                    when missing); the desktop menu starts the window so\n"
        "  -h, --help        this text\n"
        "  --version         the version and build date\n"
        "\n"
        "The options of Qt (-platform NAME, -style NAME, ...) are accepted as well.\n";
    return text;
}

std::string UserFolderPath(const EnvironmentLookup& environment) {
    const std::string home = HomeFolder(environment);
    return home.empty() ? std::string() : JoinPath(home, USER_FOLDER_NAME);
}

bool EnterFolder(const std::string& folder, std::string& error) {
    // An empty folder is what UserFolderPath returns when no home folder is known, so it is
    // refused before MakeFolder or ChangeFolder see it.
    if (folder.empty()) {
        error = "no home folder is known (HOME is not set)";
        return false;
    }
    // EEXIST counts as success, so an existing folder is reused rather than reported as an error.
    if (const int e = MakeFolder(folder); e != 0 && e != EEXIST) {
        error = folder + ": " + std::strerror(e);
        return false;
    }
    if (const int e = ChangeFolder(folder); e != 0) {
        error = folder + ": " + std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace quorlan
