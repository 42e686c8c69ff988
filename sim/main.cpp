// quorlan-sim: the phone at the far end of a pseudo-terminal, for the demo and for tests.
//   quorlan-sim --link PATH [options]   play the phone; PATH becomes a link to the device
//   quorlan-sim --make-res FILE         write a synthetic loader resource file
// Exit status: 0 ended by a signal, 1 the phone could not start or a flash image could not be
// saved, 2 a usage error, 3 with --fail-on-speed-mismatch when the PC's speed did not match.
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

// Appends to out the bytes of text written as hex pairs, after dropping spaces, colons and commas
// as separators; "81:7e 00" gives 0x81, 0x7E, 0x00. An odd number of digits, or a pair that strtol
// does not consume whole, returns false.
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
        // end is left on a nonzero character when strtol stopped before the pair's end, as for
        // "g1" (no digits taken) or "0x" (only the 0 taken).
        if (*end)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// "N" or "N@OPCODE" (N decimal, the opcode in hex with 0x or decimal), or `word` for N.
bool ParseWithOpcode(const std::string& text, const std::string& word, uint32_t wordValue,
                     uint32_t& value, uint8_t& opcode) {
    // Without '@', at is npos, so substr keeps the whole text and opcode is left as it was, which
    // is 0 (any transfer) for a fresh trigger.
    auto at = text.find('@');
    try {
        const std::string first = text.substr(0, at);
        // An empty word never matches, so an empty first part reaches stoul and fails instead of
        // yielding wordValue; with word "last", "last@0x35" gives LAST_BLOCK and opcode 0x35.
        value =
            !word.empty() && first == word ? wordValue : static_cast<uint32_t>(std::stoul(first));
        if (at != std::string::npos)
            opcode = static_cast<uint8_t>(std::stoul(text.substr(at + 1), nullptr, 0));
    } catch (...) {
        return false;
    }
    return true;
}

// "K", "last", "K@OPCODE" or "last@OPCODE" selects block K (or the last block) of any transfer
// or of one kind.
bool ParseBlockTrigger(const std::string& text, bool repeat, BlockTrigger& t) {
    // The word "last" and the number 0 both give LAST_BLOCK. enabled and repeat are set only after
    // the whole text has parsed.
    if (!ParseWithOpcode(text, "last", LAST_BLOCK, t.block, t.opcode))
        return false;
    t.enabled = true;
    t.repeat = repeat;
    return true;
}

}  // namespace

