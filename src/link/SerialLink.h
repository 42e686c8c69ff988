#pragma once
// The link engine: one SerialLink per front end (the window or the command line). It owns the
// serial port, its buffers and the worker thread that runs all traffic with the phone.
//
// The contract, in the order a front end uses it:
//   1. Open(settings): opens the port named in the settings at 38400 bit/s and keeps the settings
//      (line speed, block size, loader resource file) for this connection.
//   2. StartWorker(): the worker waits for the phone's boot ROM, uploads the loader and sets it
//      up. The observer hears OnConnected when the loader is ready (LoaderReady()).
//   3. Submit(job): a dump or a flash of the selected regions; refused unless the loader is ready
//      and no job runs. The observer hears OnBusy, the transfers, OnConnected and OnJobResult.
//   4. RequestStop(): the worker ends the connection (OnWorkerEnded) and closes the port. A stop
//      asked for during the boot survives the boot.
//   5. JoinWorker() once WorkerRunning() is false; then a new Open may follow.
// The worker reports only through the LinkObserver; failures reach the user as red report lines
// "<text> (<module>:<site>)", where the module and site number name the check that failed.
//
// Threads: the front end's thread calls the contract's operations; the worker thread runs the
// protocol. While a worker runs, only the worker touches the port. Everything the two threads
// share is private here and atomic or guarded.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BlockProtocol.h"
#include "DumpFile.h"
#include "JobTypes.h"
#include "LinkChannel.h"
#include "LinkClock.h"
#include "LinkCodec.h"
#include "LinkError.h"
#include "LinkObserver.h"
#include "LinkTypes.h"
#include "Port.h"
#include "WakeEvent.h"

namespace quorlan {

// What a connection needs, handed over when it opens.
struct LinkSettings {
    std::string device;                  // the device path, e.g. /dev/ttyUSB0
    std::uint32_t speed = SPEED_LOADER;  // the speed the loader is switched to after the boot
    // The fastest speed that works instead of `speed`: the boot asks for 460800, then 230400,
    // then stays at 115200; a transfer that fails on line errors goes on one speed lower.
    bool autoSpeed = false;
    std::uint32_t blockSize = 1024;  // 1024, 2048, 4096 or 8192; the blocks use its low 16 bits
    int loaderFile = -1;             // the loader resource file, open for reading; owned by
                                     // the caller and kept open while the port is open
    std::uint32_t queueSize = MIN_INPUT_QUEUE;  // the input queue asked of the port (0: no request)
};

class SerialLink : private LinkChannel {
public:
    explicit SerialLink(std::unique_ptr<PortFactory> ports = MakeSystemPortFactory(),
                        LinkClock* clock = nullptr);
    // Stops and joins a running worker, then closes the port.
    virtual ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void SetObserver(LinkObserver* observer);
    void SetAlertSound(AlertSound* sound);

    // ---- The contract (front end's thread) ----
    LinkError Open(const LinkSettings& settings);
    LinkError StartWorker();
    // Takes the job when the loader is ready and no job runs; otherwise refuses it (false) and
    // nothing changes.
    bool Submit(const Job& job);
    // Ends the connection: the worker stops after the step it is in and closes the port. A dump
    // in progress is cancelled after the block that is arriving.
    void RequestStop();
    // Closes the port. Only while no worker runs (the worker closes the port itself as it ends).
    LinkError Close();

    bool PortOpen() const { return portOpen_.load(); }
    // Why the last Open could not open the device: the system's error number (ENOENT, EACCES,
    // EBUSY, ENOTTY, ...), 0 when it opened or failed for another reason.
    int OpenErrno() const { return openErrno_.load(); }
    bool WorkerRunning() const { return workerRunning_.load(); }
    // The loader runs on the phone and the worker waits for a job.
    bool LoaderReady() const;
    // The block size of this connection: the one asked for at Open, or the one the loader took
    // when it refused that (1024). Everything after the boot (resume, progress, the log) uses it.
    std::uint32_t BlockSize() const { return blockSize_.load(); }
    // What the worker does next (STATE_BOOT, STATE_IDLE, ...); STATE_IDLE also while a job runs.
    std::int32_t State() const { return workerState_.load(); }
    // Joins a worker that has ended or is ending. Never call it while the worker may wait for
    // this thread (a synchronous observer call).
    void JoinWorker();

protected:
    // ---- The protocol's operations, run on the worker thread (tests reach them through a
    //      subclass). Each returns the code it ends with. ----

