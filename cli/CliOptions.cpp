/*
 * Turns quorlan-cli's arguments into CliOptions. DefaultOptions first fills values from the
 * environment and the settings file; then ParseCommandLine builds a CLI11 parser with the global
 * options and four subcommands. Only options that are actually given overwrite those defaults.
 * Each option value passes a small check that returns "" when good, or a phrase the parser puts
 * the option name in front of. A parse failure gives exit code 2 and a message in err, help and
 * version put their text in out with code 0, and the command-level rules are checked after
 * parsing.
 */
#include "CliOptions.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/Settings.h"
#include "app/Startup.h"
#include "app/Version.h"
#include "devices/PortBinding.h"
#include "link/LinkTypes.h"
#include "system/Files.h"

namespace quorlan::cli {

namespace {

bool FileExists(const std::string& path) {
    FileInfo st;
    // Any nonzero result from PathInfo counts as the file being absent.
    return PathInfo(path, true, st) == 0;
}

std::string ComName(int number) {
    // The setting's number becomes the name: 3 gives "COM3".
    return "COM" + std::to_string(number);
}

// Upper bound for --wait; the message in CheckWait spells it out as 1000000.
constexpr double MAX_WAIT_SECONDS = 1e6;

// The values of a list as the help and the messages show them: "115200|230400|460800",
// "115200, 230400 or 460800".
template <std::size_t N>
std::vector<std::string> Texts(const std::array<std::uint32_t, N>& values) {
    std::vector<std::string> out;
    for (const std::uint32_t v : values) {
        out.push_back(std::to_string(v));
    }
    return out;
}
template <std::size_t N>
std::string Listed(const std::array<std::uint32_t, N>& values, const char* separator) {
    std::string out;
    for (const std::string& v : Texts(values)) {
        // The separator goes only between entries: {1, 2, 3} with "|" gives "1|2|3".
        out += (out.empty() ? "" : separator) + v;
    }
    return out;
}
template <std::size_t N>
std::string InWords(const std::array<std::uint32_t, N>& values) {
    const std::vector<std::string> texts = Texts(values);
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The first entry gets no prefix, the last gets " or " and the others ", ": {a, b, c}
        // gives "a, b or c", two values give "a or b", and one gives just "a".
        out += (i == 0 ? "" : i + 1 == texts.size() ? " or " : ", ") + texts[i];
    }
    return out;
}

// Checks of the option values. Each returns "" for a good value, else what the option accepts
// in plain words; the parser puts the option's name in front.
std::string CheckPort(const std::string& v) {
    if (v.find('/') != std::string::npos || v == PORT_AUTO) {
        return {};  // a device path, absolute or relative (./phone), or the one USB adapter
    }
    // "COM" followed by 1 to 8 digits, since the size is 4 to 11: "COM12" passes, while "COM",
    // "COMx" and "COM123456789" fail.
    if (v.size() > 3 && v.size() <= 11 && v.compare(0, 3, "COM") == 0 &&
        v.find_first_not_of("0123456789", 3) == std::string::npos) {
        return {};
    }
    return "COM1, COM2, ..., a device path such as /dev/ttyUSB0, or auto, not \"" + v + "\"";
}

// One of `accepted` (decimal numbers); `what` names them ("115200, 230400 or 460800 bit/s").
CLI::Validator OneOf(std::vector<std::string> accepted, std::string what) {
    return CLI::Validator(
        [accepted = std::move(accepted), what = std::move(what)](std::string& v) {
            for (const std::string& a : accepted) {
                // The match is on exact text, so "0115200" or "115200 " is rejected.
                if (v == a) {
                    return std::string();
                }
            }
            return what + ", not \"" + v + "\"";
        },
        "");
}

std::string CheckWait(const std::string& v) {
    const char* text = v.c_str();
    char* end = nullptr;
    // errno is cleared first so that an ERANGE seen afterwards comes from this strtod.
    errno = 0;
    const double seconds = std::strtod(text, &end);
    // Rejects empty text, trailing characters such as "5s", a value out of range, infinities and
    // NaN, zero and negatives.
    if (v.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(seconds) || seconds <= 0) {
        return "a positive number of seconds, not \"" + v + "\"";
    }
    if (seconds > MAX_WAIT_SECONDS) {
        return "at most 1000000 seconds, not \"" + v + "\"";
    }
    return {};
}

std::string CheckReadableFile(const std::string& v) {
    FileInfo st;
    // PathInfo's nonzero result is used as an errno value, and strerror turns it into the reason
    // after the path.
    if (const int e = PathInfo(v, true, st); e != 0) {
        return v + ": " + std::strerror(e);
    }
    if (st.kind == FileKind::Folder) {
        return v + " is a folder, not a file";
    }
    return {};
}

// The parser's complaint in plain words.
std::string Reason(const CLI::ParseError& e, const CLI::App& app) {
    // ExtrasError means words were left over; a RequiredError with no subcommand parsed means the
    // one required command is missing.
    const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
    const bool noCommand =
        dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && app.get_subcommands().empty();
    if (extras || noCommand) {
        // What the parser could not place: an unknown option, a misspelt command, or a word
        // after the command.
        const std::vector<std::string> extra = app.remaining();
        if (!extra.empty()) {
            const std::string& first = extra.front();
            // Text starting with "-" and longer than one character is taken as an option; a lone
            // "-" is treated as a word.
            if (first.size() > 1 && first[0] == '-') {
                return "unknown option: " + first;
            }
            // With no command matched, the first leftover word is reported as the command, for
            // example "dumpp".
            if (app.get_subcommands().empty()) {
                return "unknown command: " + first;
            }
            return "unexpected argument: " + first;
        }
        if (noCommand) {
            return "give a command: dump, flash, connect or ports";
        }
    }
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // The name is the text before the first colon of the parser's message; a message
        // containing "At Most" is read as a repeated option, and any other mismatch as a missing
        // value.
        const std::string name = what.substr(0, what.find(':'));
        if (what.find("At Most") != std::string::npos) {
            return name + " is given more than once";
        }
        return name + " needs a value";
    }
    // Any other parse error keeps the parser's own message.
    return what;
}

