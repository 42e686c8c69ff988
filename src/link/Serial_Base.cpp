// Module "Serial_Base": the worker thread, its dispatch, and the work of each state: the boot,
// the dump job and the flash job.
#include <system_error>

#include "SerialLink.h"
#include "app/TextIds.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_Base";

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY);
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
    const int wakeFd = wake_.Fd();
    clock_->WaitIdle(*port_, wakeFd, wakeFd >= 0 ? IDLE_STEP_MS : 1);
    wake_.Clear();  // before the loop reads the flags again: a later write wakes the next wait
}

void SerialLink::WorkerLoop() {
    stopRequested_ = false;
    Log(Text(TEXT_THREAD_STARTED), COLOUR_GREY);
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
    Log(Text(TEXT_THREAD_EXIT), COLOUR_GREY);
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
    auto failed = [&](LinkError code, int site, bool stop) {
        obs.OnBootResult(stop ? ReportAndStop(code, kModule, site) : Report(code, kModule, site));
    };
    if (const LinkError e = UploadLoader(settings_.loaderFile); e != ERR_NONE)
        return failed(e, 86, true);

    const std::uint32_t speed = settings_.speed;
    if (speed != SPEED_LOADER) {
        if (const LinkError e = SendCommand(CMD_SET_SPEED, speed); e != ERR_NONE)
            return failed(e, 89, false);
        // A loader that refuses the speed (or does not answer) leaves the line at 115200.
        if (ReadResponse() == ERR_NONE) {
            if (const LinkError e = SetSpeed(speed, 8, 0, 0); e != ERR_NONE)
                return failed(e, 95, false);
        }
    }

    loaderActive_ = true;
    SetIdleFrom(STATE_BOOT);

    if (const LinkError e = SendCommand(CMD_SET_BLOCK, BlockSize16()); e != ERR_NONE)
        return failed(e, 102, false);
    // A refused block size or idle mode does not end the boot; the front end still hears of it.
    LinkError refused = ERR_NONE;
    if (const LinkError e = ReadResponse(); e != ERR_NONE)
        refused = Report(e, kModule, 104);
    if (const LinkError e = SendLoaderBlocks(settings_.loaderFile); e != ERR_NONE)
        return failed(e, 106, true);
    if (const LinkError e = SendMode(MODE_IDLE); e != ERR_NONE) {
        Report(e, kModule, 108);
        if (refused == ERR_NONE)
            refused = e;
    }

    obs.OnConnected();
    Log(Text(TEXT_SERIAL_MODE), COLOUR_GREEN);
    obs.OnShowWarning(TEXT_WARNING_SERIAL);
    obs.OnBootResult(refused);
}

// ---------------------------------------------------------------- the jobs

void SerialLink::DumpJob(const Job& job) {
    LinkObserver& obs = Observer();
    LinkError jobCode = ERR_NONE;
    auto note = [&jobCode](LinkError code) {
        if (jobCode == ERR_NONE && code != ERR_NONE)
            jobCode = code;
    };
    obs.OnBusy();
    SetIdleFrom(STATE_DUMP);
    if (const LinkError e = SendMode(MODE_DUMP); e != ERR_NONE)
        note(Report(e, kModule, 128));
    constexpr int kSites[3] = {135, 143, 151};
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((job.regionMask & r.maskBit) == 0)
            continue;
        const std::string& file = job.files[i];
        Log(FormatText(Text(TEXT_DUMP_REGION), {file, r.address, r.dumpSize}), COLOUR_GREY);
        const LinkError code = DumpRegion(file, r.address, r.dumpSize);
        if (code != ERR_NONE)
            Report(code, kModule, kSites[i]);
        note(code);
        obs.OnRegionResult(i, false, code);
    }
    if (const LinkError e = SendMode(MODE_IDLE); e != ERR_NONE)
        note(Report(e, kModule, 154));
    jobRunning_ = false;  // before the front end hears of the end: it may submit at once
    obs.OnConnected();
    obs.OnJobResult(jobCode);
}

void SerialLink::FlashJob(const Job& job) {
    LinkObserver& obs = Observer();
    obs.OnBusy();
    SetIdleFrom(STATE_FLASH);
    LinkError jobCode = ERR_NONE;
    // Ends the job early: regions it will not reach are reported with the code that ended it.
    auto end = [&](int from, LinkError code) {
        jobRunning_ = false;
        if (code == ERR_NONE)
            code = ERR_STOPPED;
        for (int j = from; j < 3; ++j) {
            if ((job.regionMask & RegionTable[j].maskBit) != 0)
                obs.OnRegionResult(j, true, code);
        }
        obs.OnJobResult(jobCode != ERR_NONE ? jobCode : code);
    };
    if (const LinkError e = SendMode(MODE_FLASH); e != ERR_NONE)
        return end(0, Report(e, kModule, 177));
    constexpr int kSites[3] = {184, 192, 200};
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((job.regionMask & r.maskBit) == 0)
            continue;
        const std::string& file = job.files[i];
        Log(FormatText(Text(TEXT_FLASH_REGION), {file, r.address}), COLOUR_GREY);
        const LinkError code = FlashRegion(file, r.address);
        if (code != ERR_NONE)
            Report(code, kModule, kSites[i]);
        if (jobCode == ERR_NONE)
            jobCode = code;
        obs.OnRegionResult(i, true, code);
        // After a stopping report (the loader's result after a flash) nothing more is written.
        if (stopRequested_.load())
            return end(i + 1, code);
    }
    if (const LinkError e = SendMode(MODE_IDLE); e != ERR_NONE)
        return end(3, Report(e, kModule, 203));
    jobRunning_ = false;  // before the front end hears of the end: it may submit at once
    obs.OnConnected();
    obs.OnJobResult(jobCode);
}

}  // namespace quorlan
