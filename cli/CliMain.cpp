#include "CliMain.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "Terminal.h"
#include "TracePort.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "devices/OpenProblem.h"
#include "devices/PortBinding.h"
#include "jobs/JobPlan.h"
#include "jobs/JobReport.h"
#include "link/JobCheck.h"
#include "link/LinkTypes.h"
#include "link/SerialLink.h"
#include "system/Files.h"

namespace quorlan::cli {

namespace {

using Clock = std::chrono::steady_clock;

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
    bool Transfer() const { return o_.command == Command::Dump || o_.command == Command::Flash; }
    // Asks the worker to stop, waits until it has closed the port, and joins it.
    void Disconnect();
    // The job's plan, made before the phone is touched: its problems and the answers the options
    // give to its questions, each shown. False: nothing is to be done.
    bool Plan();
    bool Boot();
    // Runs the planned job and shows how it ended.
    bool RunJob();

    const CliOptions& o_;
    Console& console_;
    CliObserver& observer_;
    SerialLink& link_;
    int loaderFile_;
    JobPlan plan_;
    bool disconnected_ = false;
    std::string failure_;  // what failed, for the closing line on standard error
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

bool Session::Plan() {
    JobRequest request;
    request.kind = o_.command == Command::Flash ? JobKind::Flash : JobKind::Dump;
    request.regionMask = Transfer() ? RegionMaskOf(o_) : 0;  // connect: the loader file only
    request.files = o_.files;
    request.verify = o_.verify;
    request.backup = o_.command == Command::Flash && !o_.backupDir.empty();
    request.backupFolder = o_.backupDir;
    request.blockSize = o_.block;
    request.loaderName = o_.loader;
    request.loaderFd = loaderFile_;
    request.unattended.resume = o_.resume;
    request.unattended.overrun = o_.allowOverrun;
    plan_ = PlanJob(request);
    for (const JobProblem& p : plan_.problems) {
        console_.Error(DescribeProblem(p));
    }
    for (const JobQuestion& q : plan_.questions) {
        switch (q.kind) {
            case QuestionKind::ImageOverrun:
                console_.Error(q.answer ? "warning: " + q.statement
                                        : q.statement + " (refused without --allow-overrun)");
                break;
            case QuestionKind::ChangedFile:
                console_.Error("warning: " + q.statement);
                break;
            case QuestionKind::Resume:
                if (!q.answer) {
                    console_.Error(
                        Format("%s: %s holds %llu of %llu bytes of an earlier dump; "
                               "--resume continues it",
                               ShortRegionName(q.region), q.part.c_str(),
                               static_cast<unsigned long long>(q.stored),
                               static_cast<unsigned long long>(q.total)));
                }
                break;
        }
    }
    for (const int region : plan_.notResumable) {
        console_.Error(std::string(ShortRegionName(region)) +
                       ": dumped from the start, --resume or not: the phone's own software "
                       "writes this region whenever it runs, so what an earlier dump stored "
                       "cannot be trusted");
    }
    if (plan_.Refused() || plan_.Declined()) {
        failure_ = "nothing was done: the files above cannot be used";
        return false;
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

bool Session::RunJob() {
    const Job job = plan_.LinkJob();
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
    const std::vector<StepReport> steps(
        after.steps.begin() + static_cast<std::ptrdiff_t>(before.steps.size()), after.steps.end());
    const int jobCode = after.jobsEnded > before.jobsEnded ? after.jobResult : ERR_STOPPED;
    const JobEnd end = FoldJob(job, steps, jobCode, after.interrupts > 0);
    for (const std::string& line : end.regionLines) {
        console_.Error(line);
    }
    if (!end.ok && failure_.empty()) {
        failure_ = end.failure;
    }
    return end.ok;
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
    if (!Plan()) {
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
    if (ok && Transfer()) {
        ok = RunJob();
    }
    Disconnect();
    if (Interrupted()) {
        console_.Error("stopped as asked");
        return EXIT_STOPPED;
    }
    if (!ok) {
        // Every failed run ends with one line that says what failed.
        console_.Error("failed: " +
                       (failure_.empty() ? std::string("see the log above") : failure_));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

void WriteStderr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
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
    TerminalText terminalText;
    bool colour = !o.noColour && EnableEscapeSequences(stdout);
    Console console(stdout, stderr, colour, IsTerminal(stderr) && EnableEscapeSequences(stderr));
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

    File loaderFile;
    if (const int e = loaderFile.OpenRead(o.loader); e != 0) {
        console.Error(LoadText(TEXT_NO_LOADER_FILE, TEXT_CAPACITY_LONG) + " (" + o.loader + ": " +
                      std::strerror(e) + ")");
        return 1;
    }
    const int loader = loaderFile.Descriptor();

    std::unique_ptr<PortFactory> ports = MakeSystemPortFactory();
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
    bool watching = signals.Install([&observer](int count, StopSignal signal) {
        const LinkEvents e = observer.Snapshot();
        const bool writing = e.flashing && e.regionInProgress >= 0 && e.regionInProgress < 3;
        const std::string region = writing ? ShortRegionName(e.regionInProgress) : "";
        // A hang-up is nobody insisting: a shell that lost its terminal passes the kernel's
        // SIGHUP on to its jobs, so one often comes twice. It only ever asks for the stop.
        if (signal == StopSignal::HangUp && count >= 2) {
            return;
        }
        if (count >= 2) {
            const std::string line =
                writing ? "\nquorlan-cli: interrupted again, ending at once: the " + region +
                              " region is left half-written\n"
                        : std::string("\nquorlan-cli: interrupted again, ending at once\n");
            WriteStderr(line.c_str());
            std::_Exit(ExitStatusFor(signal));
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