std::string UsageError(const std::string& reason) {
    // Every usage error ends with the help hint and a trailing newline, ready to print as is.
    return "quorlan-cli: " + reason + "\nTry 'quorlan-cli --help' for more information.\n";
}

}  // namespace

std::string VersionLine() {
    return quorlan::VersionLine("quorlan-cli");
}

bool WantsUserFolder(int argc, const char* const* argv) {
    // Scans the raw arguments before any parsing, so the folder can be chosen before the settings
    // file is read. The scan stops at "--", so a later "--user-folder" is an operand; a null entry
    // also ends it early, and only the exact spelling counts.
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--user-folder")
            return true;
    }
    return false;
}

const std::string& UsageText() {
    // Built once, on the first call. The speed and block lists come from LINK_SPEEDS and
    // BLOCK_SIZES, so the help follows those arrays.
    static const std::string text =
        "usage: quorlan-cli [--port NAME] [--speed " + Listed(LINK_SPEEDS, "|") +
        "|auto]\n"
        "                   [--block " +
        Listed(BLOCK_SIZES, "|") +
        "] [--loader FILE] [--lang en|ru]\n"
        "                   [--wait SECONDS] [--quiet] [--no-color] [--trace FILE]\n"
        "                   [--user-folder] COMMAND\n"
        "       quorlan-cli --help | --version\n"
        "\n"
        "commands:\n"
        "  dump    [--system FILE] [--image FILE] [--data FILE] [--overwrite]\n"
        "          [--resume | --no-resume]\n"
        "                    read the regions whose file is given from the phone; a file\n"
        "                    that exists is replaced only with --overwrite; a dump that was\n"
        "                    cut short (FILE.part) is continued, after checking that the\n"
        "                    phone still holds what it stored (--resume, the default);\n"
        "                    --no-resume starts it over (System and Image: the phone writes\n"
        "                    Data itself, a Data dump always starts over)\n"
        "  flash   [--system FILE] [--image FILE] [--data FILE] [--verify]\n"
        "          [--backup DIR] [--allow-overrun]\n"
        "                    write the given files into their regions; --verify reads them\n"
        "                    back and compares; --backup first dumps what will be\n"
        "                    overwritten into DIR (nothing is flashed if that fails);\n"
        "                    --allow-overrun lets an Image file longer than its region run\n"
        "                    into the Data region\n"
        "  connect           boot the phone, bring up the loader, disconnect\n"
        "  ports             list the serial devices of this machine, the COMn each is\n"
        "                    mapped to, and whether you can open it\n"
        "\n"
        "options:\n"
        "  --port NAME       COMn (mapped through [Ports] of ./quorlan.ini, default\n"
        "                    /dev/ttyS<n-1>), a device path, or auto: the one USB serial\n"
        "                    adapter present\n"
        "  --speed BPS       line speed once the loader runs; auto: the fastest the\n"
        "                    line carries (460800, else 230400, else 115200), stepping\n"
        "                    down during a transfer that meets line errors\n"
        "  --block BYTES     block size of the transfers\n"
        "  --loader FILE     loader resource file (default ./Quorlan.res)\n"
        "  --lang en|ru      language of the log lines\n"
        "  --wait SECONDS    how long to wait for the phone's boot ROM (default: until\n"
        "                    interrupted)\n"
        "  --quiet           do not print the connection warnings\n"
        "  --no-color        no ANSI colours in the log (also when NO_COLOR is set)\n"
        "  --trace FILE      write every byte sent and received, time-stamped, in hex\n"
        "  --progress=json   progress as one JSON object a line on standard error\n"
        "  --user-folder     work in your own folder Quorlan instead of the current folder\n"
        "                    (~/Quorlan, on Windows Documents\\Quorlan; created when\n"
        "                    missing): quorlan.ini, Quorlan.res and the files named\n"
        "                    without a folder are then there\n"
        "  -h, --help        this text\n"
        "  --version         the version and build date\n"
        "\n"
        "Port, speed, block size and language default to [Settings] of ./quorlan.ini.\n"
        "Exit status: 0 success, 1 a failure of the port, the boot, a region or a verify,\n"
        "2 a usage error, 130 stopped by Ctrl-C, SIGTERM or SIGHUP (the terminal or the SSH\n"
        "session went away): the connection is ended cleanly and a dump keeps FILE.part.\n"
        "A closed standard output or error loses the log, never the transfer.\n";
    return text;
}

