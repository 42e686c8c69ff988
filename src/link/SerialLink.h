#pragma once
// The link engine: one SerialLink per front end. It owns the port, the buffers and flags the link
// operations share, and the worker thread that runs all traffic with the phone.
//
// Every operation returns the error code it ends with (0 = success) and leaves it in ErrorCode.
// Failures reach the user as red report lines "<text> (<module>:<site>)" through the observer.
//
// Threads: the front end's thread calls Open, StartWorker, Close (only while no worker runs) and
// writes LinkSpeed, RegionMask, SetRegionFiles and WorkerState; while a worker runs, only the
// worker touches the port. The worker reports only through the LinkObserver.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LinkClock.h"
#include "LinkCodec.h"
#include "LinkObserver.h"
#include "LinkTypes.h"
#include "Port.h"
#include "WakeEvent.h"

namespace quorlan {

class SerialLink {
public:
    explicit SerialLink(std::unique_ptr<PortFactory> ports = std::make_unique<PosixPortFactory>(),
                        LinkClock* clock = nullptr);
    // Stops and joins a running worker, then closes the port.
    virtual ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void SetObserver(LinkObserver* observer);
    void SetAlertSound(AlertSound* sound);

private:
    // Signalled by every write of WorkerState and StopRequested (declared before them).
    WakeEvent wake_;

public:
    // ---- Shared fields (written by the front end, read by the worker, and back) ----
    // A write of WorkerState or StopRequested also wakes an idle worker at once.
    Signalled<std::int32_t> WorkerState{STATE_BOOT, wake_};
    std::atomic<bool> LoaderActive{false};
    Signalled<bool> StopRequested{false, wake_};
    std::atomic<bool> ClosePending{false};
    std::atomic<std::uint32_t> LinkSpeed{0};
    std::atomic<std::uint32_t> RegionMask{0};
    std::atomic<std::int32_t> ErrorCode{0};

    // Copies the three file names (at most 20479 bytes each). Call before publishing a job state.
    void SetRegionFiles(const std::string& f1, const std::string& f2, const std::string& f3);
    std::string RegionFile(int region) const;

    // ---- Port channel (module "Serial") ----
    // "COMn" goes through [Ports] of the settings file (default /dev/ttyS<n-1>); a path as it is.
    int Open(const std::string& portName, std::uint32_t inQueue, std::uint32_t outQueue);
    int Close();
    int SetSpeed(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                 std::uint8_t stopBits);
    int Write(const void* bytes, std::uint32_t count, std::uint32_t* written = nullptr);
    int WriteText(const char* text, std::uint32_t* written = nullptr);
    int WriteByte(std::uint8_t value);
    int RawRead(void* buffer, std::uint32_t count, std::uint32_t* got = nullptr);
    // All or nothing: either `count` bytes are read at once, or none (time-out 2; a stop request
    // returns 0 with *got below count).
    int TimedRead(void* buffer, std::uint32_t count, std::uint32_t* got, std::uint32_t limitMs);
    int QueueStatus(std::uint32_t& queued);
    std::string DescribeError(int code) const;
    int Report(const char* module, int site, bool stop);
    void Log(const std::string& text, Colour colour);

    // ---- Loader command frames (module "Serial") ----
    int SendCommand(int code, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0);
    int ReadResponse();
    int SendMode(std::uint32_t mode);
    // Reads up to and including `terminator` into buffer (which must hold maxLength + 2 bytes:
    // the line, one more byte, and the closing zero); at most maxLength bytes before the
    // terminator, one more fails with 16. The text is zero-terminated on every return.
    int ReadUntil(char* buffer, std::uint32_t maxLength, std::uint8_t terminator,
                  std::uint32_t* count, std::uint32_t limitMs);
    int WaitForToken(int code, std::uint8_t terminator);

    // ---- Boot and loader upload (module "Serial") ----
    int UploadLoader(int loaderFile);
    int RunBootSequence(const char* text, std::uint32_t length);
    int SendLoaderBlocks(int loaderFile);

    // ---- Block protocol and regions (module "Serial_XM") ----
    int WaitAck();
    int SendBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t blockNumber);
    int SendBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet);
    // Receives `expected` bytes into the open descriptor `file`.
    int ReceiveToFile(int file, std::uint32_t expected);
    int UploadBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet);
    int DumpRegion(const std::string& fileName, std::uint32_t address, std::uint32_t size);
    int FlashRegion(const std::string& fileName, std::uint32_t address);

    // ---- Worker (module "Serial_Base") ----
    int StartWorker();
    bool PortOpen() const { return portOpen_.load(); }
    bool WorkerRunning() const { return workerRunning_.load(); }
    // Joins a worker that has ended or is ending. Never call it while the worker may wait for
    // this thread (a synchronous observer call).
    void JoinWorker();
    void WorkerLoop();
    int Dispatch(std::uint32_t waiting);

    // Bytes received by the last ReceiveToFile (also when it failed).
    std::uint32_t LastReceived() const { return lastReceived_; }

protected:
    LinkObserver& Observer();
    LinkClock& Clock() { return *clock_; }
    void SleepMs(std::uint32_t ms) { clock_->SleepMs(ms); }
    std::uint32_t TickMs() { return clock_->TickMs(); }
    std::uint16_t BlockSize16();

    // Work of the states (Serial_Base).
    void BootWork();
    void DumpJob();
    void FlashJob();
    // Moves WorkerState from `from` to STATE_IDLE unless someone (a stop) wrote it meanwhile.
    void SetIdleFrom(std::int32_t from);

    // A TimedRead that counts a stop-shortened read as a failure (code 2), so no caller can take
    // an old buffer for data. `wakeAt` (at least count) is how many queued bytes end a wait step
    // early: a reader that knows more bytes follow at once (the rest of a block frame) lets the
    // whole frame arrive before it wakes. The time limit and the stop checks do not change.
    int ReadExact(void* buffer, std::uint32_t count, std::uint32_t limitMs,
                  std::uint32_t wakeAt = 0);
    int TimedReadWake(void* buffer, std::uint32_t count, std::uint32_t* got, std::uint32_t limitMs,
                      std::uint32_t wakeAt);
    // One 1 ms step of a wait for input; over early when `needed` bytes are queued.
    void WaitInput(std::uint32_t needed) { clock_->WaitInput(*port_, needed, 1); }
    // The wait of a worker with nothing to do: over when a byte arrives, the port hangs up, or
    // WorkerState or StopRequested is written; at most IDLE_STEP_MS (1 ms without a wake-up).
    void WaitIdle();
    // QueueStatus that returns 0 on success whatever ErrorCode held before.
    int PollQueue(std::uint32_t& queued);
    // Drops what the input queue holds (the rest of a frame that failed); ErrorCode unchanged.
    void DiscardInput();

private:
    std::unique_ptr<PortFactory> factory_;
    LinkClock* clock_;
    std::unique_ptr<Port> port_;
    std::atomic<bool> portOpen_{false};
    std::atomic<LinkObserver*> observer_{nullptr};
    std::atomic<AlertSound*> sound_{nullptr};

    mutable std::mutex filesMutex_;
    std::string regionFiles_[3];

    std::thread worker_;
    std::atomic<bool> workerRunning_{false};

    std::vector<std::uint8_t> dataBuffer_;  // replies, lines, block payloads; one spare zero
    std::uint8_t frameBuffer_[16] = {};
    std::uint32_t lastReceived_ = 0;
};

}  // namespace quorlan
