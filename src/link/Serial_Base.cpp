// Module "Serial_Base": the worker thread, its dispatch, and the work of each state: the boot,
// the dump job and the flash job.
#include <array>
#include <initializer_list>
#include <system_error>

#include "SerialLink.h"
#include "app/TextIds.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_Base";
// NAKs one flashed block may draw before a link that can go slower steps down: as many as a
// dump's whole transfer may draw.
constexpr int kStepDownNaks = 5;
// NAKs one flashed block may draw where no slower speed is left: a line that damages every
// frame would otherwise have the block sent for ever. Far above what a line that only stumbles
// draws on one block.
constexpr int kLastSpeedNaks = 64;

// The next slower speed of the line after `speed` (115200 stays).
std::uint32_t SlowerSpeed(std::uint32_t speed) {
    std::uint32_t slower = SPEED_LOADER;
    for (const std::uint32_t s : LINK_SPEEDS) {
        if (s < speed)
            slower = s;
    }
    return slower;
}

}  // namespace

// ---------------------------------------------------------------- the front end's calls

LinkError SerialLink::StartWorker() {
    if (workerRunning_.load())
        return ERR_ALREADY_OPEN;  // one worker per connection
    if (worker_.joinable())
        worker_.join();  // the previous worker has ended
    workerRunning_.store(true);
    try {
        worker_ = std::thread([this] {
            WorkerLoop();
            workerRunning_.store(false);
        });
    } catch (const std::system_error&) {
        workerRunning_.store(false);
        return Report(ERR_THREAD_START, kModule, 72);
    }
    return ERR_NONE;
}

bool SerialLink::LoaderReady() const {
    return loaderActive_.load() && workerState_.load() == STATE_IDLE && !jobRunning_.load();
}

bool SerialLink::Submit(const Job& job) {
    std::lock_guard lock(jobMutex_);
    if (!workerRunning_.load() || !LoaderReady())
        return false;
    job_ = job;
    jobRunning_.store(true);
    // Published last, so the worker finds the job complete when it sees the state; and only over
    // STATE_IDLE, so a stop written meanwhile is never overwritten.
    std::int32_t expected = STATE_IDLE;
    if (!workerState_.compare_exchange_strong(
            expected, job.kind == JobKind::Dump ? STATE_DUMP : STATE_FLASH)) {
        jobRunning_.store(false);
        return false;
    }
    return true;
}

void SerialLink::RequestStop() {
    workerState_.store(STATE_STOP);
}

void SerialLink::JoinWorker() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

// ---------------------------------------------------------------- the worker

void SerialLink::SetIdleFrom(std::int32_t from) {
    // A stop written by the front end while this state's work ran must survive it.
    std::int32_t expected = from;
    workerState_.compare_exchange_strong(expected, STATE_IDLE);
}

void SerialLink::WaitIdle() {
    const WakeEvent* wake = wake_.Valid() ? &wake_ : nullptr;
    clock_->WaitIdle(*port_, wake, wake != nullptr ? IDLE_STEP_MS : 1);
    wake_.Clear();  // before the loop reads the flags again: a later write wakes the next wait
}

void SerialLink::WorkerLoop() {
    stopRequested_ = false;
    Log(LoadText(TEXT_THREAD_STARTED), COLOUR_GREY);
    while (!stopRequested_.load()) {
        const std::int32_t state = workerState_.load();
        if (state == STATE_BOOT || state == STATE_IDLE) {
            std::uint32_t queued = 0;
            if (PollQueue(queued) != ERR_NONE) {
                // Reported already. A port that fails its status has gone away (adapter pulled,
                // far end closed): end the connection instead of reporting every millisecond.
                stopRequested_ = true;
                closePending_ = true;
                break;
            }
            if (queued == 0) {
                WaitIdle();
                continue;
            }
            Dispatch(queued);
        } else if (state == STATE_DUMP || state == STATE_FLASH || state == STATE_STOP) {
            Dispatch(0);
        } else {
            SleepMs(1);  // a value nobody should write: wait for a valid one
        }
    }
    Log(LoadText(TEXT_THREAD_EXIT), COLOUR_GREY);
    stopRequested_ = false;
    Observer().OnProgressEnd(nullptr, COLOUR_BLACK);
    if (closePending_.load()) {
        Observer().OnWorkerEnded();
        Close();
    }
}

