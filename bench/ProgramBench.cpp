// quorlan-cli and the window as child processes, the phone in this process.
#include "ProgramBench.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "ChildProcess.h"
#include "Files.h"
#include "ProcessRunner.h"
#include "Simulator.h"
#include "TransferFigures.h"

namespace quorlan::bench {
namespace {

using test::Pattern;
using test::ReadFile;
using test::WriteFile;

// A phone for one child program: a scratch folder of its own with Quorlan.res, the paced
// simulator handing its bytes over at once.
class ChildPhone {
public:
    // Starts from an empty folder by removing whatever was left there; filesystem errors are
    // ignored here and show up as a failed resource file. A failure at either step leaves phone_
    // null, so Ready() is false and Error() names the step.
    ChildPhone(const std::string& dir) : dir_(dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_, ec);
        const std::string res = dir_ + "/Quorlan.res";
        std::string error;
        if (!sim::MakeResourceFile(res, 7, &error)) {
            error_ = "resource file: " + error;
            return;
        }
        sim::SimConfig cfg;
        // Each ChildPhone uses the same seed, pacing and resource file, so every case meets an
        // identical phone.
        cfg.seed = 11;
        cfg.pacing = true;
        cfg.resourceFile = res;
        phone_ = std::make_unique<sim::Simulator>(cfg);
        if (!phone_->Start(&error)) {
            error_ = "simulator: " + error;
            phone_.reset();
        }
    }
    // Stops the simulator only when Start succeeded.
    ~ChildPhone() {
        if (phone_)
            phone_->Stop();
    }
    bool Ready() const { return phone_ != nullptr; }
    const std::string& Error() const { return error_; }
    // Valid only when Ready() is true.
    sim::Simulator& Phone() { return *phone_; }

private:
    std::string dir_;
    std::unique_ptr<sim::Simulator> phone_;
    std::string error_;
};

// The last line of a child's standard error, for a failed case.
std::string LastLine(const std::string& text) {
    // Trailing newlines are dropped first, so "a\nb\n\n" gives "b" and not an empty line; text
    // with no newline is returned whole.
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Checked in this order: a child that never started carries its reason in err, one that did not
// end was killed at the limit, and only an ended child has a meaningful status.
std::string ChildFailure(const ChildRun& run) {
    if (!run.started)
        return run.err;
    if (!run.ended)
        return "no end in time (killed)";
    return "exit status " + std::to_string(run.status) + ": " + LastLine(run.err);
}

// quorlan-cli dumps the Data region, or flashes `flashBytes` into it, as a user would run it:
// the port, speed and block on the command line, no settings file, output to files.

}  // namespace

ProgramResult RunCliCase(const std::string& dir, const ProgramCase& c, std::uint32_t flashBytes) {
    ProgramResult r;
    ChildPhone phone(dir);
    if (!phone.Ready()) {
        r.error = phone.Error();
        return r;
    }
    std::vector<std::uint8_t> data;
    std::vector<std::string> args = {
        "--port",  phone.Phone().DevicePath(), "--wait",  "30",
        "--speed", std::to_string(c.speed),    "--block", std::to_string(c.block)};
    if (c.flash) {
        // The pattern's seed comes from the case, so each speed and block writes different bytes;
        // block 1024 at 460800 gives seed 461825.
        data = Pattern(flashBytes, c.block + c.speed + 1);
        if (!WriteFile(dir + "/data.bin", data)) {
            r.error = "cannot write the flash file";
            return r;
        }
        // The child gets the relative name data.bin, with dir handed to RunChild as its folder, to
        // match the file written above.
        args.insert(args.end(), {"flash", "--data", "data.bin"});
        r.bytes = flashBytes;
    } else {
        args.insert(args.end(), {"dump", "--data", "data.bin"});
        // A dump always moves the whole Data region, so flashBytes plays no part.
        r.bytes = kDataSize;
    }
    const ChildRun run =
        RunChild(test::ProgramDir() + "/quorlan-cli", args, dir, {}, std::chrono::minutes(20));
    // For quorlan-cli the measured span is the child's whole run, so seconds and runSeconds hold
    // the same figure, and user and system come from the kernel's account of the child.
    r.seconds = r.runSeconds = run.seconds;
    r.user = run.user;
    r.system = run.system;
    r.runCpu = run.user + run.system;
    r.wakeUps = run.voluntarySwitches;
    if (!run.ended || run.status != 0) {
        r.error = ChildFailure(run);
        return r;
    }
    // Found in the phone's own event log by operation and size. A missing transfer does not fail
    // the case here; callers check transfer.found.
    r.transfer =
        FindTransfer(phone.Phone().Events(), c.flash ? sim::OP_WRITE : sim::OP_READ, r.bytes);
    const auto flash = phone.Phone().ReadFlash(kDataBase, r.bytes);
    // For a flash, the bytes written must now be in flash; for a dump, the child's file must equal
    // the flash over kDataSize.
    const auto moved = c.flash ? data : ReadFile(dir + "/data.bin");
    if (moved != flash) {
        r.error = c.flash ? "flash differs from the file" : "dump differs from the flash";
        return r;
    }
    r.ok = true;
    return r;
}

// The window dumps the Data region; the child reports its own figures for the dump.
ProgramResult RunWindowCase(const std::string& dir, const ProgramCase& c, bool screenReader) {
    ProgramResult r;
    r.bytes = kDataSize;
    const std::string program = test::ProgramDir() + "/quorlan-window-bench";
    // Checked before any phone is set up, so a build without the window fails at once with its
    // reason.
    if (::access(program.c_str(), X_OK) != 0) {
        r.error = "quorlan-window-bench is not built (the window is off in this build)";
        return r;
    }
    ChildPhone phone(dir);
    if (!phone.Ready()) {
        r.error = phone.Error();
        return r;
    }
    const std::string file = dir + "/data.bin";
    std::vector<std::string> args = {phone.Phone().DevicePath(), std::to_string(c.speed),
                                     std::to_string(c.block), file};
    std::vector<std::string> env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8"};
    std::string run = program;
    // With the screen reader, the child runs inside the session program, which takes the window
    // program and its flag as leading arguments. Without it, Qt goes offscreen and needs no
    // display.
    if (screenReader) {
        args.insert(args.begin(), {program, "--screen-reader"});
        run = QUORLAN_A11Y_SESSION;
    } else {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    }
    const ChildRun child = RunChild(run, args, dir, env, std::chrono::minutes(20));
    r.runSeconds = child.seconds;
    r.runCpu = child.user + child.system;
    if (!child.ended || child.status != 0) {
        r.error = ChildFailure(child);
        return r;
    }
    int accessible = 0;
    // The child prints its own span and processor times, and all five fields must parse. The
    // kernel's figures for the child fill only runSeconds and runCpu.
    const auto figures = child.out.find("window-bench seconds=");
    if (figures == std::string::npos ||
        std::sscanf(child.out.c_str() + figures,
                    "window-bench seconds=%lf user=%lf system=%lf thread=%lf accessible=%d",
                    &r.seconds, &r.user, &r.system, &r.thread, &accessible) != 5) {
        r.error = "no figures from quorlan-window-bench: " + LastLine(child.out);
        return r;
    }
    r.accessible = accessible == 1;
    if (screenReader && !r.accessible) {
        r.error = "Qt's accessibility bridge was off";
        return r;
    }
    std::size_t at = 0;
    // Each event line gives control, kind and count, and lines that do not parse are skipped.
    // Widths 127 and 63 keep sscanf inside the buffers, and stepping one past each match finds the
    // next line.
    while ((at = child.out.find("window-bench event ", at)) != std::string::npos) {
        char control[128] = {};
        char kind[64] = {};
        long count = 0;
        if (std::sscanf(child.out.c_str() + at, "window-bench event %127s %63s %ld", control, kind,
                        &count) == 3)
            r.events.push_back({control, kind, count});
        ++at;
    }
    if (screenReader) {
        const auto reader = child.out.find("window-bench screen-reader ");
        if (reader == std::string::npos ||
            std::sscanf(child.out.c_str() + reader,
                        "window-bench screen-reader signals=%ld asked=%ld", &r.readerSignals,
                        &r.readerAsked) != 2 ||
            r.readerSignals == 0) {
            // The bridge sent nothing over D-Bus: not what a screen reader's user pays.
            r.error = "the screen reader's stand-in got no events";
            return r;
        }
    }
    if (ReadFile(file) != phone.Phone().ReadFlash(kDataBase, kDataSize)) {
        r.error = "dump differs from the flash";
        return r;
    }
    r.ok = true;
    return r;
}

// Milliseconds per MiB: kDataSize is 3 MiB, so 0.6 s gives 200 ms.
double PerMiB(double seconds, std::uint32_t bytes) {
    return seconds / (bytes / 1048576.0) * 1000.0;
}

namespace {

// A table row says the first failed run instead of the figures, its cells after the failure
// left empty (`cells` of them, counting the failure's own): true when a run failed.
bool PrintFailedRun(const std::string& what, const ProgramCase& c,
                    const std::vector<ProgramResult>& runs, int cells) {
    // Only the first failed run is printed. `cells` copies of " |" close its cell and leave the
    // remaining figure columns empty: 6 for quorlan-cli, 7 for the window.
    for (const ProgramResult& r : runs) {
        if (!r.ok) {
            std::string tail;
            for (int i = 0; i < cells; ++i)
                tail += " |";
            std::printf("| %s | %u | %u | failed: %s%s\n", what.c_str(), c.speed, c.block,
                        r.error.c_str(), tail.c_str());
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

// The median over the runs of one figure of each.
template <class Figure>
double MedianOf(const std::vector<ProgramResult>& runs, Figure figure) {
    std::vector<double> v;
    for (const ProgramResult& r : runs)
        v.push_back(figure(r));
    return Median(v);
}

}  // namespace

void PrintCliRow(const ProgramCase& c, const std::vector<ProgramResult>& runs) {
    // A flash case's size comes from its first result, because the case does not hold flashBytes;
    // an empty list gives 0, and the row returns below.
    const std::uint32_t bytes = c.flash ? (runs.empty() ? 0 : runs.front().bytes) : kDataSize;
    std::string what = std::string(c.flash ? "flash" : "dump") + " --data, " +
                       std::to_string(bytes / 1024) + " KiB";
    if (runs.size() > 1)
        what += " (median of " + std::to_string(runs.size()) + ")";
    // PrintFailedRun returns false on an empty list, so the empty check is still needed before any
    // median is taken.
    if (PrintFailedRun(what, c, runs, 6) || runs.empty())
        return;
    const auto median = [&runs](auto figure) { return MedianOf(runs, figure); };
    const double seconds = median([](const ProgramResult& r) { return r.seconds; });
    const double user = median([](const ProgramResult& r) { return r.user; });
    const double system = median([](const ProgramResult& r) { return r.system; });
    const double cpu = median([](const ProgramResult& r) { return r.user + r.system; });
    // Blocks rounded up: 3 MiB in 1024-byte blocks is 3072, so 6144 voluntary switches print as
    // 2.00 per block.
    const double blocks = (bytes + c.block - 1.0) / c.block;
    const double wakeUps = median([](const ProgramResult& r) { return double(r.wakeUps); });
    // The percentage is processor time over wall time, so 100 % means one core busy for the whole
    // span.
    std::printf("| %s | %u | %u | %.1f s | %.1f ms | %.1f ms | %.1f ms | %.2f %% | %.2f |\n",
                what.c_str(), c.speed, c.block, seconds, PerMiB(user, bytes), PerMiB(system, bytes),
                PerMiB(cpu, bytes), cpu / seconds * 100.0, wakeUps / blocks);
    std::fflush(stdout);
}

void PrintWindowRow(const ProgramCase& c, const std::string& what,
                    const std::vector<ProgramResult>& runs) {
    std::string label = what + ", " + std::to_string(kDataSize / 1024) + " KiB";
    if (runs.size() > 1)
        label += " (median of " + std::to_string(runs.size()) + ")";
    if (PrintFailedRun(label, c, runs, 7) || runs.empty())
        return;
    const auto median = [&runs](auto figure) { return MedianOf(runs, figure); };
    const double seconds = median([](const ProgramResult& r) { return r.seconds; });
    const double user = median([](const ProgramResult& r) { return r.user; });
    const double system = median([](const ProgramResult& r) { return r.system; });
    const double cpu = median([](const ProgramResult& r) { return r.user + r.system; });
    // A median of each run's own ratio, not the ratio of the median figures.
    const double core =
        median([](const ProgramResult& r) { return (r.user + r.system) / r.seconds; });
    const double thread = median([](const ProgramResult& r) { return r.thread / r.seconds; });
    const double runCpu = median([](const ProgramResult& r) { return r.runCpu; });
    const double runSeconds = median([](const ProgramResult& r) { return r.runSeconds; });
    std::printf(
        "| %s | %u | %u | %.1f s | %.1f ms | %.1f ms | %.1f ms | %.2f %% | %.2f %% | %.2f s in "
        "%.1f s |\n",
        label.c_str(), c.speed, c.block, seconds, PerMiB(user, kDataSize),
        PerMiB(system, kDataSize), PerMiB(cpu, kDataSize), core * 100.0, thread * 100.0, runCpu,
        runSeconds);
    std::fflush(stdout);
}

void PrintWindowEvents(const std::string& what, const std::vector<ProgramResult>& runs) {
    std::map<std::pair<std::string, std::string>, std::vector<double>> rates;
    for (const ProgramResult& r : runs) {
        // Any failed run, or one with no span to divide by, prints nothing at all.
        if (!r.ok || r.seconds <= 0)
            return;
        for (const WindowEvents& e : r.events)
            rates[{e.control, e.kind}].push_back(static_cast<double>(e.count) / r.seconds);
    }
    double total = 0;
    for (auto& [key, v] : rates) {
        // Padding with zeros covers runs that never raised this event.
        v.resize(runs.size(), 0.0);  // a run without the event counts it as none
        const double rate = Median(v);
        total += rate;
        std::printf("| %s | %s | %s | %.2f |\n", what.c_str(), key.first.c_str(),
                    key.second.c_str(), rate);
    }
    // Sums the per-key medians, which need not equal the median of each run's total.
    std::printf("| %s | all | | %.2f |\n", what.c_str(), total);
    std::vector<double> got;
    std::vector<double> asked;
    for (const ProgramResult& r : runs) {
        got.push_back(static_cast<double>(r.readerSignals));
        asked.push_back(static_cast<double>(r.readerAsked));
    }
    // Printed whenever there are runs, so runs without the bridge show 0 events.
    if (!runs.empty())
        std::printf(
            "\nThe screen reader's stand-in got %.0f events over D-Bus and asked %.0f questions "
            "back, over the whole run (medians).\n",
            Median(got), Median(asked));
    std::fflush(stdout);
}

}  // namespace quorlan::bench
