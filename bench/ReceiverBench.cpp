// quorlan-cli and the plain receiver by turns, against the same paced phone.
#include "ReceiverBench.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "PlainReceiver.h"
#include "SerialLink.h"
#include "Simulator.h"

namespace quorlan::bench {
namespace {

// Passes the boot result from the link's worker to the waiting thread; the value is kept, so a
// result that arrives before Wait is still seen.
class BootObserver final : public QuietLinkObserver {
public:
    void OnBootResult(int code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = code;
        changed_.notify_all();
    }
    // Returns the last result reported, or empty when the limit passes with none.
    std::optional<int> Wait(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return result_.has_value(); });
        return result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> result_;
};

// Boots the phone as quorlan-cli would, switches its loader to dump mode, and hands the port
// back without the exit frame: the loader keeps running for the plain receiver.
class SetUpLink : public SerialLink {
public:
    SetUpLink() : SerialLink(nullptr, nullptr) {}  // the system's own ports

    std::string Prepare(const std::string& device, std::uint32_t speed, std::uint32_t block,
                        int loaderFile) {
        // Set before Open and StartWorker, so no boot result can be reported before anyone
        // listens.
        SetObserver(&obs_);
        LinkSettings settings;
        settings.device = device;
        settings.speed = speed;
        settings.blockSize = block;
        settings.loaderFile = loaderFile;
        if (Open(settings) != ERR_NONE)
            return "the port did not open";
        if (StartWorker() != 0)
            return "the worker did not start";
        const auto boot = obs_.Wait(std::chrono::seconds(120));
        if (!boot || *boot != 0)
            return boot ? "boot failed with " + std::to_string(*boot) : "no boot result";
        // The worker is joined before SendMode, so only this thread uses the port from here on.
        SetStopRequested(true);  // the worker ends and leaves the port to this thread
        JoinWorker();
        if (SendMode(MODE_DUMP) != ERR_NONE)
            return "dump mode refused";
        // Cleared before Close, so the loader stays running in dump mode for PlainRead.
        SetLoaderActive(false);
        Close();
        return {};
    }

private:
    BootObserver obs_;
};

// Builds the same phone as ChildPhone and prepares it through SetUpLink. It then reads the Data
// region with PlainRead and checks the bytes against flash and the phone's log. The folder is
// created but not emptied.
PlainResult RunPlain(const std::string& dir, std::uint32_t speed, std::uint32_t block) {
    PlainResult r;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string res = dir + "/Quorlan.res";
    std::string error;
    if (!sim::MakeResourceFile(res, 7, &error)) {
        r.error = "resource file: " + error;
        return r;
    }
    sim::SimConfig cfg;
    cfg.seed = 11;
    cfg.pacing = true;
    cfg.resourceFile = res;
    sim::Simulator phone(cfg);
    if (!phone.Start(&error)) {
        r.error = "simulator: " + error;
        return r;
    }
    // The loader descriptor is closed only after the block ends and the link is destroyed.
    const int loader = ::open(res.c_str(), O_RDONLY | O_CLOEXEC);
    {
        SetUpLink link;
        r.error = link.Prepare(phone.DevicePath(), speed, block, loader);
    }
    ::close(loader);
    if (!r.error.empty())
        return r;
    const PlainRun run = PlainRead(phone.DevicePath(), speed, kDataBase, kDataSize);
    r.cpuSeconds = run.cpuSeconds;
    if (!run.ok) {
        r.error = run.error;
        return r;
    }
    if (run.data != phone.ReadFlash(kDataBase, kDataSize)) {
        r.error = "the bytes read differ from the flash";
        return r;
    }
    r.transfer = FindTransfer(phone.Events(), sim::OP_READ, kDataSize);
    phone.Stop();
    // ok needs the matching bytes checked above and the transfer found in the phone's event log.
    r.ok = r.transfer.found;
    if (!r.ok)
        r.error = "the transfer is not in the phone's log";
    return r;
}

// One receiver's figures across runs: one efficiency and one processor figure per run, plus every
// block turnaround from all runs pooled.
struct Row {
    std::vector<double> efficiency;
    std::vector<double> turnaround;
    std::vector<double> cpuPerMiB;
};

void PrintRow(const char* who, const char* cpuWhat, const ReceiverComparison& r, const Row& row) {
    if (std::getenv("QB_DETAIL")) {
        std::printf("DETAIL %s %u:", who, r.c.block);
        for (double q : {5.0, 10.0, 25.0, 50.0, 75.0, 90.0, 95.0, 99.0})
            std::printf(" p%.0f=%.0f", q, Percentile(row.turnaround, q));
        std::printf("\n");
    }
    // The best efficiency for this block size: 1024 / 1032 is about 99.22 %, so a measured 97 %
    // prints as about 97.8 % of it.
    const double ceiling = static_cast<double>(r.c.block) / (r.c.block + 8);
    const double eff = Median(row.efficiency);
    // The 0th and 100th percentiles are the worst and best runs.
    const double low = Percentile(row.efficiency, 0), high = Percentile(row.efficiency, 100);
    std::printf("| %s | %u | %zu | %.2f %% (%.2f–%.2f) | %.2f %% | %s | %s | %.1f ms %s |\n", who,
                r.c.block, row.efficiency.size(), eff * 100.0, low * 100.0, high * 100.0,
                eff / ceiling * 100.0, Ms(Percentile(row.turnaround, 50)).c_str(),
                Ms(Percentile(row.turnaround, 99)).c_str(), Median(row.cpuPerMiB), cpuWhat);
}

}  // namespace

