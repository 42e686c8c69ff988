#include "CliMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CliObserver.h"
#include "CliOptions.h"
#include "Console.h"
#include "PortList.h"
#include "SignalWatch.h"
#include "TracePort.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "devices/OpenProblem.h"
#include "devices/PortBinding.h"
#include "link/JobCheck.h"
#include "link/LinkTypes.h"
#include "link/SerialLink.h"

namespace quorlan::cli {

namespace {

using Clock = std::chrono::steady_clock;

const char* const REGION_NAMES[3] = {"System", "Image", "Data"};

// The exit status after Ctrl-C (or SIGTERM, or SIGHUP), as shells report a program a signal
// ended.
constexpr int kStatusInterrupted = 130;

// Why --resume does not continue a region's dump (Data: its own software writes it).
std::string NoResumeLine(std::size_t region) {
    return std::string(REGION_NAMES[region]) +
           ": dumped from the start, --resume or not: the phone's own software writes this "
           "region whenever it runs, so what an earlier dump stored cannot be trusted";
}

std::string Format(const std::string& pattern, auto... args) {
    int n = std::snprintf(nullptr, 0, pattern.c_str(), args...);
    if (n <= 0) {
        return pattern;
    }
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern.c_str(), args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The device of a --port value: COMn through the window's settings file, a device path as it
// is (a relative one made absolute).
std::string CliDevicePath(const std::string& port) {
    if (port.find('/') != std::string::npos) {
        return std::filesystem::absolute(port).string();
    }
    return PortDevicePath(SETTINGS_FILE, port);
}

class Session {
public:
    Session(const CliOptions& options, Console& console, CliObserver& observer, SerialLink& link,
            int loaderFile)
        : o_(options),
          console_(console),
          observer_(observer),
          link_(link),
          loaderFile_(loaderFile) {}

    int Run();

private:
    bool Interrupted() const { return observer_.Snapshot().interrupts > 0; }
    // Asks the worker to stop, waits until it has closed the port, and joins it.
    void Disconnect();
    // What can be checked before the phone is touched: the job's files and the loader file.
    bool CheckBeforeConnecting();
    bool Boot();
    // Runs one job; `ok` per region index (false for regions that did not report success).
    bool RunJob(const Job& job, std::array<bool, 3>& ok);
    Job MakeJob(JobKind kind) const;
    bool Dump();
    bool Flash();
    // Dumps every range the flash will overwrite into the backup folder.
    bool Backup();
    // Says which regions of an interrupted flash were written and which were not.
    void ReportStoppedFlash(std::uint32_t mask, const std::array<bool, 3>& written);

    const CliOptions& o_;
    Console& console_;
    CliObserver& observer_;
    SerialLink& link_;
    int loaderFile_;
    bool disconnected_ = false;
    bool overrun_ = false;  // the Image file runs into the Data region (allowed)
    std::string failure_;   // what failed, for the closing line on standard error
};

void Session::Disconnect() {
    if (disconnected_) {
        return;
    }
    disconnected_ = true;
    if (link_.WorkerRunning() && !observer_.Snapshot().workerEnded) {
        link_.RequestStop();
    }
    observer_.WaitUntil([](const LinkEvents& e) { return e.workerEnded; });
    link_.JoinWorker();
    if (link_.PortOpen()) {
        link_.Close();
    }
}

Job Session::MakeJob(JobKind kind) const {
    Job job{kind, RegionMaskOf(o_), o_.files};
    job.verify = kind == JobKind::Flash && o_.verify;
    if (kind == JobKind::Dump && o_.resume) {
        // Only the regions whose cut dump may be continued (never Data; CheckBeforeConnecting
        // says why).
        for (std::size_t i = 0; i < 3; ++i) {
            job.resume[i] = RegionResumable(static_cast<int>(i));
        }
    }
    return job;
}

bool Session::CheckBeforeConnecting() {
    const bool transfer = o_.command == Command::Dump || o_.command == Command::Flash;
    Job job = MakeJob(o_.command == Command::Flash ? JobKind::Flash : JobKind::Dump);
    if (!transfer) {
        job.regionMask = 0;  // connect: the loader file only
    }
    bool refused = false;
    for (const JobProblem& p : CheckJob(job, loaderFile_, o_.loader)) {
        if (p.kind == JobProblemKind::ImageOverrun) {
            overrun_ = true;
            if (!o_.allowOverrun) {
                console_.Error(DescribeProblem(p) + " (refused without --allow-overrun)");
                refused = true;
            } else {
                console_.Error("warning: " + DescribeProblem(p));
            }
            continue;
        }
        console_.Error(DescribeProblem(p));
        refused = true;
    }
    if (refused) {
        failure_ = "nothing was done: the files above cannot be used";
        return false;
    }
    for (std::size_t i = 0; i < 3 && transfer; ++i) {
        if (o_.files[i].empty()) {
            continue;
        }
        if (o_.command == Command::Flash) {
            // A file changed since its dump may be flashed, but never without a word.
            const SumCheck sum = CheckSha256File(o_.files[i]);
            if (sum.state == SumState::Mismatch || sum.state == SumState::Unreadable) {
                console_.Error("warning: " + DescribeSumCheck(sum, o_.files[i]));
            }
        } else if (!RegionResumable(static_cast<int>(i))) {
            if (o_.resume) {
                console_.Error(NoResumeLine(i));
            }
        } else if (!o_.resume) {
            const Region& r = RegionTable[i];
            const ResumeProbe probe = ProbeResume(
                o_.files[i], PartRegion{static_cast<int>(i), r.address, r.dumpSize, o_.block});
            if (probe.Resumable()) {
                console_.Error(
                    Format("%s: %s holds %llu of %u bytes of an earlier dump; "
                           "--resume continues it",
                           REGION_NAMES[i], probe.part.c_str(),
                           static_cast<unsigned long long>(probe.record.stored),
                           static_cast<unsigned>(r.dumpSize)));
            }
        }
    }
    if (o_.command == Command::Flash && !o_.backupDir.empty()) {
        struct stat st {};
        if (::stat(o_.backupDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            ::access(o_.backupDir.c_str(), W_OK) != 0) {
            console_.Error("--backup: " + o_.backupDir + " is not a folder this user can write");
            failure_ = "nothing was done: the backup folder cannot be used";
            return false;
        }
    }
    return true;
}

bool Session::Boot() {
    std::optional<Clock::time_point> deadline;
    if (o_.waitSeconds) {
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*o_.waitSeconds));
    }
    auto settled = [](const LinkEvents& e) {
        return e.bootResult.has_value() || e.workerEnded || e.interrupts > 0;
    };
    // The deadline bounds the wait for the boot ROM only: once the upload runs, the boot ends by
    // itself (its every wait has a limit).
    bool answered = observer_.WaitUntil(
        [&](const LinkEvents& e) { return settled(e) || e.bootRomAnswered; }, deadline);
    if (!answered) {
        failure_ = Format("no answer from the phone's boot ROM within %g s", *o_.waitSeconds);
        return false;
    }
    observer_.WaitUntil(settled);
    LinkEvents e = observer_.Snapshot();
    // A refused block size or idle mode leaves the loader up but fails the run (its red report
    // lines are in the log).
    if (e.interrupts > 0 || e.workerEnded || !e.bootResult || *e.bootResult != 0) {
        failure_ = e.bootRomAnswered ? "the phone's loader did not start"
                                     : "the phone's boot ROM did not answer";
        return false;
    }
    return link_.LoaderReady();
}

bool Session::RunJob(const Job& job, std::array<bool, 3>& ok) {
    ok = {false, false, false};
    LinkEvents before = observer_.Snapshot();
    if (before.workerEnded || !link_.Submit(job)) {
        failure_ = "the loader is not ready";
        return false;
    }

    // The link tells the end of every job, on every path; a stop or a lost line ends the worker.
    auto finished = [&](const LinkEvents& e) {
        return e.workerEnded || e.interrupts > 0 || e.jobsEnded > before.jobsEnded;
    };
    observer_.WaitUntil(finished);
    LinkEvents after = observer_.Snapshot();
    if (after.jobsEnded == before.jobsEnded) {
        // Interrupted, or the connection ended: the worker must be gone before anyone touches the
        // job's files.
        Disconnect();
        after = observer_.Snapshot();
    }
    bool all = after.interrupts == 0 && after.jobsEnded > before.jobsEnded && after.jobResult == 0;
    for (std::size_t k = before.regions.size(); k < after.regions.size(); ++k) {
        const RegionOutcome& r = after.regions[k];
        if (r.region >= 0 && r.region < 3 && r.errorCode == 0) {
            ok[static_cast<std::size_t>(r.region)] = true;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if ((job.regionMask & (1u << i)) != 0 && !ok[static_cast<std::size_t>(i)]) {
            all = false;
        }
    }
    return all;
}

bool Session::Dump() {
    // The link writes each region into "<file>.part" and puts it in place only when the whole
    // region has arrived, so a failed or interrupted dump leaves the earlier file as it was.
    std::array<bool, 3> ok{};
    bool all = RunJob(MakeJob(JobKind::Dump), ok);
    std::string missing;
    for (std::size_t i = 0; i < 3; ++i) {
        if (o_.files[i].empty() || ok[i]) {
            continue;
        }
        DumpTarget target;
        ResolveDumpTarget(o_.files[i], target);
        const std::string part = target.file.empty() ? o_.files[i] + ".part" : target.Part();
        struct stat st {};
        bool partial = ::stat(part.c_str(), &st) == 0;
        console_.Error(std::string(REGION_NAMES[i]) + ": not dumped; " + o_.files[i] +
                       " left as it was" +
                       (partial ? "; what arrived is in " + part : std::string()));
        missing += (missing.empty() ? "" : ", ") + std::string(REGION_NAMES[i]);
    }
    if (!all && failure_.empty()) {
        failure_ = missing.empty() ? "the dump failed" : "not dumped: " + missing;
    }
    return all;
}

bool Session::Backup() {
    const Job job = BackupJob(Job{JobKind::Flash, RegionMaskOf(o_), o_.files}, overrun_,
                              o_.backupDir, std::time(nullptr));
    console_.Log("Backup: saving what the flash will overwrite into " + o_.backupDir, COLOUR_BLACK);
    std::array<bool, 3> ok{};
    if (!RunJob(job, ok)) {
        if (!Interrupted()) {
            failure_ = "the backup failed: nothing was flashed";
        }
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!job.files[i].empty()) {
            console_.Log("Backup: " + std::string(REGION_NAMES[i]) + " saved in " + job.files[i] +
                             " (with its .sha256)",
                         COLOUR_BLACK);
        }
    }
    return true;
}

void Session::ReportStoppedFlash(std::uint32_t mask, const std::array<bool, 3>& written) {
    for (std::size_t i = 0; i < 3; ++i) {
        if ((mask & (1u << i)) == 0) {
            continue;
        }
        std::string line = std::string(REGION_NAMES[i]) + ": ";
        if (!written[i]) {
            line += "not written";
        } else if (o_.verify) {
            line += "written, not verified";
        } else {
            line += "written";
        }
        console_.Error(line);
    }
}

bool Session::Flash() {
    if (!o_.backupDir.empty() && !Backup()) {
        return false;
    }
    const Job job = MakeJob(JobKind::Flash);
    std::array<bool, 3> ok{};
    bool all = RunJob(job, ok);
    if (Interrupted()) {
        // The region in progress was finished; the rest were not written, and nothing is read
        // back after a stop.
        ReportStoppedFlash(job.regionMask, ok);
        return false;
    }
    if (!all && failure_.empty()) {
        std::string missing;
        for (std::size_t i = 0; i < 3; ++i) {
            if ((job.regionMask & (1u << i)) != 0 && !ok[i]) {
                missing += (missing.empty() ? "" : ", ") + std::string(REGION_NAMES[i]);
            }
        }
        failure_ = (o_.verify ? "not flashed or not verified: " : "not flashed: ") +
                   (missing.empty() ? std::string("see the log above") : missing);
    }
    return all;
}

int Session::Run() {
    // The first log line of a connection, as the window writes it.
    console_.Log(Format(LoadText(TEXT_USING, TEXT_CAPACITY), o_.port.c_str(),
                        static_cast<int>(o_.speed), static_cast<int>(o_.block), VersionText()),
                 COLOUR_BLACK);
    // The next line names the device, and for a USB adapter its name, as the window's does.
    const std::string device = CliDevicePath(o_.port);
    console_.Log(DeviceLogLine(device, FindSerialDevices()), COLOUR_BLACK);
    // A file that cannot be used is found before the port is opened and the phone booted.
    if (!CheckBeforeConnecting()) {
        console_.Error("failed: " + failure_);
        return 1;
    }
    LinkSettings settings;
    settings.device = device;
    settings.speed = o_.speed;
    settings.blockSize = o_.block;
    settings.loaderFile = loaderFile_;
    if (const LinkError opened = link_.Open(settings); opened != ERR_NONE) {
        if (opened == ERR_OPEN_PORT && link_.OpenErrno() != 0) {
            observer_.OnHint(DescribeOpenFailure(settings.device, link_.OpenErrno()).c_str());
        }
        console_.Error("failed: the port " + settings.device + " did not open");
        return 1;
    }
    observer_.ShowWarning(TEXT_WARNING_CONNECT);
    if (link_.StartWorker() != ERR_NONE) {
        link_.Close();
        console_.Error("failed: the connection could not start");
        return 1;
    }
    bool ok = Boot();
    if (ok) {
        switch (o_.command) {
            case Command::Dump:
                ok = Dump();
                break;
            case Command::Flash:
                ok = Flash();
                break;
            default:
                break;
        }
    }
    Disconnect();
    if (Interrupted()) {
        console_.Error("stopped as asked");
        return kStatusInterrupted;
    }
    if (!ok) {
        // Every failed run ends with one line that says what failed.
        console_.Error("failed: " +
                       (failure_.empty() ? std::string("see the log above") : failure_));
        return 1;
    }
    return 0;
}

void WriteStderr(const char* text) {
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
    ParseResult parsed = ParseCommandLine(argc, argv, SETTINGS_FILE);
    if (parsed.exitCode) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return *parsed.exitCode;
    }
    CliOptions& o = parsed.options;
    bool colour = !o.noColour && ::isatty(STDOUT_FILENO) == 1;
    Console console(stdout, stderr, colour, ::isatty(STDERR_FILENO) == 1);
    if (o.jsonProgress) {
        console.SetProgressStyle(ProgressStyle::Json);
    }

