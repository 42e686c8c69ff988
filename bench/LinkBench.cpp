// Transfer benchmark: the real link (SerialLink on the POSIX port, real clock) against the phone
// simulator over a pseudo-terminal, the simulator pacing every byte at the line speed. Three
// views of the same work:
//
// 1. The link alone. Each case boots the phone through the link's worker (handshake, loader
//    upload, block size), then ends the worker with the port left open and runs one transfer on
//    this thread with the link's own region calls: SendMode, then DumpRegion or FlashRegion, then
//    SendMode(MODE_IDLE). These are the calls the worker's dump and flash jobs make; only the
//    length differs (a dump job always reads a whole region, 3 to 8 MiB, so the bench reads the
//    first N KiB of the System window through the same DumpRegion). Running them here lets the
//    bench charge the link's CPU time to one thread (CLOCK_THREAD_CPUTIME_ID), apart from the
//    simulator's thread in the same process. Every transfer is checked against the simulator's
//    flash.
// 2. The command line as a user runs it: the real quorlan-cli started as a child process in a
//    scratch folder, dumping the Data region (3 MiB, the smallest) or flashing a file into it,
//    against the simulator running in this process. Its processor time is the kernel's account
//    of the child (wait4): the whole run, connect and boot included, user and system apart.
// 3. The window: quorlan-window-bench (the real main window) started the same way, dumping the
//    Data region; it measures itself from the click on the dump button to the window's return
//    to the connected state (the whole process, and the window's own thread). Once offscreen,
//    where Qt has no accessibility bridge, and once on a virtual X display in a desktop session
//    whose AT-SPI bus says a screen reader listens (scripts/a11y-session.sh), with the
//    accessibility events the window raised per second, by control and kind.
//
// Figures of the link cases:
//   efficiency   payload bytes x 10 / speed / measured time (8N1: 10 bits a byte)
//   of ceiling   efficiency / (block / (block + 8)): 7 framing bytes and one ACK per block
//   delay/block  (measured time - line time of every byte moved) / blocks; the line time counts
//                the blocks, the command frame, the opening ACK and the result byte. It holds
//                the PC's delay and the simulator's own reaction time.
//   CPU/MiB      CPU time of the link's thread during the transfer, per MiB of payload
// Then: the worker's CPU while connected and idle (no bytes on the line) for a number of seconds.
//
// Benchmarks are not tests: nothing here fails on a time. The exit status is 1 only when a
// transfer failed or moved wrong bytes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Bytes.h"
#include "ChildProcess.h"
#include "Files.h"
#include "ProcessRunner.h"
#include "ProgramBench.h"
#include "ReceiverBench.h"
#include "SerialLink.h"
#include "Simulator.h"
#include "TempDir.h"