ReceiverComparison CompareReceivers(const std::string& dir, std::uint32_t speed,
                                    std::uint32_t block, int runs) {
    ReceiverComparison r;
    r.c = {false, speed, block};
    for (int i = 0; i < runs; ++i) {
        // Each run gets its own folder, such as cli-1024-2 and plain-1024-2 for block 1024, run 2,
        // and the two receivers alternate run by run.
        const std::string tag = std::to_string(block) + "-" + std::to_string(i);
        r.cli.push_back(RunCliCase(dir + "/cli-" + tag, r.c, 0));
        r.plain.push_back(RunPlain(dir + "/plain-" + tag, speed, block));
    }
    return r;
}

bool PrintComparison(const ReceiverComparison& r) {
    const double mib = kDataSize / 1048576.0;
    Row cli, plain;
    for (const ProgramResult& p : r.cli) {
        // The first failed run of either receiver prints a failure row and stops. A quorlan-cli
        // run whose transfer is missing from the log counts as failed.
        if (!p.ok || !p.transfer.found) {
            std::printf("| quorlan-cli | %u | | failed: %s | | | | |\n", r.c.block,
                        p.ok ? "the transfer is not in the phone's log" : p.error.c_str());
            return false;
        }
        cli.efficiency.push_back(p.transfer.Efficiency(r.c.speed));
        cli.turnaround.insert(cli.turnaround.end(), p.transfer.turnaroundUs.begin(),
                              p.transfer.turnaroundUs.end());
        // quorlan-cli is charged its whole process's user and system time, the plain receiver only
        // its thread's; 0.3 s over the 3 MiB region prints as 100 ms per MiB.
        cli.cpuPerMiB.push_back((p.user + p.system) / mib * 1000.0);
    }
    for (const PlainResult& p : r.plain) {
        if (!p.ok) {
            std::printf("| plain receiver | %u | | failed: %s | | | | |\n", r.c.block,
                        p.error.c_str());
            return false;
        }
        plain.efficiency.push_back(p.transfer.Efficiency(r.c.speed));
        plain.turnaround.insert(plain.turnaround.end(), p.transfer.turnaroundUs.begin(),
                                p.transfer.turnaroundUs.end());
        plain.cpuPerMiB.push_back(p.cpuSeconds / mib * 1000.0);
    }
    PrintRow("quorlan-cli", "(whole process)", r, cli);
    PrintRow("plain receiver", "(its thread)", r, plain);
    std::fflush(stdout);
    return true;
}

}  // namespace quorlan::bench
