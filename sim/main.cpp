// quorlan-sim: the phone at the far end of a pseudo-terminal, for the demo and for tests.
//   quorlan-sim --link PATH [options]   play the phone; PATH becomes a link to the device
//   quorlan-sim --make-res FILE         write a synthetic loader resource file
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Simulator.h"

using namespace quorlan::sim;

namespace {

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out) {
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ':' && c != ',')
            digits += c;
    }
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        if (*end)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// "K" or "K@OPCODE" (opcode in hex or decimal) selects block K of any transfer or of one kind.
bool ParseBlockTrigger(const std::string& text, bool repeat, BlockTrigger& t) {
    auto at = text.find('@');
    try {
        t.block = static_cast<uint32_t>(std::stoul(text.substr(0, at)));
        if (at != std::string::npos)
            t.opcode = static_cast<uint8_t>(std::stoul(text.substr(at + 1), nullptr, 0));
    } catch (...) {
        return false;
    }
    t.enabled = t.block > 0;
    t.repeat = repeat;
    return t.enabled;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"quorlan-sim: the phone's boot ROM and loader over a pseudo-terminal"};
    std::string link, makeRes, events, res, flash1, flash2, save1, save2;
    std::string noiseHex, crcBlock, dupBlock, nakBlock, abortBlock;
    std::vector<std::string> results;
    uint64_t seed = 1;
    size_t noiseCount = 0;
    SimConfig cfg;
    bool repeat = false;
    int refuseSpeed = -1;
    uint64_t silenceAfter = 0, hangUpAfter = 0;
    int nakByte = 0x15;

    app.add_option("--link", link, "play the phone; make PATH a link to its device");
    app.add_option("--make-res", makeRes, "write a synthetic loader resource file and exit");
    app.add_option("--seed", seed, "seed of the flash contents and of --make-res")
        ->capture_default_str();
    app.add_option("--res", res, "check the uploaded loader against this resource file");
    app.add_option("--events", events, "write the event log (JSON lines) to FILE");
    app.add_option("--flash1", flash1, "load flash window 1 (0x1000000) from an image file");
    app.add_option("--flash2", flash2, "load flash window 2 (0x2000000) from an image file");
    app.add_option("--save-flash1", save1, "save window 1 to an image file when ending");
    app.add_option("--save-flash2", save2, "save window 2 to an image file when ending");
    app.add_flag("--pace", cfg.pacing, "send and take bytes at the line speed (10 bits a byte)");
    app.add_option("--latency", cfg.latencyMs, "deliver the phone's bytes in chunks every MS ms");
    app.add_option("--noise", noiseCount, "fault: N noise bytes before the first 0x81");
    app.add_option("--noise-hex", noiseHex, "fault: these noise bytes before the first 0x81");
    app.add_flag("--no-ok", cfg.faults.noOk.enabled, "fault: answer \"AT\" without \"OK\"");
    app.add_option("--crc-block", crcBlock, "fault: wrong CRC in block K[@OPCODE] sent");
    app.add_option("--dup-block", dupBlock, "fault: block K[@OPCODE] sent twice (ACK lost)");
    app.add_option("--nak-block", nakBlock, "fault: NAK block K[@OPCODE] received");
    app.add_option("--nak-count", cfg.faults.nakCount, "  ... this many times")
        ->capture_default_str();
    app.add_option("--nak-byte", nakByte, "  ... with this NAK (0x15, 0x16, 0x17)");
    app.add_option("--abort-block", abortBlock, "fault: 0x14 instead of block K[@OPCODE]");
    app.add_option("--silence-after", silenceAfter, "fault: silent after N bytes of a connection");
    app.add_option("--silence-ms", cfg.faults.silenceMs, "  ... for MS ms (0: for good)")
        ->capture_default_str();
    app.add_option("--hangup-after", hangUpAfter,
                   "fault: close the line after N bytes of a connection");
    app.add_option("--result", results,
                   "fault: OPCODE=VALUE or OPCODE:ARG=VALUE, that result byte for that command "
                   "(with that first argument)");
    app.add_option("--refuse-speed", refuseSpeed,
                   "fault: answer CMD_SET_SPEED with this result byte");
    app.add_flag("--fail-on-violation", cfg.faults.failOnSectorViolation,
                 "fault: a block across a sector boundary fails CMD_WRITE");
    app.add_flag("--repeat-faults", repeat, "faults fire every time, not only the first time");
    CLI11_PARSE(app, argc, argv);

    if (!makeRes.empty()) {
        std::string error;
        if (!MakeResourceFile(makeRes, seed, &error)) {
            std::fprintf(stderr, "quorlan-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("quorlan-sim: wrote the loader resource file %s\n", makeRes.c_str());
        if (link.empty())
            return 0;
    }
    if (link.empty()) {
        std::fprintf(stderr, "quorlan-sim: give --link PATH or --make-res FILE\n%s",
                     app.help().c_str());
        return 2;
    }

    cfg.seed = seed;
    cfg.resourceFile = res;
    cfg.eventLog = events;
    cfg.flashImage1 = flash1;
    cfg.flashImage2 = flash2;
    auto& f = cfg.faults;
    if (!noiseHex.empty() && !ParseHexBytes(noiseHex, f.noise)) {
        std::fprintf(stderr, "quorlan-sim: --noise-hex wants hexadecimal bytes\n");
        return 2;
    }
    for (size_t i = 0; i < noiseCount; ++i) {
        uint8_t b = static_cast<uint8_t>((seed + i * 37 + 11) & 0xFF);
        f.noise.push_back(b == 0x81 ? 0x55 : b);
    }
    f.noOk.repeat = repeat;
    struct {
        const std::string& text;
        BlockTrigger& t;
        const char* name;
    } blocks[] = {{crcBlock, f.corruptCrc, "--crc-block"},
                  {dupBlock, f.duplicateBlock, "--dup-block"},
                  {nakBlock, f.nakBlock, "--nak-block"},
                  {abortBlock, f.abortBlock, "--abort-block"}};
    for (auto& b : blocks) {
        if (!b.text.empty() && !ParseBlockTrigger(b.text, repeat, b.t)) {
            std::fprintf(stderr, "quorlan-sim: %s wants K or K@OPCODE\n", b.name);
            return 2;
        }
    }
    f.nakByte = static_cast<uint8_t>(nakByte);
    if (app.count("--silence-after"))
        f.silenceAfter = silenceAfter;
    if (app.count("--hangup-after"))
        f.hangUpAfter = hangUpAfter;
    for (const auto& r : results) {
        auto eq = r.find('=');
        try {
            ResultFault rf;
            const std::string command = r.substr(0, eq);
            const auto colon = command.find(':');
            rf.opcode = static_cast<uint8_t>(std::stoul(command.substr(0, colon), nullptr, 0));
            if (colon != std::string::npos)
                rf.arg1 = static_cast<uint32_t>(std::stoul(command.substr(colon + 1), nullptr, 0));
            rf.value = static_cast<uint8_t>(std::stoul(r.substr(eq + 1), nullptr, 0));
            rf.repeat = repeat;
            if (eq == std::string::npos)
                throw 0;
            f.results.push_back(rf);
        } catch (...) {
            std::fprintf(stderr, "quorlan-sim: --result wants OPCODE=VALUE\n");
            return 2;
        }
    }
    if (refuseSpeed >= 0)
        f.refuseSpeed = static_cast<uint8_t>(refuseSpeed);
    f.refuseSpeedRepeat = repeat;

    // The phone's thread inherits this mask, so the signals reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Simulator sim(cfg);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "quorlan-sim: %s\n", error.c_str());
        return 1;
    }
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "quorlan-sim: %s exists and is not a link; not replacing it\n",
                         link.c_str());
            return 1;
        }
        ::unlink(link.c_str());  // a link left by an earlier run
    }
    if (::symlink(sim.DevicePath().c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "quorlan-sim: cannot create the link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("quorlan-sim: playing the phone on %s (linked as %s)%s%s; Ctrl-C ends\n",
                sim.DevicePath().c_str(), link.c_str(), events.empty() ? "" : ", events to ",
                events.c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    sim.Stop();
    ::unlink(link.c_str());
    int rc = 0;
    for (auto [window, path] : {std::pair{1, &save1}, std::pair{2, &save2}}) {
        if (!path->empty() && !sim.SaveFlash(window, *path, &error)) {
            std::fprintf(stderr, "quorlan-sim: %s\n", error.c_str());
            rc = 1;
        }
    }
    std::printf("quorlan-sim: ended\n");
    return rc;
}