namespace {

using namespace quorlan;
using test::Pattern;
using test::ReadFile;
using test::WriteFile;
using SteadyClock = std::chrono::steady_clock;
using bench::CompareReceivers;
using bench::kDataSize;
using bench::PrintCliRow;
using bench::PrintComparison;
using bench::PrintWindowEvents;
using bench::PrintWindowRow;
using bench::ProgramCase;
using bench::ProgramResult;
using bench::ReceiverComparison;
using bench::RunCliCase;
using bench::RunWindowCase;

constexpr std::uint32_t kSystemBase = 0x1000000;  // window 1, 64 KiB sectors from 0x10000 on

double ThreadCpuSeconds(clockid_t id) {
    timespec ts{};
    if (::clock_gettime(id, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Takes the link's calls: keeps red lines (shown when a case fails) and the boot's outcome, and
// notes the worker thread's CPU clock when the boot ends (the call runs on the worker).
class BenchObserver final : public QuietLinkObserver {
public:
    void OnLog(const char* text, Colour colour) override {
        if (colour != COLOUR_RED)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.emplace_back(text);
    }
    void OnBootResult(int errorCode) override {
        clockid_t id{};
        const bool haveClock = ::pthread_getcpuclockid(::pthread_self(), &id) == 0;
        std::lock_guard<std::mutex> lock(mutex_);
        bootResult_ = errorCode;
        if (haveClock)
            workerClock_ = id;
        changed_.notify_all();
    }

    std::optional<int> WaitBoot(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return bootResult_.has_value(); });
        return bootResult_;
    }
    std::optional<clockid_t> WorkerClock() {
        std::lock_guard<std::mutex> lock(mutex_);
        return workerClock_;
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> bootResult_;
    std::optional<clockid_t> workerClock_;
    std::vector<std::string> errors_;
};

struct Case {
    bool flash = false;
    std::uint32_t speed = 460800;
    std::uint32_t block = 1024;
    std::uint32_t latencyMs = 0;  // the simulator hands its bytes over every L ms (USB adapter)
};

struct Result {
    Case c;
    bool ok = false;
    std::string error;
    double seconds = 0;
    double cpuSeconds = 0;
    std::uint32_t bytes = 0;
};

struct IdleResult {
    bool ok = false;
    double seconds = 0;
    double workerCpu = 0;
    double processCpu = 0;
};

// The link with the region operations this benchmark runs on its own thread.
class BenchLink : public SerialLink {
public:
    using SerialLink::DumpRegion;
    using SerialLink::FlashRegion;
    using SerialLink::SendMode;
    using SerialLink::SerialLink;
    using SerialLink::SetStopRequested;
};

// One connection: phone, link, booted. Destruction closes the link, then stops the phone.
class Session {
public:
    Session(const std::string& dir, const Case& c) : dir_(dir) {
        const std::string res = dir + "/Quorlan.res";
        std::string error;
        if (!sim::MakeResourceFile(res, 7, &error)) {
            error_ = "resource file: " + error;
            return;
        }
        loaderFile_ = ::open(res.c_str(), O_RDONLY | O_CLOEXEC);
        sim::SimConfig cfg;
        cfg.seed = 11;
        cfg.pacing = true;
        cfg.latencyMs = c.latencyMs;
        cfg.resourceFile = res;
        phone_ = std::make_unique<sim::Simulator>(cfg);
        if (!phone_->Start(&error)) {
            error_ = "simulator: " + error;
            return;
        }
        link_ = std::make_unique<BenchLink>(MakeSystemPortFactory(), nullptr);
        link_->SetObserver(&obs_);
        LinkSettings settings;
        settings.device = phone_->DevicePath();
        settings.speed = c.speed;
        settings.blockSize = c.block;
        settings.loaderFile = loaderFile_;
        if (link_->Open(settings) != ERR_NONE) {
            error_ = "open failed";
            return;
        }
        if (link_->StartWorker() != 0) {
            error_ = "worker did not start";
            return;
        }
        const auto boot = obs_.WaitBoot(std::chrono::seconds(120));
        if (!boot || *boot != 0) {
            error_ = boot ? "boot failed with " + std::to_string(*boot) : "no boot result";
            return;
        }
        booted_ = true;
    }

    ~Session() {
        if (link_) {
            if (link_->WorkerRunning()) {
                link_->RequestStop();  // the worker closes the port as it ends
                link_->JoinWorker();
            }
            link_->Close();
            link_.reset();
        }
        if (phone_)
            phone_->Stop();
        if (loaderFile_ >= 0)
            ::close(loaderFile_);
    }

    bool Booted() const { return booted_; }
    const std::string& Error() const { return error_; }
    BenchLink& Link() { return *link_; }
    sim::Simulator& Phone() { return *phone_; }
    BenchObserver& Observer() { return obs_; }

    // Ends the worker but keeps the port open and the loader running: from here on this
    // thread is the only one that touches the port.
    void TakePort() {
        link_->SetStopRequested(true);
        link_->JoinWorker();
    }

    std::string LastError() {
        const auto errors = obs_.Errors();
        return errors.empty() ? std::string("no report line") : errors.back();
    }

private:
    std::string dir_;
    BenchObserver obs_;
    std::unique_ptr<sim::Simulator> phone_;
    std::unique_ptr<BenchLink> link_;
    int loaderFile_ = -1;
    std::string error_;
    bool booted_ = false;
};

Result RunCase(const std::string& dir, const Case& c, std::uint32_t bytes) {
    Result r;
    r.c = c;
    r.bytes = bytes;
    Session s(dir, c);
    if (!s.Booted()) {
        r.error = s.Error();
        return r;
    }
    s.TakePort();
    BenchLink& link = s.Link();
    const std::string file = dir + (c.flash ? "/flash.bin" : "/dump.bin");
    std::vector<std::uint8_t> data;
    if (c.flash) {
        data = Pattern(bytes, c.block + c.speed);
        if (!WriteFile(file, data)) {
            r.error = "cannot write " + file;
            return r;
        }
    }
    if (link.SendMode(c.flash ? MODE_FLASH : MODE_DUMP) != 0) {
        r.error = "mode refused: " + s.LastError();
        return r;
    }
    const auto t0 = SteadyClock::now();
    const double cpu0 = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const int code =
        c.flash ? link.FlashRegion(file, kSystemBase) : link.DumpRegion(file, kSystemBase, bytes);
    const double cpu1 = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto t1 = SteadyClock::now();
    link.SendMode(MODE_IDLE);
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.cpuSeconds = cpu1 - cpu0;
    if (code != 0) {
        r.error = "transfer failed: " + s.LastError();
        return r;
    }
    const auto flash = s.Phone().ReadFlash(kSystemBase, bytes);
    const auto moved = c.flash ? data : ReadFile(file);
    if (moved != flash) {
        r.error = c.flash ? "flash differs from the file" : "dump differs from the flash";
        return r;
    }
    r.ok = true;
    return r;
}

IdleResult RunIdle(const std::string& dir, double seconds) {
    IdleResult r;
    Case c;
    c.speed = 115200;
    Session s(dir, c);
    const auto clock = s.Booted() ? s.Observer().WorkerClock() : std::nullopt;
    if (!clock) {
        std::fprintf(stderr, "idle: %s\n", s.Booted() ? "no worker clock" : s.Error().c_str());
        return r;
    }
    // Let the boot's last exchanges settle, then watch the connected, silent line.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double w0 = ThreadCpuSeconds(*clock);
    const double p0 = ProcessCpuSeconds();
    const auto t0 = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double w1 = ThreadCpuSeconds(*clock);
    const double p1 = ProcessCpuSeconds();
    r.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    r.workerCpu = w1 - w0;
    r.processCpu = p1 - p0;
    r.ok = s.Link().WorkerRunning();
    return r;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return Trim(line.substr(colon + 1));
        }
    }
    return "unknown CPU";
}

std::string Machine() {
    utsname u{};
    std::string kernel = ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : "";
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    double load[3] = {0, 0, 0};
    std::string loadText;
    if (::getloadavg(load, 3) == 3) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ", load average %.2f at start", load[0]);
        loadText = buf;
    }
    return CpuModel() + ", " + std::to_string(cores) + " cores (nproc), " + kernel + loadText;
}