    // Port channel (module "Serial").
    LinkError SetSpeed(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                       std::uint8_t stopBits);
    LinkError Write(const void* bytes, std::uint32_t count,
                    std::uint32_t* written = nullptr) override;
    LinkError WriteText(const char* text, std::uint32_t* written = nullptr);
    LinkError WriteByte(std::uint8_t value) override;
    LinkError RawRead(void* buffer, std::uint32_t count, std::uint32_t* got = nullptr);
    // All or nothing: either `count` bytes are read at once, or none (time-out ERR_TIMEOUT; a stop
    // request returns ERR_NONE with *got below count).
    LinkError TimedRead(void* buffer, std::uint32_t count, std::uint32_t* got,
                        std::uint32_t limitMs);
    LinkError QueueStatus(std::uint32_t& queued);
    // Logs a red report line "<text of code> (<module>:<site>)" and plays the alert; returns code.
    LinkError Report(LinkError code, const char* module, int site) override;
    // The same for a loader's answer: a refusal (a nonzero result byte) adds the hint that says
    // what it means.
    LinkError Report(const LoaderAnswer& answer, const char* module, int site) override;
    // The same, and the worker ends after its current step (the port is then closed).
    LinkError ReportAndStop(LinkError code, const char* module, int site);
    LinkError ReportAndStop(const LoaderAnswer& answer, const char* module, int site);
    void Log(const std::string& text, Colour colour) override;

    // Loader command frames (module "Serial").
    LinkError SendCommand(int code, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0);
    // The loader's result byte after a command: 0, a refusal (logged as "Response [0x..]"), or
    // the failure that kept it from being read (reported).
    LoaderAnswer ReadResponse();
    LoaderAnswer SendMode(std::uint32_t mode);
    // Reads up to and including `terminator` into buffer (which must hold maxLength + 2 bytes:
    // the line, one more byte, and the closing zero); at most maxLength bytes before the
    // terminator, one more fails with ERR_LINE_TOO_LONG. The text is zero-terminated on every
    // return.
    LinkError ReadUntil(char* buffer, std::uint32_t maxLength, std::uint8_t terminator,
                        std::uint32_t* count, std::uint32_t limitMs);
    LinkError WaitForToken(int code, std::uint8_t terminator);

    // Boot and loader upload (module "Serial").
    LinkError UploadLoader(int loaderFile);
    LinkError RunBootSequence(const char* text, std::uint32_t length);
    LinkError SendLoaderBlocks(int loaderFile);
    // Notes that the phone did not answer as its boot ROM should, for the hint after the boot's
    // last report; returns `code`.
    LinkError BootRomFailed(LinkError code);

    // Block protocol and regions (module "Serial_XM"). The block protocol itself is Blocks().
    BlockProtocol& Blocks() { return blocks_; }
    // CMD_UPLOAD of one resource block of the loader resource file, its blocks and the result.
    LinkError UploadBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet);
    // What a region operation did.
    struct RegionResult {
        LinkError code = ERR_NONE;
        // Dump: bytes the .part or the file holds (resumed ones included); flash: bytes written;
        // read-back: bytes compared.
        std::uint32_t bytes = 0;
        std::uint32_t total = 0;      // the region's (dump) or the file's (flash) size
        std::uint32_t resumedAt = 0;  // dump: continued from here
        std::string checksum;         // dump: the committed file's SHA-256
        std::string part;             // dump: the .part that keeps what arrived ("": none made)
        operator LinkError() const { return code; }
    };
    // `region` (0..2, -1 for none) names the region in the log and in the resume record;
    // `resume` continues an earlier dump of it when that can be done safely.
    RegionResult DumpRegion(const std::string& fileName, std::uint32_t address, std::uint32_t size,
                            int region = -1, bool resume = false);
    // Reads `size` bytes at `address` back and compares them with the first bytes of the file;
    // logs the outcome. ERR_VERIFY when they differ.
    RegionResult VerifyRegion(const std::string& fileName, std::uint32_t address,
                              std::uint32_t size, int region);
    // `region` (0..2, -1 for none) names the region in the line that a stop during it logs.
    RegionResult FlashRegion(const std::string& fileName, std::uint32_t address, int region = -1);
    // The two above, filling `out` (bytes compared or sent, the file's size) on every path.
    LinkError VerifyInto(const std::string& fileName, std::uint32_t address, std::uint32_t size,
                         int region, RegionResult& out);
    LinkError FlashInto(const std::string& fileName, std::uint32_t address, int region,
                        RegionResult& out);