CliOptions DefaultOptions(const std::string& settingsFile, const EnvironmentLookup& environment) {
    CliOptions o;
    // The window's first start takes the language from the locale; so does a missing key here.
    o.language = SystemLanguage(environment);
    // https://no-color.org: any value but an empty one turns the colours off.
    const char* noColor = environment ? environment("NO_COLOR") : nullptr;
    o.noColour = noColor != nullptr && *noColor != '\0';
    // Without a settings file, port, speed and block keep CliOptions' own defaults.
    if (!FileExists(settingsFile)) {
        return o;
    }
    o.port = ComName(ReadSetting(settingsFile, SETTING_COM_PORT));
    o.speed = static_cast<std::uint32_t>(ReadSetting(settingsFile, SETTING_COM_SPEED));
    // The fastest-speed setting means auto, with the speed starting at the last entry of
    // LINK_SPEEDS, just as --speed auto does below.
    if (ReadSetting(settingsFile, SETTING_FASTEST_SPEED) == 1) {
        o.autoSpeed = true;
        o.speed = LINK_SPEEDS.back();
    }
    o.block = static_cast<std::uint32_t>(ReadSetting(settingsFile, SETTING_BLOCK_SIZE));
    int language = ReadSetting(settingsFile, SETTING_LANGUAGE_AT_STARTUP);
    // LANGUAGE_UNSET keeps the language taken from the locale.
    if (language != LANGUAGE_UNSET) {
        o.language = language;
    }
    return o;
}

AutoPort ResolveAutoPort(const std::vector<SerialDevice>& devices) {
    AutoPort result;
    // Only USB adapters count. None, or more than one, is a usage error, and the second case lists
    // every adapter found; exactly one gives its StablePath.
    const std::vector<SerialDevice> usb = UsbAdapters(devices);
    if (usb.empty()) {
        result.err = UsageError("--port auto: no USB serial adapter is present");
    } else if (usb.size() > 1) {
        result.err =
            UsageError("--port auto: several USB serial adapters are present: " + DeviceNames(usb) +
                       "; name one with --port");
    } else {
        result.port = StablePath(usb.front());
    }
    return result;
}

std::uint32_t RegionMaskOf(const CliOptions& options) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (!options.files[i].empty()) {
            // Bit i stands for files[i]: with only the first and third files given, the mask is
            // 0b101, which is 5.
            mask |= 1u << i;
        }
    }
    return mask;
}