std::string Chunks(std::uint32_t latencyMs) {
    return latencyMs == 0 ? "at once" : std::to_string(latencyMs) + " ms";
}

void PrintRow(const Result& r) {
    const Case& c = r.c;
    const char* what = c.flash ? "flash" : "dump";
    const double kib = r.bytes / 1024.0;
    if (!r.ok) {
        std::printf("| %s %.0f KiB | %u | %u | %s | failed: %s | | | | |\n", what, kib, c.speed,
                    c.block, Chunks(c.latencyMs).c_str(), r.error.c_str());
        return;
    }
    const double lineBytesPerSec = c.speed / 10.0;
    const double efficiency = r.bytes / lineBytesPerSec / r.seconds;
    const double ceiling = static_cast<double>(c.block) / (c.block + 8);
    const std::uint32_t blocks = (r.bytes + c.block - 1) / c.block;
    // Every byte on the line: blocks with their framing and ACK, the 10-byte command frame,
    // the ACK that opens the transfer and the loader's result byte.
    const double lineSeconds = (r.bytes + blocks * 8.0 + 12.0) / lineBytesPerSec;
    const double delayMs = (r.seconds - lineSeconds) / blocks * 1000.0;
    const double cpuPerMiB = r.cpuSeconds / (r.bytes / 1048576.0) * 1000.0;
    std::printf("| %s %.0f KiB | %u | %u | %s | %.2f s | %.1f %% | %.1f %% | %.3f ms | %.0f ms |\n",
                what, kib, c.speed, c.block, Chunks(c.latencyMs).c_str(), r.seconds,
                efficiency * 100.0, efficiency / ceiling * 100.0, delayMs, cpuPerMiB);
    std::fflush(stdout);
}