// Options bound straight to cfg fields need no step after parsing. The rest land in locals and are
// copied or parsed into cfg.faults below, some only when the option was given.
int main(int argc, char** argv) {
    CLI::App app{"quorlan-sim: the phone's boot ROM and loader over a pseudo-terminal"};
    std::string link, makeRes, events, res, flash1, flash2, save1, save2;
    std::string noiseHex, crcBlock, dupBlock, nakBlock, abortBlock, lateAck, flipByte, unknownBlock;
    std::vector<std::string> results;
    uint64_t seed = 1;
    size_t noiseCount = 0;
    SimConfig cfg;
    bool repeat = false;
    // -1 marks --refuse-speed as not given; any value from 0 on becomes the optional further down.
    int refuseSpeed = -1;
    uint64_t silenceAfter = 0, hangUpAfter = 0;
    int nakByte = BYTE_NAK;
    int flipMask = 0x01;
    int unknownByte = 0xFF;
    bool failOnMismatch = false;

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
    app.add_option("--crc-block", crcBlock,
                   "fault: wrong CRC in block K[@OPCODE] sent; K may be \"last\" (or 0): the "
                   "block that completes the transfer, in each transfer with --repeat-faults "
                   "(so for the other block faults)");
    app.add_option("--dup-block", dupBlock,
                   "fault: block K[@OPCODE] sent twice (ACK lost): after the PC's ACK the same "
                   "block again, same number, and the phone waits for its answer; for the last "
                   "block the repeat comes before the result byte");
    app.add_option("--nak-block", nakBlock, "fault: NAK block K[@OPCODE] received");
    app.add_option("--nak-count", cfg.faults.nakCount, "  ... this many times")
        ->capture_default_str();
    app.add_option("--nak-byte", nakByte, "  ... with this NAK (0x15, 0x16, 0x17)");
    app.add_option("--abort-block", abortBlock, "fault: 0x14 instead of block K[@OPCODE]");
    app.add_option("--bytes-after-cancel", cfg.faults.bytesAfterCancel.bytes,
                   "fault: after the PC's CAN in a CMD_READ, N more bytes before the result "
                   "byte, as if on the wire already: the start of the next block's frame (the "
                   "same block's when it was the last), at most that frame");
    app.add_option("--late-ack", lateAck,
                   "fault: the ACK that opens a CMD_WRITE or CMD_UPLOAD (@OPCODE: that one only) "
                   "goes out MS ms after the command; the phone does not read the line "
                   "meanwhile, and takes what the PC sent by then as the start of the data (a "
                   "block is stored, other bytes are Protocol events)");
    app.add_option("--unknown-answer", unknownBlock,
                   "fault: block K[@OPCODE] received (CMD_WRITE, CMD_UPLOAD; \"last\": the last) "
                   "is answered with bytes the PC does not know instead of ACK or NAK, and not "
                   "stored; the phone then waits for the block again or a CAN");
    app.add_option("--unknown-count", cfg.faults.unknownAnswer.count, "  ... this many bytes")
        ->capture_default_str();
    app.add_option("--unknown-byte", unknownByte, "  ... of this value")->capture_default_str();
    app.add_option("--cancel-answer-ms", cfg.faults.cancelAnswerMs,
                   "fault: the loader answers the PC's CAN in a transfer MS ms after it read it, "
                   "as one that first finishes a flash write (the PC's bytes wait meanwhile)");
    app.add_option("--flip-flash-byte", flipByte,
                   "fault: CMD_WRITE stores the byte at ADDRESS (\"first\": the first byte "
                   "the command writes) with bits flipped, and still answers 0");
    app.add_option("--flip-mask", flipMask, "  ... the bits flipped")->capture_default_str();
    app.add_flag("--refuse-long-blocks", cfg.faults.refuseLongBlocks,
                 "a block received longer than the block size the loader accepted is refused: "
                 "0x14, then result 0x48 (without: stored, with a Protocol event)");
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
    // These zeros are placeholders only: the optionals are filled only when app.count shows the
    // option was given, so a given 0 still takes effect.
    uint32_t refuseAbove = 0, garbleAbove = 0;
    app.add_option("--refuse-speed-above", refuseAbove,
                   "fault: refuse every CMD_SET_SPEED above SPEED bit/s (result 0x47), every "
                   "time, as a phone that cannot make it; slower speeds are taken");
    app.add_option("--garble-above", garbleAbove,
                   "fault: while the line runs above SPEED bit/s, every block frame on it is "
                   "garbled both ways, every time it is sent (command frames, results and the "
                   "lone ACK, NAK and CAN bytes stay whole)");
    app.add_option("--garble-from-block", cfg.faults.garbleFromBlock,
                   "with --garble-above: the first block number garbled in each transfer");
    app.add_flag("--fail-on-violation", cfg.faults.failOnSectorViolation,
                 "fault: a block across a sector boundary fails CMD_WRITE");
    app.add_flag("--repeat-faults", repeat, "faults fire every time, not only the first time");
    app.add_flag("--fail-on-speed-mismatch", failOnMismatch,
                 "exit with status 3, naming the first one, when any byte came from the PC at "
                 "another speed than the phone's");
    app.add_flag("--check-exit-speed", cfg.checkExitSpeed,
                 "check the exit frame's speed too: bytes of it at another speed than the "
                 "phone's are a speed mismatch even when the PC's port changed its speed only "
                 "after the phone's last answer (for a far end that is a real adapter)");
    // CLI11_PARSE returns from main on a parse error or --help, with the status CLI11 chooses.
    CLI11_PARSE(app, argc, argv);

    // --make-res alone writes the file and exits 0. Together with --link, the phone is played
    // afterwards, and --seed serves both the file and the flash.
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
    // Bytes from --noise-hex go first; the bytes --noise generates are appended after them.
    if (!noiseHex.empty() && !ParseHexBytes(noiseHex, f.noise)) {
        std::fprintf(stderr, "quorlan-sim: --noise-hex wants hexadecimal bytes\n");
        return 2;
    }
    // Generated byte i is (seed + 37·i + 11) mod 256, with 0x81 swapped for 0x55 so that it never
    // looks like the boot offer; seed 1 gives 0x0C, 0x31, 0x56. Bytes from --noise-hex are not
    // filtered.
    for (size_t i = 0; i < noiseCount; ++i) {
        uint8_t b = static_cast<uint8_t>((seed + i * 37 + 11) & 0xFF);
        f.noise.push_back(b == 0x81 ? 0x55 : b);
    }
    f.noOk.repeat = repeat;
    // The references tie each option's text to its trigger inside cfg.faults, so one loop parses
    // all four block faults and names the right option in its error.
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
            std::fprintf(stderr, "quorlan-sim: %s wants K, last, K@OPCODE or last@OPCODE\n",
                         b.name);
            return 2;
        }
    }
    // Only the low 8 bits of --nak-byte are kept.
    f.nakByte = static_cast<uint8_t>(nakByte);
    // The byte count is bound directly to its field, so this fault is enabled whenever the option
    // appears, even with 0 bytes.
    if (app.count("--bytes-after-cancel")) {
        f.bytesAfterCancel.enabled = true;
        f.bytesAfterCancel.repeat = repeat;
    }
    if (!lateAck.empty()) {
        // Only "MS" or "MS@OPCODE" is accepted here: "9000@0x35" delays only CMD_WRITE's opening
        // ACK, and without '@' the opcode stays 0, meaning both commands.
        if (!ParseWithOpcode(lateAck, "", 0, f.lateAck.delayMs, f.lateAck.opcode)) {
            std::fprintf(stderr, "quorlan-sim: --late-ack wants MS or MS@OPCODE\n");
            return 2;
        }
        f.lateAck.enabled = true;
        f.lateAck.repeat = repeat;
    }
    if (!unknownBlock.empty()) {
        // UnknownAnswer holds no BlockTrigger, so the block and opcode are parsed into a scratch
        // trigger and copied. The count comes straight from --unknown-count.
        BlockTrigger t;
        if (!ParseBlockTrigger(unknownBlock, repeat, t)) {
            std::fprintf(stderr,
                         "quorlan-sim: --unknown-answer wants K, last, K@OPCODE or "
                         "last@OPCODE\n");
            return 2;
        }
        f.unknownAnswer.enabled = true;
        f.unknownAnswer.block = t.block;
        f.unknownAnswer.opcode = t.opcode;
        f.unknownAnswer.value = static_cast<uint8_t>(unknownByte);
        f.unknownAnswer.repeat = repeat;
    }
    if (!flipByte.empty()) {
        // "first" leaves address empty, which selects the first byte the command writes; any other
        // text is read with base 0, so "0x1000000" is hex.
        if (flipByte != "first") {
            try {
                f.flashFlip.address = static_cast<uint32_t>(std::stoul(flipByte, nullptr, 0));
            } catch (...) {
                std::fprintf(stderr, "quorlan-sim: --flip-flash-byte wants ADDRESS or first\n");
                return 2;
            }
        }
        f.flashFlip.enabled = true;
        f.flashFlip.mask = static_cast<uint8_t>(flipMask);
        f.flashFlip.repeat = repeat;
    }
    // A threshold of 0 is meaningful, so each optional is set only when its option was given.
    if (app.count("--silence-after"))
        f.silenceAfter = silenceAfter;
    if (app.count("--hangup-after"))
        f.hangUpAfter = hangUpAfter;
    // Each entry is OPCODE=VALUE or OPCODE:ARG=VALUE, all numbers base 0; "0x31:0x18=5" makes
    // CMD_MODE with MODE_DUMP answer 5. Every entry is kept, in order.
    for (const auto& r : results) {
        auto eq = r.find('=');
        try {
            ResultFault rf;
            const std::string command = r.substr(0, eq);
            const auto colon = command.find(':');
            rf.opcode = static_cast<uint8_t>(std::stoul(command.substr(0, colon), nullptr, 0));
            if (colon != std::string::npos)
                rf.arg1 = static_cast<uint32_t>(std::stoul(command.substr(colon + 1), nullptr, 0));
            // With no '=', eq + 1 wraps to 0, so the whole text is read as the value and may
            // parse. That is why the missing '=' is checked afterwards and thrown into the same
            // catch.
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
    if (app.count("--refuse-speed-above"))
        f.refuseSpeedAbove = refuseAbove;
    if (app.count("--garble-above"))
        f.garbleAbove = garbleAbove;
    f.refuseSpeedRepeat = repeat;

    // The phone's thread inherits this mask, so the signals reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Because the signals are blocked before Start creates the phone's thread, no thread takes
    // their default action of ending the process. Stop, the unlink and the flash saves below
    // therefore still run.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Simulator sim(cfg);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "quorlan-sim: %s\n", error.c_str());
        return 1;
    }
    struct stat st {};
    // lstat looks at the path itself, so an existing link is replaced even when its pty is gone. A
    // file or directory there ends the run with status 1, and the Simulator's destructor then
    // stops the phone.
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "quorlan-sim: %s exists and is not a link; not replacing it\n",
                         link.c_str());
            return 1;
        }
        ::unlink(link.c_str());  // a link left by an earlier run
    }
    // The link points at the pty's device path, which is known only after Start.
    if (::symlink(sim.DevicePath().c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "quorlan-sim: cannot create the link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("quorlan-sim: playing the phone on %s (linked as %s)%s%s; Ctrl-C ends\n",
                sim.DevicePath().c_str(), link.c_str(), events.empty() ? "" : ", events to ",
                events.c_str());
    // stdout is fully buffered when it is a pipe; flushing lets a parent that waits for this line
    // see it before the wait begins.
    std::fflush(stdout);
    int sig = 0;
    // Only SIGINT or SIGTERM, both blocked above, end this wait.
    sigwait(&signals, &sig);
    // Stop comes first so that the flash no longer changes while it is saved. The store outlives
    // the run, so SaveFlash and SpeedMismatches still work after Stop.
    sim.Stop();
    ::unlink(link.c_str());
    int rc = 0;
    // Both windows are tried even when the first save fails; any failure makes the status 1.
    for (auto [window, path] : {std::pair{1, &save1}, std::pair{2, &save2}}) {
        if (!path->empty() && !sim.SaveFlash(window, *path, &error)) {
            std::fprintf(stderr, "quorlan-sim: %s\n", error.c_str());
            rc = 1;
        }
    }
    // This is checked after the saves, so a save failure's 1 takes precedence over 3. The message
    // names the first mismatch and counts the rest: three mismatches give "; 2 more after it".
    if (failOnMismatch) {
        const auto mismatches = sim.SpeedMismatches();
        if (!mismatches.empty()) {
            const auto& m = mismatches.front();
            const std::string more =
                mismatches.size() > 1
                    ? "; " + std::to_string(mismatches.size() - 1) + " more after it"
                    : "";
            std::fprintf(stderr,
                         "quorlan-sim: speed mismatch: the PC's side was at %u bit/s, the phone "
                         "at %u, at byte %llu from the PC (%s)%s\n",
                         m.actual, m.expected, static_cast<unsigned long long>(m.byte),
                         m.where.c_str(), more.c_str());
            rc = rc ? rc : 3;
        }
    }
    // The status is 0 when a signal ended the run and no save or speed check failed.
    std::printf("quorlan-sim: ended\n");
    return rc;
}