    // Worker (module "Serial_Base").
    void WorkerLoop();
    LinkError Dispatch(std::uint32_t waiting);
    void BootWork();
    // Opens an earlier dump of `part.region` for continuing it: checks the record, compares three
    // stored blocks with the phone's, and settles where to go on. Returns the offset to continue
    // from (0: start over, with `dump` then opened by Start), or a failure to report.
    LinkError ResumeDump(DumpFile& dump, const std::string& fileName, const PartRegion& part,
                         std::uint32_t& from);
    // Reads `length` bytes at `address` into `out` (a read of its own: command, blocks, result).
    LinkError ReadRange(std::uint32_t address, std::uint32_t length,
                        std::vector<std::uint8_t>& out);
    // The fastest speed up to `speed` that the port really holds (115200 when none does).
    std::uint32_t HeldSpeed(std::uint32_t speed);
    // Line errors ended a transfer at the speed in use: with the automatic speed and a slower
    // one left, the idle loader and the port go one speed lower and the loader returns to `mode`
    // (true: the transfer may be asked for again). Otherwise false, after the hint that names the
    // automatic speed when a fixed one failed.
    bool StepDown(std::uint32_t mode);
    // Whether a transfer at the speed in use can still step down on line errors.
    bool CanStepDown() const;
    // A transfer that failed on the line: its blocks damaged (the NAK budget spent), or blocks
    // lost while the port counted framing, parity or overrun errors (more than `faultsBefore`,
    // the count when the transfer began).
    bool FailedOnLine(LinkError code, std::uint64_t faultsBefore);
    std::uint64_t LineFaults();
    // After line errors at a fixed speed above the loader's own: the hint that names the
    // automatic speed.
    void HintAutoSpeed();
    void DumpJob(const Job& job);
    void FlashJob(const Job& job);
    // The backup before a flash: saves the job's backup regions into its backup files. True when
    // every one was saved and the flash may start; otherwise it has ended the job.
    bool BackupJob(const Job& job);
    // The dumps of a dump job, or the backup before a flash: `files` per region of `mask`, each
    // reported as a step of `kind`; `sizes` the bytes of each from the region's start (0: the
    // whole region). Returns the first failure (ERR_NONE when all were saved).
    LinkError DumpRegions(std::uint32_t mask, const std::array<std::string, 3>& files,
                          const std::array<bool, 3>& resume, StepKind kind,
                          const std::array<std::uint32_t, 3>& sizes = {});
    // The regions of `mask` from `from` on that a stop or a hung-up line keeps from starting:
    // each is reported as a step not started.
    void SkipRegions(std::uint32_t mask, const std::array<std::string, 3>& files, int from,
                     StepKind kind, LinkError why);

    // The worker's flags, for the operations above and for tests.
    bool StopRequested() const override { return stopRequested_.load(); }
    void SetStopRequested(bool on) { stopRequested_.store(on); }
    bool ClosePending() const { return closePending_.load(); }
    bool LoaderActive() const { return loaderActive_.load(); }
    void SetLoaderActive(bool on) { loaderActive_.store(on); }
    void SetState(std::int32_t state) { workerState_.store(state); }
    const LinkSettings& Settings() const { return settings_; }

private:
    LinkObserver& Observer() override;
    // The user asked to stop (RequestStop), or the worker is ending.
    bool StopAsked() const override;
    // The port has hung up: nothing more will arrive in this connection.
    bool LineGone() const override;
    // One hint line after a report, at most once per text and connection.
    void Hint(int textId) override;
    // How long the line must be silent to count as quiet: a few byte times at the line's speed,
    // and never less than a USB adapter's latency timer.
    std::uint32_t QuietMs() const override;
    // The time `bytes` bytes take on the line at the speed the port was last set to, rounded up
    // to whole milliseconds.
    std::uint32_t LineTimeMs(std::uint32_t bytes) const;
    // Before the line's speed or settings change: waits until what was written last has left
    // the adapter (see the definition).
    void SettleLine();
    void SleepMs(std::uint32_t ms) { clock_->SleepMs(ms); }
    std::uint32_t TickMs() override { return clock_->TickMs(); }
    std::uint16_t BlockSize16() const override;
    LinkError ReportLine(LinkError code, const char* module, int site, bool stop,
                         bool refused = false);