LinkError SerialLink::Dispatch(std::uint32_t waiting) {
    if (!portOpen_.load()) {
        stopRequested_ = true;  // nothing can be done without a port
        return Report(ERR_NO_PORT, kModule, 72);
    }
    switch (workerState_.load()) {
        case STATE_BOOT:
            BootWork();
            break;
        case STATE_DUMP:
        case STATE_FLASH: {
            Job job;
            {
                std::lock_guard lock(jobMutex_);
                job = job_;
            }
            if (job.kind == JobKind::Dump)
                DumpJob(job);
            else
                FlashJob(job);
            break;
        }
        case STATE_STOP:
            stopRequested_ = true;
            closePending_ = true;
            break;
        case STATE_IDLE: {
            // Bytes nobody asked for: drop them quietly.
            const std::uint32_t n = std::min<std::uint32_t>(waiting, DATA_BUFFER_SIZE);
            std::uint32_t got = 0;
            TimedRead(dataBuffer_.data(), n, &got, 2000);
            break;
        }
        default:
            break;
    }
    return ERR_NONE;
}

// ---------------------------------------------------------------- the boot

void SerialLink::BootWork() {
    LinkObserver& obs = Observer();
    bootHintPending_ = false;
    blocks_.LimitNaks(0);  // until the speed is settled: a step down needs a slower one
    auto failed = [&](LinkError code, int site, bool stop) {
        const LinkError reported =
            stop ? ReportAndStop(code, kModule, site) : Report(code, kModule, site);
        if (bootHintPending_ && !LineGone())
            Hint(TEXT_HINT_NO_BOOT);
        bootHintPending_ = false;
        obs.OnBootResult(reported);
    };
    if (const LinkError e = UploadLoader(settings_.loaderFile); e != ERR_NONE)
        return failed(e, 86, true);

    std::uint32_t speed = settings_.autoSpeed ? LINK_SPEEDS.back() : settings_.speed;
    if (speed != SPEED_LOADER) {
        // A UART whose clock cannot make the speed may take the setting and keep its old rate:
        // the port is tried first, so the phone never runs at a speed the PC does not.
        const std::uint32_t held = HeldSpeed(speed);
        if (held != speed) {
            Log(FormatText(LoadText(TEXT_SPEED_FALLBACK), {speed, held}), COLOUR_BLACK);
            speed = held;
        }
    }
    if (speed != SPEED_LOADER) {
        if (const LinkError e = SendCommand(CMD_SET_SPEED, speed); e != ERR_NONE)
            return failed(e, 89, false);
        // A loader that refuses the speed (or does not answer) leaves the line at 115200; with
        // the automatic speed, a refusal is followed by the next slower speed.
        LoaderAnswer answer = ReadResponse();
        while (answer.refused && settings_.autoSpeed && SlowerSpeed(speed) > SPEED_LOADER) {
            speed = SlowerSpeed(speed);
            if (const LinkError e = SendCommand(CMD_SET_SPEED, speed); e != ERR_NONE)
                return failed(e, 89, false);
            answer = ReadResponse();
        }
        if (answer == ERR_NONE) {
            if (const LinkError e = SetSpeed(speed, 8, 0, 0); e != ERR_NONE) {
                // The loader runs at the new speed and the PC cannot follow: no boot ROM will
                // offer itself again, so waiting for one would wait for ever. The connection
                // stays up until the user disconnects, and the loader is told to exit then.
                loaderActive_ = true;
                SetIdleFrom(STATE_BOOT);
                Hint(TEXT_BOOT_UNUSABLE);
                return failed(e, 95, false);
            }
        }
    }
    blocks_.LimitNaks(CanStepDown() ? kStepDownNaks : kLastSpeedNaks);

    loaderActive_ = true;
    SetIdleFrom(STATE_BOOT);

    if (const LinkError e = SendCommand(CMD_SET_BLOCK, BlockSize16()); e != ERR_NONE)
        return failed(e, 102, false);
    if (const LoaderAnswer e = ReadResponse(); e != ERR_NONE) {
        Report(e, kModule, 104);
        // Every loader takes 1024-byte blocks: asked once, it keeps the transfers in step with
        // what the phone accepts. Going on with the refused size would send blocks larger than
        // the phone takes.
        const std::uint32_t refusedSize = BlockSize16();
        const bool fallback = refusedSize != 1024 && SendCommand(CMD_SET_BLOCK, 1024) == ERR_NONE &&
                              ReadResponse() == ERR_NONE;
        if (!fallback) {
            Hint(TEXT_BOOT_UNUSABLE);
            obs.OnBootResult(e);
            return;
        }
        blockSize_ = 1024;
        Log(FormatText(LoadText(TEXT_BLOCK_FALLBACK), {refusedSize}), COLOUR_BLACK);
    }
    if (const LinkError e = SendLoaderBlocks(settings_.loaderFile); e != ERR_NONE)
        return failed(e, 106, true);
    if (const LoaderAnswer e = SendMode(MODE_IDLE); e != ERR_NONE) {
        // Without its idle mode the loader takes no job: the connection cannot be used.
        Report(e, kModule, 108);
        Hint(TEXT_BOOT_UNUSABLE);
        obs.OnBootResult(e);
        return;
    }

    obs.OnConnected();
    Log(LoadText(TEXT_SERIAL_MODE), COLOUR_GREEN);
    obs.OnShowWarning(TEXT_WARNING_SERIAL);
    obs.OnBootResult(ERR_NONE);
}