    if (o.command == Command::Ports) {
        std::fputs(FormatPortList(FindSerialDevices(), SETTINGS_FILE).c_str(), stdout);
        return 0;
    }

    if (o.port == PORT_AUTO) {
        const AutoPort found = ResolveAutoPort(FindSerialDevices());
        if (found.port.empty()) {
            std::fputs(found.err.c_str(), stderr);
            return 2;
        }
        o.port = found.port;
    }

    SelectTextModule(o.language);

    int loader = ::open(o.loader.c_str(), O_RDONLY | O_CLOEXEC);
    if (loader < 0) {
        console.Error(LoadText(TEXT_NO_LOADER_FILE, TEXT_CAPACITY_LONG) + " (" + o.loader + ": " +
                      std::strerror(errno) + ")");
        return 1;
    }
    struct LoaderCloser {
        int fd;
        ~LoaderCloser() { ::close(fd); }
    } loaderCloser{loader};

    std::unique_ptr<PortFactory> ports = std::make_unique<PosixPortFactory>();
    std::shared_ptr<TraceWriter> trace;
    if (!o.trace.empty()) {
        trace = std::make_shared<TraceWriter>(o.trace);
        if (!trace->Ok()) {
            console.Error("cannot write the trace file " + o.trace + ": " + std::strerror(errno));
            return 1;
        }
        ports = std::make_unique<TracingPortFactory>(std::move(ports), trace);
    }