ParseResult ParseCommandLine(int argc, const char* const* argv, const std::string& settingsFile,
                             const EnvironmentLookup& environment) {
    ParseResult result;
    CliOptions& o = result.options;
    // Defaults first, so that only the options actually given replace them below.
    o = DefaultOptions(settingsFile, environment);

    CLI::App app{"quorlan-cli", "quorlan-cli"};
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", VersionLine());
    // Exactly one subcommand; none, or a second one, is a parse error.
    app.require_subcommand(1, 1);

    // Values are parsed into strings and copied into o only when count() shows the option was
    // given, so defaults survive an absent option.
    std::string port;
    std::string speed;
    std::string block;
    std::string lang;
    std::string wait;
    auto* portOpt = app.add_option("--port", port)->check(CLI::Validator(CheckPort, ""));
    std::vector<std::string> speeds = Texts(LINK_SPEEDS);
    // "auto" is accepted besides the listed numbers, though the message names only the numbers.
    speeds.push_back(SPEED_AUTO);
    auto* speedOpt =
        app.add_option("--speed", speed)->check(OneOf(speeds, InWords(LINK_SPEEDS) + " bit/s"));
    auto* blockOpt = app.add_option("--block", block)
                         ->check(OneOf(Texts(BLOCK_SIZES), InWords(BLOCK_SIZES) + " bytes"));
    app.add_option("--loader", o.loader);
    auto* langOpt = app.add_option("--lang", lang)->check(OneOf({"en", "ru"}, "en or ru"));
    auto* waitOpt = app.add_option("--wait", wait)->check(CLI::Validator(CheckWait, ""));
    bool noColour = false;
    app.add_flag("--quiet", o.quiet);
    app.add_flag("--no-color", noColour);
    app.add_flag("--user-folder", o.userFolder);
    app.add_option("--trace", o.trace);
    std::string progress;
    auto* progressOpt = app.add_option("--progress", progress)->check(OneOf({"json"}, "json"));

    auto* dump = app.add_subcommand("dump");
    auto* flash = app.add_subcommand("flash");
    auto* connect = app.add_subcommand("connect");
    auto* ports = app.add_subcommand("ports");
    std::array<std::string, 3> dumpFiles;
    std::array<std::string, 3> flashFiles;
    const char* names[3] = {"--system", "--image", "--data"};
    for (int i = 0; i < 3; ++i) {
        dump->add_option(names[i], dumpFiles[i]);
        // Dump targets are not checked, while each flash file must be readable and not a folder
        // when the command line is parsed.
        flash->add_option(names[i], flashFiles[i])->check(CLI::Validator(CheckReadableFile, ""));
    }
    flash->add_flag("--verify", o.verify);
    flash->add_flag("--allow-overrun", o.allowOverrun);
    flash->add_option("--backup", o.backupDir);
    bool resume = false;
    bool noResume = false;
    dump->add_flag("--resume", resume);
    dump->add_flag("--no-resume", noResume);
    dump->add_flag("--overwrite", o.overwrite);
    for (auto* sub : {dump, flash, connect, ports}) {
        // Fallthrough lets global options come after the command, as in "quorlan-cli dump --port
        // COM2"; set_help_flag() with no name gives the subcommand no help flag of its own.
        sub->fallthrough();
        sub->set_help_flag();
    }

    try {
        app.parse(argc, const_cast<char**>(argv));
    } catch (const CLI::CallForHelp&) {
        result.exitCode = 0;
        result.out = UsageText();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.exitCode = 0;
        result.out = VersionLine() + "\n";
        return result;
    } catch (const CLI::ParseError& e) {
        result.exitCode = 2;
        result.err = UsageError(Reason(e, app));
        return result;
    }

    // --no-color only adds to NO_COLOR; neither one turns colours back on.
    o.noColour = o.noColour || noColour;
    o.jsonProgress = progressOpt->count() > 0;
    if (portOpt->count() > 0) {
        o.port = port;
    }
    if (speedOpt->count() > 0) {
        o.autoSpeed = speed == SPEED_AUTO;
        // The value check has already limited speed to a listed number or auto, so stoul sees only
        // digits here.
        o.speed = o.autoSpeed ? LINK_SPEEDS.back() : static_cast<std::uint32_t>(std::stoul(speed));
    }
    if (blockOpt->count() > 0) {
        o.block = static_cast<std::uint32_t>(std::stoul(block));
    }
    if (langOpt->count() > 0) {
        o.language = lang == "ru" ? 1251 : 0;
    }
    if (waitOpt->count() > 0) {
        // CheckWait has already accepted this text, so it is parsed again without checks.
        o.waitSeconds = std::strtod(wait.c_str(), nullptr);
    }
    if (dump->parsed()) {
        o.command = Command::Dump;
        o.files = dumpFiles;
    } else if (flash->parsed()) {
        o.command = Command::Flash;
        o.files = flashFiles;
    } else if (connect->parsed()) {
        o.command = Command::Connect;
    } else {
        o.command = Command::Ports;
    }
    // Only dump and flash need files; for connect and ports, files keeps its default.
    if ((o.command == Command::Dump || o.command == Command::Flash) && RegionMaskOf(o) == 0) {
        result.exitCode = 2;
        result.err = UsageError(std::string(o.command == Command::Dump ? "dump" : "flash") +
                                ": give at least one of --system, --image, --data");
        return result;
    }
    // Checked for every command, although only dump defines these flags.
    if (resume && noResume) {
        result.exitCode = 2;
        result.err = UsageError("dump: --resume and --no-resume exclude each other");
        return result;
    }
    // Resume is on unless --no-resume was given; flash also gets true here.
    o.resume = !noResume;
    if (o.command == Command::Dump) {
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            for (std::size_t j = i + 1; j < o.files.size(); ++j) {
                // Empty names are skipped, and the comparison is on exact text, so "a.bin" and
                // "./a.bin" count as different files.
                if (!o.files[i].empty() && o.files[i] == o.files[j]) {
                    result.exitCode = 2;
                    result.err = UsageError("dump: two regions into one file: " + o.files[i]);
                    return result;
                }
            }
        }
    }
    return result;
}

}  // namespace quorlan::cli