bool SerialLink::CanStepDown() const {
    return settings_.autoSpeed && lineSpeed_ > SPEED_LOADER;
}

std::uint64_t SerialLink::LineFaults() {
    return portOpen_.load() ? port_->LineFaults() : 0;
}

bool SerialLink::FailedOnLine(LinkError code, std::uint64_t faultsBefore) {
    if (BlockProtocol::LineErrors(code))
        return true;
    // A frame that never came whole, or a block the phone never took: what a line that loses
    // bytes does. A file, the phone's own abort or a hung-up line are no matter of speed.
    const bool lost = code == ERR_NOTHING_ARRIVED || code == ERR_BLOCK_FAILED;
    return lost && !LineGone() && LineFaults() > faultsBefore;
}

void SerialLink::HintAutoSpeed() {
    if (!settings_.autoSpeed && lineSpeed_ > SPEED_LOADER)
        Hint(TEXT_HINT_SPEED_AUTO);
}

bool SerialLink::StepDown(std::uint32_t mode) {
    if (!CanStepDown()) {
        HintAutoSpeed();
        return false;
    }
    if (LineGone() || StopAsked())
        return false;
    const std::uint32_t from = lineSpeed_, to = SlowerSpeed(lineSpeed_);
    // The loader takes the speed command while it idles, as in the boot.
    if (SendMode(MODE_IDLE) != ERR_NONE)
        return false;
    if (SendCommand(CMD_SET_SPEED, to) != ERR_NONE) {
        SendMode(mode);
        return false;
    }
    if (ReadResponse() != ERR_NONE) {
        // Refused: the failure stands as it would have, at the speed in use.
        SendMode(mode);
        return false;
    }
    if (const LinkError e = SetSpeed(to, 8, 0, 0); e != ERR_NONE) {
        // The loader runs at the slower speed and the PC cannot follow: nothing more will work.
        Report(e, kModule, 95);
        Hint(TEXT_BOOT_UNUSABLE);
        return false;
    }
    Log(FormatText(LoadText(TEXT_SPEED_STEP_DOWN), {from, to}), COLOUR_BLACK);
    blocks_.LimitNaks(CanStepDown() ? kStepDownNaks : kLastSpeedNaks);
    return SendMode(mode) == ERR_NONE;
}