    // Moves the worker state from `from` to STATE_IDLE unless someone (a stop) wrote it meanwhile.
    void SetIdleFrom(std::int32_t from);
    // A TimedRead that counts a stop-shortened read as a failure (ERR_TIMEOUT), so no caller can
    // take an old buffer for data. `wakeAt` (at least count) is how many queued bytes the wait is
    // for: a reader that knows more bytes follow at once (the rest of a block frame) lets the
    // whole frame arrive before it wakes, while `count` bytes and a line that has gone quiet end
    // the wait too. The time limit and the stop checks do not change.
    LinkError ReadExact(void* buffer, std::uint32_t count, std::uint32_t limitMs,
                        std::uint32_t wakeAt = 0) override;
    LinkError TimedReadWake(void* buffer, std::uint32_t count, std::uint32_t* got,
                            std::uint32_t limitMs, std::uint32_t wakeAt);
    // A wait for input of at most `ms`: over when `wanted` bytes are queued (or `needed` and the
    // rest is not on its way), the port hangs up, or the worker state or the stop flag is
    // written. On the real clock it blocks on the port and the wake event; a test clock steps
    // 1 ms. The caller reads the flags after it returns.
    void WaitInput(std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms);
    // The wait of a worker with nothing to do: over when a byte arrives, the port hangs up, or
    // the worker state or the stop flag is written; at most IDLE_STEP_MS.
    void WaitIdle();
    // The port's input status: ERR_NONE, or the reported failure (no port, a hung-up line).
    LinkError PollQueue(std::uint32_t& queued);
    // Drops what the input queue holds (the rest of a frame that failed).
    void DiscardInput() override;

    std::unique_ptr<PortFactory> factory_;
    LinkClock* clock_;
    std::unique_ptr<Port> port_;
    std::atomic<bool> portOpen_{false};
    std::atomic<int> openErrno_{0};
    std::atomic<LinkObserver*> observer_{nullptr};
    std::atomic<AlertSound*> sound_{nullptr};
    LinkSettings settings_;  // written by Open while no worker runs; read by the worker
    std::atomic<std::uint32_t> blockSize_{1024};  // the connection's; see BlockSize()

    // Signalled by every write of the worker state and the stop flag (declared before them), so
    // an idle worker wakes at once.
    WakeEvent wake_;
    Signalled<std::int32_t> workerState_{STATE_BOOT, wake_};
    Signalled<bool> stopRequested_{false, wake_};
    std::atomic<bool> loaderActive_{false};
    std::atomic<bool> closePending_{false};
    std::atomic<bool> jobRunning_{false};

    mutable std::mutex jobMutex_;  // guards job_ between Submit and the worker
    Job job_;

    std::thread worker_;
    std::atomic<bool> workerRunning_{false};

    std::vector<std::uint8_t> dataBuffer_;  // replies, lines, block payloads; one spare zero
    BlockProtocol blocks_;                  // on this link's channel and dataBuffer_
    std::uint8_t frameBuffer_[16] = {};
    std::uint32_t lineSpeed_ = SPEED_BOOT;  // the speed the port was last set to
    std::uint32_t lastWriteBytes_ = 0;      // bytes of the last write to the port
    bool unsettled_ = false;                // written since the line last settled (SettleLine)

    // Per connection, worker thread only (reset by Open).
    bool hangUpReported_ = false;
    std::vector<int> hintsGiven_;
    bool bootHintPending_ = false;  // the boot ROM did not answer: the boot's last report hints
};

}  // namespace quorlan
