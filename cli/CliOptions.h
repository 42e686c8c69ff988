#pragma once
// The command line of quorlan-cli: global options, one command, and the defaults taken from the
// settings file. Parsing never touches a port or a file other than the settings file it reads.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/Startup.h"
#include "devices/SerialDevices.h"

namespace quorlan::cli {

enum class Command { Dump, Flash, Connect, Ports };

struct CliOptions {
    std::string port = "COM1";     // "COMn", a device path, or PORT_AUTO
    std::uint32_t speed = 115200;  // with autoSpeed: the first speed tried
    bool autoSpeed = false;        // --speed auto: the fastest speed the line carries
    std::uint32_t block = 1024;
    int language = 0;  // 0 English, 1251 Russian (as the settings key "Language" holds it)
    std::string loader = "Quorlan.res";
    std::optional<double> waitSeconds;  // none: wait for the boot ROM until interrupted
    bool quiet = false;
    bool noColour = false;
    std::string trace;  // empty: no trace
    Command command = Command::Connect;
    // Region files in region order (System, Image, Data); empty = the region takes no part.
    std::array<std::string, 3> files;
    bool verify = false;
    bool resume = true;         // dump: continue what an earlier, cut dump stored (--no-resume:
                                // start over)
    bool overwrite = false;     // dump: replace a file the target already holds
    bool allowOverrun = false;  // flash: an Image file may run into the Data region
    std::string backupDir;      // flash: dump what will be overwritten into this folder first
    bool jsonProgress = false;  // progress as JSON lines on standard error
    bool userFolder = false;    // --user-folder: the run works in the user's folder
};

// Defaults the window would use: [Settings] of the settings file when it exists, else the
// built-in defaults. The file is only read. A non-empty NO_COLOR in the environment turns the
// colours off.
CliOptions DefaultOptions(const std::string& settingsFile,
                          const EnvironmentLookup& environment = SystemEnvironment());

struct ParseResult {
    // Set when the program ends without running a command: 0 after --help or --version, 2 after
    // a usage error.
    std::optional<int> exitCode;
    std::string out;  // text for standard output (the help, the version)
    std::string err;  // text for standard error: what is wrong, then a line pointing at --help
    CliOptions options;
};

ParseResult ParseCommandLine(int argc, const char* const* argv, const std::string& settingsFile,
                             const EnvironmentLookup& environment = SystemEnvironment());

// --speed auto: the fastest speed the line carries, found by the link.
inline constexpr const char* SPEED_AUTO = "auto";

// --port auto: the one USB serial adapter present, found when the command runs.
inline constexpr const char* PORT_AUTO = "auto";

// What --port auto stands for among `devices`: the one USB serial adapter's stable path, or, with
// none or several, the usage error (exit status 2) that says so and lists them.
struct AutoPort {
    std::string port;
    std::string err;  // for standard error; empty when `port` is set
};
AutoPort ResolveAutoPort(const std::vector<SerialDevice>& devices);

// Whether the arguments ask for the user's folder (--user-folder). It is entered before they are
// parsed: the settings file that gives the defaults, the loader file and every relative file
// name are then in it.
bool WantsUserFolder(int argc, const char* const* argv);

// The usage text printed by --help.
const std::string& UsageText();

// "quorlan-cli 1.0.5.5 (built Jul 13 2005)", printed by --version.
std::string VersionLine();

// Region mask of the files given (bit 0 System, bit 1 Image, bit 2 Data).
std::uint32_t RegionMaskOf(const CliOptions& options);

}  // namespace quorlan::cli