std::uint32_t SerialLink::HeldSpeed(std::uint32_t speed) {
    // The speed asked for, whatever it is (a settings file may hold 57600, which the loader is
    // told as well); then the slower ones the Options offer above the loader's own. The last
    // bytes written must have left the adapter before the first try changes the line.
    SettleLine();
    std::uint32_t held = SPEED_LOADER;
    if (port_->SetLine(speed, 8, 0, 0)) {
        held = speed;
    } else {
        for (auto s = LINK_SPEEDS.rbegin(); s != LINK_SPEEDS.rend(); ++s) {
            if (*s<speed&& * s> SPEED_LOADER && port_->SetLine(*s, 8, 0, 0)) {
                held = *s;
                break;
            }
        }
    }
    // Back to the speed the loader runs at now; the speed command follows.
    port_->SetLine(SPEED_LOADER, 8, 0, 0);
    return held;
}

// ---------------------------------------------------------------- the jobs

namespace {

// The first failure of a job is its result.
void Note(LinkError& first, LinkError code) {
    if (first == ERR_NONE && code != ERR_NONE)
        first = code;
}

}  // namespace

void SerialLink::SkipRegions(std::uint32_t mask, const std::array<std::string, 3>& files, int from,
                             StepKind kind, LinkError why) {
    for (int j = from; j < 3; ++j) {
        const Region& r = RegionTable[j];
        if ((mask & r.maskBit) == 0)
            continue;
        if (why == ERR_STOPPED)
            Log(FormatText(LoadText(TEXT_STOPPED_BEFORE), {LoadText(r.nameTextId)}), COLOUR_BLACK);
        StepReport step;
        step.kind = kind;
        step.region = j;
        step.file = files[j];
        step.total = r.dumpSize;
        step.code = why;
        Observer().OnStepResult(step);
    }
}

LinkError SerialLink::DumpRegions(std::uint32_t mask, const std::array<std::string, 3>& files,
                                  const std::array<bool, 3>& resume, StepKind kind,
                                  const std::array<std::uint32_t, 3>& sizes) {
    LinkObserver& obs = Observer();
    LinkError first = ERR_NONE;
    if (const LoaderAnswer e = SendMode(MODE_DUMP); e != ERR_NONE)
        Note(first, Report(e, kModule, 128));
    constexpr int kSites[3] = {135, 143, 151};
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((mask & r.maskBit) == 0)
            continue;
        // A region is not started only to be cancelled, nor sent to a line that is gone.
        if (StopAsked() || LineGone()) {
            const LinkError why = LineGone() ? ERR_LINE_STATUS : ERR_STOPPED;
            Note(first, why);
            SkipRegions(mask, files, i, kind, why);
            break;
        }
        const std::string& file = files[i];
        const std::uint32_t size = sizes[i] != 0 ? sizes[i] : r.dumpSize;
        Log(FormatText(LoadText(TEXT_DUMP_REGION), {file, r.address, size}), COLOUR_GREY);
        obs.OnRegionStart(i, false);
        const RegionResult done = DumpRegion(file, r.address, size, i, resume[i]);
        if (done.code == ERR_STOPPED) {
            // What was asked for, and what is kept: one line in the normal colour.
            Log(FormatText(LoadText(TEXT_STOPPED_DUMP),
                           {LoadText(r.nameTextId), done.bytes, size, file + ".part"}),
                COLOUR_BLACK);
        } else if (done.code != ERR_NONE && done.code != ERR_SENDER_ENDED) {
            // The phone's own end of the transfer has been said where it was seen.
            Report(done.code, kModule, kSites[i]);
        }
        Note(first, done.code);
        StepReport step;
        step.kind = kind;
        step.region = i;
        step.file = file;
        step.total = size;
        step.bytes = done.bytes;
        step.code = done.code;
        step.started = true;
        step.resumedAt = done.resumedAt;
        step.checksum = done.checksum;
        step.part = done.part;
        obs.OnStepResult(step);
    }
    return first;
}

