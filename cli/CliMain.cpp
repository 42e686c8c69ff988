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
#include "app/LaunchOptions.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "devices/OpenProblem.h"
#include "devices/PortBinding.h"
#include "jobs/JobPlan.h"
#include "jobs/JobReport.h"
#include "jobs/Waiting.h"
#include "jobs/Words.h"
#include "link/JobCheck.h"
#include "link/LinkCodec.h"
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

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

std::string Text(int id, std::initializer_list<FormatArg> args) {
    return FormatText(Text(id), args);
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
            int loaderFile, bool terminal)
        : o_(options),
          console_(console),
          observer_(observer),
          link_(link),
          loaderFile_(loaderFile),
          terminal_(terminal) {}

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
    bool terminal_;  // standard error is a terminal: the wait for the phone is told every 30 s
    std::string device_;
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
    request.unattended.overwrite = o_.overwrite;
    plan_ = PlanJob(request);
    for (const JobProblem& p : plan_.problems) {
        console_.Error(DescribeProblem(p));
    }
    for (const JobQuestion& q : plan_.questions) {
        switch (q.kind) {
            case QuestionKind::ImageOverrun:
                console_.Error(q.answer ? Text(TEXT_CLI_WARNING, {q.statement})
                                        : Text(TEXT_CLI_OVERRUN_REFUSED, {q.statement}));
                break;
            case QuestionKind::ChangedFile:
                console_.Error(Text(TEXT_CLI_WARNING, {q.statement}));
                break;
            case QuestionKind::Overwrite:
                // Nobody can be asked: the earlier dump stays unless --overwrite says otherwise.
                if (!q.answer) {
                    console_.Error(q.statement);
                }
                break;
            case QuestionKind::Resume:
                if (!q.answer) {
                    console_.Error(
                        Text(TEXT_CLI_STARTING_OVER,
                             {RegionWord(q.region), q.part, static_cast<unsigned long>(q.stored),
                              static_cast<unsigned long>(q.total)}));
                }
                break;
        }
    }
    for (const int region : plan_.notResumable) {
        console_.Error(Text(TEXT_CLI_DATA_STARTS_OVER, {RegionWord(region)}));
    }
    if (plan_.Refused() || plan_.Declined()) {
        failure_ = Text(TEXT_CLI_NOTHING_DONE);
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
    auto answeredOrSettled = [&](const LinkEvents& e) { return settled(e) || e.bootRomAnswered; };
    // The deadline bounds the wait for the boot ROM only: once the upload runs, the boot ends by
    // itself (its every wait has a limit). Meanwhile the wait is told: once, on a terminal every
    // 30 s, and what to check once a minute has passed.
    PhoneWait wait;
    const auto started = Clock::now();
    auto ms = [&](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count();
    };
    wait.Start(0, o_.port, device_);
    bool answered = false;
    for (;;) {
        const std::vector<std::string> lines = wait.Due(ms(Clock::now()), terminal_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool hint = lines[i] == wait.HintText();
            if (!o_.quiet || hint) {
                console_.Error(lines[i]);
            }
        }
        std::optional<Clock::time_point> until = deadline;
        if (const std::int64_t next = wait.NextDueMs(terminal_); next >= 0) {
            const Clock::time_point due = started + std::chrono::milliseconds(next);
            until = until ? std::min(*until, due) : due;
        }
        answered = observer_.WaitUntil(answeredOrSettled, until);
        if (answered || (deadline && Clock::now() >= *deadline)) {
            break;
        }
    }
    if (!answered) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", *o_.waitSeconds);
        failure_ = Text(TEXT_CLI_NO_ANSWER, {seconds});
        return false;
    }
    observer_.WaitUntil(settled);
    LinkEvents e = observer_.Snapshot();
    // A refused block size or idle mode leaves the loader up but fails the run (its red report
    // lines are in the log).
    if (e.interrupts > 0 || e.workerEnded || !e.bootResult || *e.bootResult != 0) {
        failure_ = e.bootRomAnswered ? Text(TEXT_CLI_LOADER_FAILED) : Text(TEXT_CLI_NO_BOOT);
        return false;
    }
    return link_.LoaderReady();
}

bool Session::RunJob() {
    const Job job = plan_.LinkJob();
    LinkEvents before = observer_.Snapshot();
    observer_.StartJob(plan_.Steps());
    if (before.workerEnded || !link_.Submit(job)) {
        std::int64_t unused = 0;
        observer_.FinishJob(unused);
        failure_ = Text(TEXT_CLI_NOT_READY);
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
    FoldOptions fold;
    fold.style = SummaryStyle::CommandLine;
    const bool shown = observer_.FinishJob(fold.seconds);
    const JobEnd end = FoldJob(job, steps, jobCode, after.interrupts > 0, fold);
    // One line a person cannot miss, after the job's own lines (unless a cut transfer said it).
    if (!shown) {
        console_.Log(end.summary, COLOUR_BLACK);
    }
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
    device_ = device;
    console_.Log(DeviceLogLine(device, FindSerialDevice(device)), COLOUR_BLACK);
    // A file that cannot be used is found before the port is opened and the phone booted.
    if (!Plan()) {
        console_.Error(Text(TEXT_CLI_FAILED, {failure_}));
        return 1;
    }
    // Another program reading the same port would take the phone's bytes: say whose it is now,
    // not later as a phone that does not answer.
    if (const std::vector<PortHolder> holders = CompetingHolders(device); !holders.empty()) {
        console_.Error(DescribeHeldPort(device, holders));
    }
    LinkSettings settings;
    settings.device = device;
    settings.speed = o_.speed;
    settings.autoSpeed = o_.autoSpeed;
    settings.blockSize = o_.block;
    settings.loaderFile = loaderFile_;
    if (const LinkError opened = link_.Open(settings); opened != ERR_NONE) {
        if (opened == ERR_OPEN_PORT && link_.OpenErrno() != 0) {
            observer_.OnHint(DescribeOpenFailure(settings.device, link_.OpenErrno()).c_str());
        }
        console_.Error(Text(TEXT_CLI_FAILED, {Text(TEXT_CLI_PORT_FAILED, {settings.device})}));
        return 1;
    }
    observer_.ShowWarning(TEXT_WARNING_CONNECT);
    if (link_.StartWorker() != ERR_NONE) {
        link_.Close();
        console_.Error(Text(TEXT_CLI_FAILED, {Text(TEXT_CLI_NO_START)}));
        return 1;
    }
    bool ok = Boot();
    if (ok && Transfer()) {
        ok = RunJob();
    }
    Disconnect();
    if (Interrupted()) {
        console_.Error(Text(TEXT_CLI_STOPPED));
        return EXIT_STOPPED;
    }
    if (!ok) {
        // Every failed run ends with one line that says what failed.
        console_.Error(
            Text(TEXT_CLI_FAILED, {failure_.empty() ? Text(TEXT_FAIL_SEE_LOG) : failure_}));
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
    if (WantsUserFolder(argc, argv)) {
        std::string error;
        if (!EnterFolder(UserFolderPath(), error)) {
            std::fprintf(stderr, "quorlan-cli: %s\n", error.c_str());
            return 1;
        }
    }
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
        Session session(o, console, observer, link, loader, IsTerminal(stderr));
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