void Usage() {
    std::printf(
        "usage: quorlan-bench [--quick] [--size KIB] [--flash-size KIB] [--runs N]\n"
        "                     [--idle SECONDS] [--only link|cli|window|idle]...\n"
        "  --quick            460800 bit/s only: link cases of 256 KiB, quorlan-cli beside the\n"
        "                     plain receiver once with blocks of 1024 and of 8192, one\n"
        "                     quorlan-cli flash, the window's dump offscreen and with the\n"
        "                     accessibility bridge (about 10 minutes)\n"
        "  --size KIB         payload of each link case (default 512, quick 256)\n"
        "  --flash-size KIB   file quorlan-cli flashes into the Data region (default 1024)\n"
        "  --runs N           runs of quorlan-cli and of the plain receiver, by turns, for each\n"
        "                     block size (default 3, quick 1), and of each window row by turns\n"
        "                     (default 1)\n"
        "  --idle SECONDS     length of the connected-idle measurement (default 10)\n"
        "  --only PART        run only this part (may be given more than once)\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::optional<std::uint32_t> sizeKiB;
    std::uint32_t flashKiB = 1024;
    double idleSeconds = 10;
    std::optional<int> runsAsked;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--size" && i + 1 < argc) {
            sizeKiB = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--flash-size" && i + 1 < argc) {
            flashKiB = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--runs" && i + 1 < argc) {
            runsAsked = std::atoi(argv[++i]);
            if (*runsAsked < 1 || *runsAsked > 20) {
                Usage();
                return 2;
            }
        } else if (a == "--idle" && i + 1 < argc) {
            idleSeconds = std::strtod(argv[++i], nullptr);
        } else if (a == "--only" && i + 1 < argc) {
            const std::string part = argv[++i];
            if (part != "link" && part != "cli" && part != "window" && part != "idle") {
                Usage();
                return 2;
            }
            only.push_back(part);
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    const std::uint32_t kib = sizeKiB.value_or(quick ? 256 : 512);
    if (kib == 0 || kib > 8192) {
        std::fprintf(stderr, "--size must be 1..8192 KiB\n");
        return 2;
    }
    if (flashKiB == 0 || flashKiB > kDataSize / 1024) {
        std::fprintf(stderr, "--flash-size must be 1..%u KiB\n", kDataSize / 1024);
        return 2;
    }
    const std::uint32_t bytes = kib * 1024;
    auto runs = [&only](const char* part) {
        return only.empty() || std::find(only.begin(), only.end(), part) != only.end();
    };

    std::vector<Case> cases;
    std::vector<std::uint32_t> speeds = {115200, 460800};
    if (quick)
        speeds = {460800};
    for (std::uint32_t speed : speeds) {
        for (std::uint32_t block : {1024u, 8192u}) {
            for (bool flash : {false, true})
                cases.push_back({flash, speed, block, 0});
        }
    }
    if (!quick) {
        for (std::uint32_t latency : {1u, 16u}) {
            for (std::uint32_t block : {1024u, 8192u}) {
                for (bool flash : {false, true})
                    cases.push_back({flash, 460800, block, latency});
            }
        }
    }
    // quorlan-cli: its dumps at 460800 are the runs beside the plain receiver; the others run
    // once each.
    std::vector<std::uint32_t> comparedBlocks = {1024u, 8192u};
    std::vector<ProgramCase> cliCases;
    if (quick) {
        cliCases.push_back({true, 460800, 1024});
    } else {
        for (std::uint32_t block : {1024u, 8192u})
            cliCases.push_back({false, 115200, block});
        for (std::uint32_t block : {1024u, 8192u})
            cliCases.push_back({true, 460800, block});
    }
    const int compareRuns = runsAsked.value_or(quick ? 1 : 3);
    const ProgramCase windowCase{false, 460800, 1024};

    const test::TempDir temp;
    const std::string dir = temp.Path().string();

    std::printf("Machine: %s\n", Machine().c_str());
    bool allOk = true;
    if (runs("link")) {
        std::printf("\nThe link alone (its own thread's CPU):\n\n");
        std::printf(
            "| Transfer | bit/s | Block | Phone's bytes | Time | Efficiency | Of ceiling "
            "| PC delay/block | Link CPU/MiB |\n");
        std::printf("|---|---:|---:|---|---:|---:|---:|---:|---:|\n");
        std::fflush(stdout);
        for (const Case& c : cases) {
            const Result r = RunCase(dir, c, bytes);
            allOk = allOk && r.ok;
            PrintRow(r);
        }
    }
    if (runs("cli")) {
        std::printf(
            "\nquorlan-cli beside a plain receiver: a dump of the Data region (%u KiB) at 460800 "
            "bit/s, the phone's bytes at once, %d run%s of each by turns; medians, and the "
            "range of the efficiency:\n\n",
            kDataSize / 1024, compareRuns, compareRuns == 1 ? "" : "s");
        std::printf(
            "| Receiver | Block | Runs | Efficiency | Of ceiling | Turnaround p50 "
            "| Turnaround p99 | CPU/MiB |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
        std::fflush(stdout);
        std::vector<ReceiverComparison> compared;
        for (std::uint32_t block : comparedBlocks) {
            compared.push_back(CompareReceivers(dir + "/compare", 460800, block, compareRuns));
            allOk = PrintComparison(compared.back()) && allOk;
        }
        std::printf(
            "\nquorlan-cli, the whole process from start to exit (the phone's bytes at once):\n\n");
        std::printf(
            "| Command | bit/s | Block | Run time | User CPU/MiB | System CPU/MiB | CPU/MiB "
            "| Of one core | Wake-ups/block |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        std::fflush(stdout);
        int n = 0;
        bool comparedShown = false;
        for (const ProgramCase& c : cliCases) {
            if (c.speed == 460800 && !comparedShown) {
                for (const ReceiverComparison& r : compared)
                    PrintCliRow(r.c, r.cli);
                comparedShown = true;
            }
            const ProgramResult r =
                RunCliCase(dir + "/cli" + std::to_string(++n), c, flashKiB * 1024);
            allOk = allOk && r.ok;
            PrintCliRow(c, {r});
        }
    }
    if (runs("window")) {
        std::printf(
            "\nThe window, from the click on the dump button to the end of the job (the phone's "
            "bytes at once): offscreen, where Qt has no accessibility bridge, and on a virtual X "
            "display in a desktop session whose AT-SPI bus says a screen reader listens, so that "
            "Qt's bridge sends each change of a control over D-Bus:\n\n");
        std::printf(
            "| Window | bit/s | Block | Dump time | User CPU/MiB | System CPU/MiB | CPU/MiB "
            "| Process, of one core | Window thread, of one core | Whole run |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        std::fflush(stdout);
        // By turns, so that a change of the machine's load falls on both rows alike.
        const int windowRuns = runsAsked.value_or(1);
        std::vector<ProgramResult> offscreen;
        std::vector<ProgramResult> bridge;
        for (int i = 0; i < windowRuns; ++i) {
            offscreen.push_back(
                RunWindowCase(dir + "/window" + std::to_string(i), windowCase, false));
            bridge.push_back(
                RunWindowCase(dir + "/window-a11y" + std::to_string(i), windowCase, true));
            allOk = allOk && offscreen.back().ok && bridge.back().ok;
        }
        PrintWindowRow(windowCase, "dump Data offscreen", offscreen);
        PrintWindowRow(windowCase, "dump Data with the accessibility bridge", bridge);
        std::printf(
            "\nAccessibility events a second during the dump with the bridge on, by control "
            "(offscreen there are none):\n\n| Window | Control | Event | Per second |\n"
            "|---|---|---|---:|\n");
        PrintWindowEvents("with the bridge", bridge);
    }
    if (runs("idle")) {
        const IdleResult idle = RunIdle(dir, idleSeconds);
        std::printf("\n");
        if (idle.ok) {
            std::printf(
                "Connected and idle for %.1f s: link worker %.1f ms CPU (%.2f %% of one core); "
                "whole process with the simulator %.2f %%.\n",
                idle.seconds, idle.workerCpu * 1000.0, idle.workerCpu / idle.seconds * 100.0,
                idle.processCpu / idle.seconds * 100.0);
        } else {
            std::printf("Connected and idle: not measured (the connection failed).\n");
            allOk = false;
        }
    }
    std::printf(
        "\nEfficiency: payload x 10 / speed / time. Of ceiling: efficiency / (block / (block + "
        "8)). PC delay/block: time beyond the line time of every byte, per block (includes the "
        "simulator's reaction). Link CPU/MiB: CPU time of the thread running the link. "
        "quorlan-cli: processor time of the child process (wait4), connect and boot included, "
        "per MiB moved. Window: processor time of the window's process and of its own thread "
        "during the dump; whole run: the process's CPU from start to exit, window start and "
        "boot included (with the bridge also the session's X server and D-Bus daemons).\n");
    return allOk ? 0 : 1;
}