    CliObserver observer(console, o.quiet);
    SignalWatch signals;
    bool watching = signals.Install([&observer](int count, int signo) {
        const LinkEvents e = observer.Snapshot();
        const bool writing = e.flashing && e.regionInProgress >= 0 && e.regionInProgress < 3;
        const std::string region = writing ? REGION_NAMES[e.regionInProgress] : "";
        // A hang-up is nobody insisting: a shell that lost its terminal passes the kernel's
        // SIGHUP on to its jobs, so one often comes twice. It only ever asks for the stop.
        if (signo == SIGHUP && count >= 2) {
            return;
        }
        if (count >= 2) {
            const std::string line =
                writing ? "\nquorlan-cli: interrupted again, ending at once: the " + region +
                              " region is left half-written\n"
                        : std::string("\nquorlan-cli: interrupted again, ending at once\n");
            WriteStderr(line.c_str());
            ::_exit(128 + signo);
        }
        // A half-written region is worse than either: the one being written is finished first.
        const std::string line =
            writing
                ? "\nquorlan-cli: interrupted: the " + region +
                      " region is finished first, no further region is written (again to "
                      "end at once, leaving it half-written)\n"
                : std::string("\nquorlan-cli: interrupted, disconnecting (again to end at once)\n");
        WriteStderr(line.c_str());
        observer.Interrupt();
    });
    if (!watching) {
        console.Error("cannot watch for SIGINT, SIGTERM and SIGHUP");
        return 1;
    }

    int status = 1;
    {
        SerialLink link(std::move(ports));
        link.SetObserver(&observer);
        Session session(o, console, observer, link, loader);
        status = session.Run();
        link.SetObserver(nullptr);
    }
    signals.Remove();
    if (trace) {
        trace->Flush();
    }
    return status;
}

}  // namespace quorlan::cli
