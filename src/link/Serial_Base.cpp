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

void SerialLink::WorkerLoop() {
    StopRequested = false;
    Log(Text(36), COLOUR_GREY);
    while (!StopRequested.load()) {
        const std::int32_t state = WorkerState.load();
        if (state == STATE_BOOT || state == STATE_IDLE) {
            std::uint32_t queued = 0;
            if (QueueStatus(queued) != 0) {
                // Reported already. A port that fails its status has gone away (adapter pulled,
                // far end closed): end the connection instead of reporting every millisecond.
                StopRequested = true;
                ClosePending = true;
                break;
            }
            if (queued == 0) {
                SleepMs(1);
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