void SerialLink::DumpJob(const Job& job) {
    LinkObserver& obs = Observer();
    obs.OnBusy();
    SetIdleFrom(STATE_DUMP);
    LinkError jobCode = DumpRegions(job.regionMask, job.files, job.resume, StepKind::Dump);
    if (LineGone()) {
        // The connection is over: no mode to set, nothing to enable.
        jobRunning_ = false;
        obs.OnJobResult(jobCode);
        return;
    }
    if (const LoaderAnswer e = SendMode(MODE_IDLE); e != ERR_NONE)
        Note(jobCode, Report(e, kModule, 154));
    jobRunning_ = false;  // before the front end hears of the end: it may submit at once
    obs.OnConnected();
    obs.OnJobResult(jobCode);
}

bool SerialLink::BackupJob(const Job& job) {
    LinkObserver& obs = Observer();
    Log(FormatText(LoadText(TEXT_BACKUP_START, TEXT_CAPACITY_LONG), {job.backupFolder}),
        COLOUR_BLACK);
    LinkError code =
        DumpRegions(job.backupMask, job.backupFiles, {}, StepKind::Backup, job.backupSizes);
    if (!LineGone()) {
        if (const LoaderAnswer e = SendMode(MODE_IDLE); e != ERR_NONE)
            Note(code, Report(e, kModule, 154));
    }
    // The flash starts only when every range it overwrites is saved.
    if (code == ERR_NONE && !LineGone()) {
        for (int i = 0; i < 3; ++i) {
            if ((job.backupMask & RegionTable[i].maskBit) != 0) {
                Log(FormatText(LoadText(TEXT_BACKUP_SAVED, TEXT_CAPACITY_LONG),
                               {LoadText(RegionTable[i].nameTextId), job.backupFiles[i]}),
                    COLOUR_BLACK);
            }
        }
        return true;
    }
    if (!LineGone())
        Log(LoadText(TEXT_BACKUP_FAILED, TEXT_CAPACITY_LONG), COLOUR_BLACK);
    // Nothing of the flash reached the phone.
    for (int i = 0; i < 3; ++i) {
        if ((job.regionMask & RegionTable[i].maskBit) == 0)
            continue;
        StepReport step;
        step.kind = StepKind::Flash;
        step.region = i;
        step.file = job.files[i];
        step.code = code;
        step.verify = job.verify ? VerifyResult::NotRun : VerifyResult::NotAsked;
        obs.OnStepResult(step);
    }
    jobRunning_ = false;
    if (!LineGone())
        obs.OnConnected();
    obs.OnJobResult(code);
    return false;
}

