#include "CliOptions.h"

#include <sys/stat.h>
#include <CLI/CLI.hpp>
#include <sstream>

#include "app/Settings.h"
#include "app/Startup.h"

namespace quorlan::cli {

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string ComName(int number) {
    return "COM" + std::to_string(number);
}

}  // namespace

const std::string& UsageText() {
    static const std::string text =
        "usage: quorlan-cli [--port NAME] [--speed 115200|230400|460800]\n"
        "                   [--block 1024|2048|4096|8192] [--loader FILE] [--lang en|ru]\n"
        "                   [--wait SECONDS] [--quiet] [--no-color] [--trace FILE] COMMAND\n"
        "\n"
        "commands:\n"
        "  dump    [--system FILE] [--image FILE] [--data FILE]\n"
        "                    read the regions whose file is given from the phone\n"
        "  flash   [--system FILE] [--image FILE] [--data FILE] [--verify]\n"
        "                    write the given files into their regions; --verify reads them\n"
        "                    back and compares\n"
        "  connect           boot the phone, bring up the loader, disconnect\n"
        "  ports             list the serial devices of this machine and the COMn each is\n"
        "                    mapped to\n"
        "\n"
        "options:\n"
        "  --port NAME       COMn (mapped through [Ports] of ./quorlan.ini, default\n"
        "                    /dev/ttyS<n-1>) or a device path\n"
        "  --speed BPS       line speed once the loader runs\n"
        "  --block BYTES     block size of the transfers\n"
        "  --loader FILE     loader resource file (default ./Quorlan.res)\n"
        "  --lang en|ru      language of the log lines\n"
        "  --wait SECONDS    how long to wait for the phone's boot ROM (default: until\n"
        "                    interrupted)\n"
        "  --quiet           do not print the connection warnings\n"
        "  --no-color        no ANSI colours in the log\n"
        "  --trace FILE      write every byte sent and received, time-stamped, in hex\n"
        "  -h, --help        this text\n"
        "\n"
        "Port, speed, block size and language default to [Settings] of ./quorlan.ini.\n"
        "Exit status: 0 success, 1 a failure of the port, the boot, a region or a verify,\n"
        "2 a usage error.\n";
    return text;
}

CliOptions DefaultOptions(const std::string& settingsFile) {
    CliOptions o;
    // The window's first start takes the language from the locale; so does a missing key here.
    o.language = LanguageFromLocale(SystemEnvironment());
    if (!FileExists(settingsFile)) {
        return o;
    }
    o.port = ComName(ReadSetting(settingsFile, SETTING_COM_PORT));
    o.speed = static_cast<std::uint32_t>(ReadSetting(settingsFile, SETTING_COM_SPEED));
    o.block = static_cast<std::uint32_t>(ReadSetting(settingsFile, SETTING_BLOCK_SIZE));
    int language = ReadSetting(settingsFile, SETTING_LANGUAGE_AT_STARTUP);
    if (language != LANGUAGE_UNSET) {
        o.language = language;
    }
    return o;
}

std::uint32_t RegionMaskOf(const CliOptions& options) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (!options.files[i].empty()) {
            mask |= 1u << i;
        }
    }
    return mask;
}

ParseResult ParseCommandLine(int argc, const char* const* argv, const std::string& settingsFile) {
    ParseResult result;
    CliOptions& o = result.options;
    o = DefaultOptions(settingsFile);

    CLI::App app{"quorlan-cli", "quorlan-cli"};
    app.set_help_flag("-h,--help");
    app.require_subcommand(1, 1);

    std::string port;
    std::uint32_t speed = 0;
    std::uint32_t block = 0;
    std::string lang;
    double wait = 0;
    auto* portOpt = app.add_option("--port", port)->check([](const std::string& v) {
        if (v.empty()) {
            return std::string("empty port name");
        }
        if (v.find('/') != std::string::npos) {
            return std::string();  // a device path, absolute or relative (./phone)
        }
        if (v.size() > 3 && v.compare(0, 3, "COM") == 0 &&
            v.find_first_not_of("0123456789", 3) == std::string::npos && v.size() <= 11) {
            return std::string();
        }
        return "not COMn or a device path: " + v;
    });
    auto* speedOpt =
        app.add_option("--speed", speed)->check(CLI::IsMember({115200u, 230400u, 460800u}));
    auto* blockOpt =
        app.add_option("--block", block)->check(CLI::IsMember({1024u, 2048u, 4096u, 8192u}));
    app.add_option("--loader", o.loader);
    auto* langOpt = app.add_option("--lang", lang)->check(CLI::IsMember({"en", "ru"}));
    auto* waitOpt = app.add_option("--wait", wait)->check(CLI::PositiveNumber);
    app.add_flag("--quiet", o.quiet);
    app.add_flag("--no-color", o.noColour);
    app.add_option("--trace", o.trace);

    auto* dump = app.add_subcommand("dump");
    auto* flash = app.add_subcommand("flash");
    auto* connect = app.add_subcommand("connect");
    auto* ports = app.add_subcommand("ports");
    std::array<std::string, 3> dumpFiles;
    std::array<std::string, 3> flashFiles;
    const char* names[3] = {"--system", "--image", "--data"};
    for (int i = 0; i < 3; ++i) {
        dump->add_option(names[i], dumpFiles[i]);
        flash->add_option(names[i], flashFiles[i])->check(CLI::ExistingFile);
    }
    flash->add_flag("--verify", o.verify);
    for (auto* sub : {dump, flash, connect, ports}) {
        sub->fallthrough();
        sub->set_help_flag();
    }

    try {
        app.parse(argc, const_cast<char**>(argv));
    } catch (const CLI::CallForHelp&) {
        result.exitCode = 0;
        result.out = UsageText();
        return result;
    } catch (const CLI::ParseError& e) {
        result.exitCode = 2;
        std::string what = e.what();
        // A misspelt command is left over as an argument; name it rather than the missing one.
        std::vector<std::string> extra = app.remaining();
        if (!extra.empty() && app.get_subcommands().empty()) {
            what = "unknown command: " + extra.front();
        }
        result.err = "quorlan-cli: " + what + "\n" + UsageText();
        return result;
    }

    if (portOpt->count() > 0) {
        o.port = port;
    }
    if (speedOpt->count() > 0) {
        o.speed = speed;
    }
    if (blockOpt->count() > 0) {
        o.block = block;
    }
    if (langOpt->count() > 0) {
        o.language = lang == "ru" ? 1251 : 0;
    }
    if (waitOpt->count() > 0) {
        o.waitSeconds = wait;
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
    if ((o.command == Command::Dump || o.command == Command::Flash) && RegionMaskOf(o) == 0) {
        result.exitCode = 2;
        result.err = std::string("quorlan-cli: ") +
                     (o.command == Command::Dump ? "dump" : "flash") +
                     ": give at least one of --system, --image, --data\n" + UsageText();
        return result;
    }
    if (o.command == Command::Dump) {
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            for (std::size_t j = i + 1; j < o.files.size(); ++j) {
                if (!o.files[i].empty() && o.files[i] == o.files[j]) {
                    result.exitCode = 2;
                    result.err = "quorlan-cli: dump: two regions into one file: " + o.files[i] +
                                 "\n" + UsageText();
                    return result;
                }
            }
        }
    }
    return result;
}

}  // namespace quorlan::cli
