// Module "Serial_Base": the worker thread, its dispatch, and the work of each state.
#include <system_error>

#include "SerialLink.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_Base";

std::string Text(int id) {
    return LoadText(id, 255);
}

}  // namespace

int SerialLink::StartWorker() {
    if (workerRunning_.load()) {
        ErrorCode = 10;  // one worker per connection
        return 10;
    }
    if (worker_.joinable())
        worker_.join();  // the previous worker has ended
    ErrorCode = 0;
    workerRunning_.store(true);
    try {
        worker_ = std::thread([this] {
            WorkerLoop();
            workerRunning_.store(false);
        });
    } catch (const std::system_error&) {
        workerRunning_.store(false);
        ErrorCode = 1;
        return Report(kModule, 72, false);
    }
    return 0;
}

void SerialLink::JoinWorker() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void SerialLink::SetIdleFrom(std::int32_t from) {
    // A stop written by the front end while this state's work ran must survive it.
    std::int32_t expected = from;
    WorkerState.compare_exchange_strong(expected, STATE_IDLE);
}

void SerialLink::WaitIdle() {
    const int wakeFd = wake_.Fd();
    clock_->WaitIdle(*port_, wakeFd, wakeFd >= 0 ? IDLE_STEP_MS : 1);
    wake_.Clear();  // before the loop reads the flags again: a later write wakes the next wait
}

void SerialLink::WorkerLoop() {
    StopRequested = false;
    Log(Text(36), COLOUR_GREY);
    while (!StopRequested.load()) {
        const std::int32_t state = WorkerState.load();
        if (state == STATE_BOOT || state == STATE_IDLE) {
            std::uint32_t queued = 0;
            if (PollQueue(queued) != 0) {
                // Reported already. A port that fails its status has gone away (adapter pulled,
                // far end closed): end the connection instead of reporting every millisecond.
                StopRequested = true;
                ClosePending = true;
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
    Log(Text(37), COLOUR_GREY);
    StopRequested = false;
    Observer().OnProgressEnd(nullptr, COLOUR_BLACK);
    if (ClosePending.load()) {
        Observer().OnWorkerEnded();
        Close();
    }
}

int SerialLink::Dispatch(std::uint32_t waiting) {
    ErrorCode = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        Report(kModule, 72, false);
        StopRequested = true;  // nothing can be done without a port
        return 12;
    }
    switch (WorkerState.load()) {
        case STATE_BOOT:
            BootWork();
            break;
        case STATE_DUMP:
            DumpJob();
            break;
        case STATE_FLASH:
            FlashJob();
            break;
        case STATE_STOP:
            StopRequested = true;
            ClosePending = true;
            break;
        case STATE_IDLE: {
            // Bytes nobody asked for: drop them quietly.
            std::uint32_t n = std::min<std::uint32_t>(waiting, DATA_BUFFER_SIZE);
            std::uint32_t got = 0;
            TimedRead(dataBuffer_.data(), n, &got, 2000);
            break;
        }
        default:
            break;
    }
    return ErrorCode;
}

}  // namespace quorlan

namespace quorlan {
namespace {
constexpr const char* kBase = "Serial_Base";
}  // namespace

void SerialLink::BootWork() {
    LinkObserver& obs = Observer();
    auto failed = [&](int site, bool stop) {
        const int code = Report(kBase, site, stop);
        obs.OnBootResult(code != 0 ? code : 1);
    };
    if (UploadLoader(obs.LoaderFile()) != 0)
        return failed(86, true);

    const std::uint32_t speed = LinkSpeed.load();
    if (speed != SPEED_LOADER) {
        if (SendCommand(CMD_SET_SPEED, speed) != 0)
            return failed(89, false);
        // A loader that refuses the speed (or does not answer) leaves the line at 115200.
        if (ReadResponse() == 0 && SetSpeed(speed, 8, 0, 0) != 0)
            return failed(95, false);
    }

    LoaderActive = true;
    SetIdleFrom(STATE_BOOT);

    if (SendCommand(CMD_SET_BLOCK, obs.BlockSize()) != 0)
        return failed(102, false);
    // A refused block size or idle mode does not end the boot; the front end still hears of it.
    int refused = 0;
    if (ReadResponse() != 0)
        refused = Report(kBase, 104, false);
    if (SendLoaderBlocks(obs.LoaderFile()) != 0)
        return failed(106, true);
    if (SendMode(MODE_IDLE) != 0) {
        const int code = Report(kBase, 108, false);
        if (refused == 0)
            refused = code;
    }

    obs.OnConnected();
    Log(LoadText(41, 255), COLOUR_GREEN);
    obs.OnShowWarning(6);
    ErrorCode = 0;
    obs.OnBootResult(refused);
}

void SerialLink::DumpJob() {
    LinkObserver& obs = Observer();
    int jobCode = 0;
    auto note = [&jobCode](int code) {
        if (jobCode == 0 && code != 0)
            jobCode = code;
    };
    obs.OnBusy();
    SetIdleFrom(STATE_DUMP);
    if (SendMode(MODE_DUMP) != 0)
        note(Report(kBase, 128, false));
    const std::uint32_t mask = RegionMask.load();
    constexpr int kSites[3] = {135, 143, 151};
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((mask & r.maskBit) == 0)
            continue;
        const std::string file = RegionFile(i);
        Log(FormatText(LoadText(72, 255), {file, r.address, r.dumpSize}), COLOUR_GREY);
        int code = DumpRegion(file, r.address, r.dumpSize);
        if (code != 0)
            Report(kBase, kSites[i], false);
        note(code);
        obs.OnRegionResult(i, false, code);
    }
    if (SendMode(MODE_IDLE) != 0)
        note(Report(kBase, 154, false));
    obs.OnConnected();
    obs.OnJobResult(jobCode);
}

void SerialLink::FlashJob() {
    LinkObserver& obs = Observer();
    obs.OnBusy();
    SetIdleFrom(STATE_FLASH);
    const std::uint32_t mask = RegionMask.load();
    int jobCode = 0;
    // Ends the job early: regions it will not reach are reported with the code that ended it.
    auto end = [&](int from, int code) {
        code = code != 0 ? code : 1;
        for (int j = from; j < 3; ++j) {
            if ((mask & RegionTable[j].maskBit) != 0)
                obs.OnRegionResult(j, true, code);
        }
        obs.OnJobResult(jobCode != 0 ? jobCode : code);
    };
    if (SendMode(MODE_FLASH) != 0)
        return end(0, Report(kBase, 177, false));
    constexpr int kSites[3] = {184, 192, 200};
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((mask & r.maskBit) == 0)
            continue;
        const std::string file = RegionFile(i);
        Log(FormatText(LoadText(46, 255), {file, r.address}), COLOUR_GREY);
        int code = FlashRegion(file, r.address);
        if (code != 0)
            Report(kBase, kSites[i], false);
        if (jobCode == 0)
            jobCode = code;
        obs.OnRegionResult(i, true, code);
        // After a stopping report (the loader's result after a flash) nothing more is written.
        if (StopRequested.load())
            return end(i + 1, code);
    }
    if (SendMode(MODE_IDLE) != 0)
        return end(3, Report(kBase, 203, false));
    obs.OnConnected();
    obs.OnJobResult(jobCode);
}

}  // namespace quorlan