void SerialLink::FlashJob(const Job& job) {
    LinkObserver& obs = Observer();
    obs.OnBusy();
    SetIdleFrom(STATE_FLASH);
    if (job.backupMask != 0 && !BackupJob(job))
        return;
    LinkError jobCode = ERR_NONE;
    // Each selected region's step reaches the front end once: at once without a read-back,
    // after it with one, and with the code that ended the job for regions it did not reach.
    std::array<StepReport, 3> steps;
    std::array<bool, 3> reported{};
    for (int i = 0; i < 3; ++i) {
        steps[i].kind = StepKind::Flash;
        steps[i].region = i;
        steps[i].file = job.files[i];
        steps[i].code = ERR_STOPPED;
        steps[i].verify = job.verify ? VerifyResult::NotRun : VerifyResult::NotAsked;
    }
    auto tell = [&](int i) {
        if ((job.regionMask & RegionTable[i].maskBit) != 0 && !reported[i]) {
            reported[i] = true;
            obs.OnStepResult(steps[i]);
        }
    };
    // Ends the job early, without the idle mode: the connection is over or unusable.
    auto end = [&](LinkError code) {
        jobRunning_ = false;
        if (code == ERR_NONE)
            code = ERR_STOPPED;
        for (int j = 0; j < 3; ++j) {
            if (!steps[j].started)
                steps[j].code = code;
            tell(j);
        }
        obs.OnJobResult(jobCode != ERR_NONE ? jobCode : code);
    };
    if (const LoaderAnswer e = SendMode(MODE_FLASH); e != ERR_NONE)
        return end(Report(e, kModule, 177));
    constexpr int kSites[3] = {184, 192, 200};
    bool stopped = false;
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((job.regionMask & r.maskBit) == 0)
            continue;
        // The user asked to stop: the region in progress was finished, no further one starts.
        if (StopAsked() || LineGone()) {
            const LinkError why = LineGone() ? ERR_LINE_STATUS : ERR_STOPPED;
            Note(jobCode, why);
            SkipRegions(job.regionMask, job.files, i, StepKind::Flash, why);
            for (int j = i; j < 3; ++j)
                reported[j] = true;  // told by SkipRegions
            if (LineGone() || stopRequested_.load())
                return end(why);
            stopped = true;
            break;
        }
        const std::string& file = job.files[i];
        Log(FormatText(LoadText(TEXT_FLASH_REGION), {file, r.address}), COLOUR_GREY);
        obs.OnRegionStart(i, true);
        const RegionResult done = FlashRegion(file, r.address, i);
        if (done.code != ERR_NONE)
            Report(done.code, kModule, kSites[i]);
        Note(jobCode, done.code);
        steps[i].started = true;
        steps[i].code = done.code;
        steps[i].bytes = done.bytes;
        steps[i].total = done.total;
        if (!job.verify)
            tell(i);
        // After a stopping report (the loader's result after a flash) nothing more is written.
        if (stopRequested_.load())
            return end(done.code);
    }
    if (LineGone())
        return end(ERR_LINE_STATUS);
    // The read-back: every region flashed whole is read and compared with its file; none after
    // a stop, which asked for nothing more.
    if (job.verify && !stopped && !StopAsked()) {
        Log(LoadText(TEXT_VERIFY_START), COLOUR_BLACK);
        if (const LoaderAnswer e = SendMode(MODE_DUMP); e != ERR_NONE) {
            Note(jobCode, Report(e, kModule, 205));
        } else {
            for (int i = 0; i < 3 && !LineGone(); ++i) {
                const Region& r = RegionTable[i];
                if ((job.regionMask & r.maskBit) == 0 || !steps[i].started)
                    continue;
                if (steps[i].code != ERR_NONE) {
                    Log(FormatText(LoadText(TEXT_VERIFY_SKIPPED), {LoadText(r.nameTextId)}),
                        COLOUR_BLACK);
                    continue;
                }
                if (StopAsked())
                    break;
                obs.OnRegionStart(i, false);
                const RegionResult check = VerifyRegion(job.files[i], r.address, steps[i].bytes, i);
                steps[i].code = check.code;
                steps[i].verify = check.code == ERR_NONE      ? VerifyResult::Passed
                                  : check.code == ERR_VERIFY  ? VerifyResult::Differs
                                  : check.code == ERR_STOPPED ? VerifyResult::NotRun
                                                              : VerifyResult::Failed;
                Note(jobCode, check.code);
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (steps[i].started)
            tell(i);
    }
    if (LineGone())
        return end(ERR_LINE_STATUS);
    if (const LoaderAnswer e = SendMode(MODE_IDLE); e != ERR_NONE)
        return end(Report(e, kModule, 203));
    jobRunning_ = false;  // before the front end hears of the end: it may submit at once
    obs.OnConnected();
    obs.OnJobResult(jobCode);
}

}  // namespace quorlan
