// The Windows serial port. Like the POSIX port it keeps an input queue of its own (at least
// 65,558 bytes), and like it, it costs nothing while it waits: a wait starts one overlapped read
// of the bytes still missing and blocks in WaitForMultipleObjects on that read and the wake
// event. Between the calls of the link no read is pending: bytes that arrive then stay in the
// driver's queue (sized by SetupComm), and a status call or read takes them from there.
//
// The reads rest on the "interval" time-out alone: a read completes when all it asked for is
// here, or when the line has gone quiet for an interval after its first byte; with nothing at
// all it waits as long as it takes. Neither WaitCommEvent nor the time-out mode that returns at
// the first byte is used: both differ between drivers and misbehave under Wine.
#include "win32/Win32Port.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LinkTypes.h"
#include "win32/WakeEventHandle.h"

namespace quorlan {
namespace {

// The quiet time after which a read hands over the part of what it asked for that is here.
// Windows counts it in ticks of its timer (about 16 ms): a frame that stops short is seen that
// much later, which only matters when a wait got less than it needs.
constexpr DWORD kIntervalMs = 1;
// A read of bytes the driver reports queued completes at once. Should a driver keep it waiting
// all the same, it is cancelled after this long and keeps what it got.
constexpr DWORD kQueuedReadMs = 100;
// How many bytes one read asks for at most.
constexpr std::size_t kChunk = 65536;

// The errors of a handle that worked and whose device has gone: a USB adapter pulled out fails
// every call with one of the first four; under Wine the far end of the pseudo-terminal behind
// the port closing fails a pending read with ERROR_BROKEN_PIPE and every status call after it
// with ERROR_NOT_READY.
bool IsHangUp(DWORD error) {
    switch (error) {
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_ACCESS_DENIED:
        case ERROR_BROKEN_PIPE:
        case ERROR_NOT_READY:
            return true;
        default:
            return false;
    }
}

// Open returns errno values on every system, so the front ends explain a failure in one way.
int OpenErrno(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        // Windows refuses a port that another program holds with ERROR_ACCESS_DENIED.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

std::wstring Widen(const std::string& text) {
    if (text.empty())
        return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              n);
    return wide;
}

// COM10 and above open only through the device namespace, and COM1 to COM9 open there too.
std::wstring DeviceName(const std::string& path) {
    std::wstring name = Widen(path);
    if (name.rfind(L"\\\\", 0) == 0)
        return name;
    return L"\\\\.\\" + name;
}

class Win32Port final : public Port {
public:
    Win32Port() {
        read_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    ~Win32Port() override {
        Close();
        for (HANDLE e : {read_.hEvent, write_.hEvent}) {
            if (e != nullptr)
                ::CloseHandle(e);
        }
    }

    int Open(const std::string& path) override {
        Close();
        if (read_.hEvent == nullptr || write_.hEvent == nullptr)
            return ENOMEM;
        if (path.empty())
            return ENOENT;
        const std::wstring name = DeviceName(path);
        HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return OpenErrno(::GetLastError());
        // Only a serial port: NUL, a console or a disk file opens as well but has no line
        // settings. It is refused here, before any of its set-up is tried.
        DCB probe{};
        probe.DCBlength = sizeof probe;
        if (::GetFileType(h) != FILE_TYPE_CHAR) {
            ::CloseHandle(h);
            return ENOTTY;
        }
        if (!::GetCommState(h, &probe)) {
            const DWORD e = ::GetLastError();
            ::CloseHandle(h);
            return IsHangUp(e) ? EIO : ENOTTY;  // a port gone at once keeps its own reason
        }
        try {
            if (queue_.size() < MIN_INPUT_QUEUE)
                queue_.assign(MIN_INPUT_QUEUE, 0);
            chunk_.resize(kChunk);
        } catch (const std::bad_alloc&) {
            ::CloseHandle(h);
            return ENOMEM;
        }
        h_ = h;
        hungUp_ = false;
        saved_ = false;
        head_ = size_ = 0;
        return 0;
    }

    bool SetQueueSizes(std::uint32_t inQueue, std::uint32_t outQueue) override {
        if (!IsOpen() || !::SetupComm(h_, inQueue, outQueue))
            return false;
        std::size_t want = std::max<std::size_t>(inQueue, MIN_INPUT_QUEUE);
        if (size_ != 0)
            return queue_.size() >= want;
        try {
            queue_.assign(want, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        head_ = 0;
        return true;
    }

    bool DisableEvents() override { return IsOpen() && ::SetCommMask(h_, 0); }

    // Also keeps what the port had before we changed anything, to hand it back on close.
    bool ReadAttributes() override {
        if (!IsOpen())
            return false;
        original_ = {};
        original_.DCBlength = sizeof original_;
        if (!::GetCommState(h_, &original_) || !::GetCommTimeouts(h_, &originalTimeouts_))
            return false;
        saved_ = true;
        return true;
    }

    bool SetRawMode() override {
        if (!IsOpen())
            return false;
        DCB d{};
        d.DCBlength = sizeof d;
        if (saved_)
            d = original_;
        else if (!::GetCommState(h_, &d))
            return false;
        d.BaudRate = 38400;
        d.ByteSize = 8;
        d.Parity = NOPARITY;
        d.StopBits = ONESTOPBIT;
        d.fBinary = TRUE;
        d.fParity = FALSE;
        d.fOutxCtsFlow = FALSE;
        d.fOutxDsrFlow = FALSE;
        d.fDtrControl = DTR_CONTROL_ENABLE;
        d.fRtsControl = RTS_CONTROL_ENABLE;
        d.fDsrSensitivity = FALSE;
        d.fOutX = FALSE;
        d.fInX = FALSE;
        d.fErrorChar = FALSE;
        d.fNull = FALSE;
        // A line error must not fail every later read and write until it is cleared.
        d.fAbortOnError = FALSE;
        // Drivers refuse equal XON and XOFF characters even with flow control off.
        d.XonChar = 0x11;
        d.XoffChar = 0x13;
        if (!::SetCommState(h_, &d))
            return false;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout =
            kIntervalMs;  // everything else 0: no total limit on reads or writes
        if (!::SetCommTimeouts(h_, &t))
            return false;
        return true;
    }

    bool AssertModemLines() override {
        // Both, even when the first fails: the DCB asks for both lines already, and a port
        // without modem lines (a pseudo-terminal under Wine) refuses each.
        const bool dtr = IsOpen() && ::EscapeCommFunction(h_, SETDTR);
        const bool rts = IsOpen() && ::EscapeCommFunction(h_, SETRTS);
        return dtr && rts;
    }

    bool GetSpeed(std::uint32_t& speed) override {
        DCB d{};
        d.DCBlength = sizeof d;
        if (!IsOpen() || !::GetCommState(h_, &d))
            return false;
        speed = d.BaudRate;
        return true;
    }

    bool SetLine(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                 std::uint8_t stopBits) override {
        DCB before{};
        before.DCBlength = sizeof before;
        if (!IsOpen() || speed == 0 || !::GetCommState(h_, &before))
            return false;
        DCB d = before;
        d.BaudRate = speed;
        d.ByteSize = byteSize;
        d.Parity = parity;
        d.fParity = parity != NOPARITY;
        d.StopBits = stopBits;
        // What was written goes out at the speed it was written for: SetCommState does not wait.
        if (!hungUp_)
            ::FlushFileBuffers(h_);
        if (!::SetCommState(h_, &d))
            return false;
        // SetCommState succeeds for a speed the driver rounds or replaces (Wine keeps 38400 for
        // a speed it does not know); the state read back tells the speed the port runs at. Any
        // other speed there means the port does not hold the one asked for: it goes back to the
        // line settings it had, which the far end still uses.
        DCB now{};
        now.DCBlength = sizeof now;
        if (!::GetCommState(h_, &now) || now.BaudRate != speed) {
            ::SetCommState(h_, &before);
            return false;
        }
        return true;
    }

    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        written = 0;
        if (!IsOpen() || hungUp_)
            return false;
        while (written < count) {
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(count - written, kChunk));
            if (!::WriteFile(h_, data + written, ask, nullptr, &write_) &&
                ::GetLastError() != ERROR_IO_PENDING)
                return Failed(::GetLastError());
            DWORD n = 0;
            // No write time-out is set: the write completes once every byte is with the driver.
            if (!::GetOverlappedResult(h_, &write_, &n, TRUE))
                return Failed(::GetLastError());
            written += n;
            if (n == 0)
                ::Sleep(1);  // a driver that took nothing: never spin
        }
        return true;
    }

    // FlushFileBuffers on a port returns once the driver has sent every byte written; a USB
    // adapter's chip may still hold the last few, which the link waits for by their line time.
    bool DrainOutput() override {
        if (!IsOpen() || hungUp_)
            return false;
        if (::FlushFileBuffers(h_))
            return true;
        return Failed(::GetLastError());
    }

    bool Pending(std::uint32_t& count) override {
        count = 0;
        if (!IsOpen())
            return false;
        const bool asked = MoveIn();
        count = static_cast<std::uint32_t>(size_);
        if (!asked && !hungUp_)
            return false;
        // After a hang-up, what is queued may still be read; nothing more comes.
        return size_ != 0 || !hungUp_;
    }

    std::uint32_t Queued() const override { return static_cast<std::uint32_t>(size_); }

    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        if (!IsOpen())
            return false;
        if (size_ < count)
            MoveIn();
        if (size_ == 0 && hungUp_)
            return false;
        const std::size_t n = std::min(count, size_);
        for (std::size_t i = 0; i < n; ++i) {
            buffer[i] = queue_[head_];
            head_ = (head_ + 1) % queue_.size();
        }
        size_ -= n;
        if (size_ == 0)
            head_ = 0;
        got = n;
        return true;
    }

    // Blocks until the bytes are here, the wake event is signalled, the port hangs up or the
    // time is up. The read asks for exactly the bytes still missing of `wanted`, so it completes
    // when the last of them arrives and not once per piece. Once `needed` bytes are queued, a
    // read that the interval time-out ended (the line went quiet) ends the wait: the rest is not
    // on its way.
    void WaitInput(std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms,
                   const WakeEvent* wake) override {
        using namespace std::chrono;
        wanted = std::max(needed, wanted);
        const auto deadline = steady_clock::now() + milliseconds(ms);
        const HANDLE wakeHandle = WakeEventNative::Handle(wake);
        for (;;) {
            // What the driver holds already needs no wait.
            if (!IsOpen() || hungUp_ || size_ >= wanted || size_ >= queue_.size() || !MoveIn() ||
                hungUp_ || size_ >= wanted || size_ >= queue_.size())
                return;
            const auto now = steady_clock::now();
            if (now >= deadline)
                return;
            const auto ask = static_cast<DWORD>(std::min(
                {static_cast<std::size_t>(wanted) - size_, queue_.size() - size_, kChunk}));
            const DWORD left = static_cast<DWORD>(std::min<std::int64_t>(
                duration_cast<milliseconds>(deadline - now).count() + 1, INFINITE - 1));
            bool woken = false;
            bool timedOut = false;
            DWORD got = 0;
            if (!StartRead(ask))
                return;  // a failure: the caller's status call reports it
            if (!readDone_) {
                const HANDLE events[2] = {read_.hEvent, wakeHandle};
                const DWORD r =
                    ::WaitForMultipleObjects(wakeHandle != nullptr ? 2 : 1, events, FALSE, left);
                wakeups_.fetch_add(1, std::memory_order_relaxed);
                if (r == WAIT_FAILED) {
                    FinishRead(true, got);
                    std::this_thread::sleep_until(deadline);  // never spin
                    return;
                }
                woken = r == WAIT_OBJECT_0 + 1;
                timedOut = r == WAIT_TIMEOUT;
            }
            if (!FinishRead(woken || timedOut, got))
                return;
            if (woken || timedOut)
                return;  // the caller was woken, or the time is up
            if (got == 0) {
                // A read that ended with nothing is no data (no driver should end one so): look
                // again after a step of 1 ms, never in a loop that spins.
                std::this_thread::sleep_until(std::min(deadline, steady_clock::now() + 1ms));
                continue;
            }
            if (got < ask && size_ >= needed)
                return;  // the line went quiet with what the caller needs here
        }
    }

    void WaitIdle(const WakeEvent* wake, std::uint32_t ms) override {
        if (!IsOpen() || hungUp_ || size_ != 0) {
            // Nothing to wait for, or something to do already: keep the caller's pace.
            if (size_ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        WaitInput(1, 1, ms, wake);
    }

    std::uint64_t WaitWakeups() const override { return wakeups_.load(std::memory_order_relaxed); }

    bool HungUp() const override { return IsOpen() && hungUp_; }

    // The driver reports a line error as a flag until it is cleared: each clearing that found one
    // counts it once.
    std::uint64_t LineFaults() override { return lineFaults_; }

    // Hands the port back as it was found: its line settings (once what was written has gone
    // out, which also sets DTR and RTS back) and its time-outs. A port that has hung up refuses
    // all of it, which is fine: there is nothing left to hand back.
    void Close() override {
        if (!IsOpen())
            return;
        if (saved_) {
            if (!hungUp_)
                ::FlushFileBuffers(h_);
            ::SetCommState(h_, &original_);
            ::SetCommTimeouts(h_, &originalTimeouts_);
            saved_ = false;
        }
        ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        hungUp_ = false;
        head_ = size_ = 0;
    }

private:
    bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }

    // Notes a failed call: a hang-up error marks the port hung up. Returns false.
    bool Failed(DWORD error) {
        if (IsHangUp(error))
            hungUp_ = true;
        return false;
    }

    // Starts an overlapped read of `ask` bytes into chunk_; readDone_ tells whether it has
    // completed already. False when the read could not be started.
    bool StartRead(DWORD ask) {
        readDone_ = ::ReadFile(h_, chunk_.data(), ask, nullptr, &read_) != FALSE;
        if (readDone_ || ::GetLastError() == ERROR_IO_PENDING)
            return true;
        return Failed(::GetLastError());
    }

    // Ends the read started last (cancelling it first when `cancel`) and queues what it brought:
    // a cancelled read keeps the bytes it had. `got` is their number. False when the read failed.
    bool FinishRead(bool cancel, DWORD& got) {
        got = 0;
        if (cancel && !readDone_)
            ::CancelIoEx(h_, &read_);
        const BOOL ok = ::GetOverlappedResult(h_, &read_, &got, TRUE);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        readDone_ = true;
        Push(chunk_.data(), got);
        if (ok)
            return true;
        // ERROR_OPERATION_ABORTED after our own cancel is that cancel; otherwise the device is
        // gone.
        if (error == ERROR_OPERATION_ABORTED && cancel)
            return true;
        return Failed(error);
    }

    // Moves what the driver holds into the queue, as far as there is room. False when the
    // driver could not be asked (a hang-up also marks the port).
    bool MoveIn() {
        while (!hungUp_ && size_ < queue_.size()) {
            DWORD errors = 0;
            COMSTAT status{};
            // Also clears a pending line error (framing, overrun, parity, break): the bytes are
            // taken as they came, and the block checksums find what a line error spoilt.
            if (!::ClearCommError(h_, &errors, &status))
                return Failed(::GetLastError());
            for (const DWORD fault : {CE_FRAME, CE_RXPARITY, CE_OVERRUN, CE_RXOVER}) {
                if ((errors & fault) != 0)
                    ++lineFaults_;
            }
            if (status.cbInQue == 0)
                return true;
            const auto ask = static_cast<DWORD>(
                std::min<std::size_t>({status.cbInQue, queue_.size() - size_, chunk_.size()}));
            if (!StartRead(ask))
                return false;
            bool cancel = false;
            if (!readDone_)
                cancel = ::WaitForSingleObject(read_.hEvent, kQueuedReadMs) != WAIT_OBJECT_0;
            DWORD got = 0;
            if (!FinishRead(cancel, got))
                return false;
            if (got < ask)
                return true;
        }
        return true;
    }

    void Push(const std::uint8_t* data, std::size_t n) {
        std::size_t tail = (head_ + size_) % queue_.size();
        for (std::size_t i = 0; i < n; ++i) {
            queue_[tail] = data[i];
            tail = (tail + 1) % queue_.size();
        }
        size_ += n;
    }

    HANDLE h_ = INVALID_HANDLE_VALUE;
    OVERLAPPED read_{};
    OVERLAPPED write_{};
    bool readDone_ = true;  // no read of ours is pending
    bool hungUp_ = false;
    bool saved_ = false;  // original_ and originalTimeouts_ hold what the port had at open
    DCB original_{};
    COMMTIMEOUTS originalTimeouts_{};
    std::atomic<std::uint64_t> wakeups_{0};
    std::uint64_t lineFaults_ = 0;     // line errors the driver reported since the port opened
    std::vector<std::uint8_t> chunk_;  // the target of each read
    std::vector<std::uint8_t> queue_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<Port> MakeWin32Port() {
    return std::make_unique<Win32Port>();
}

std::unique_ptr<PortFactory> MakeSystemPortFactory() {
    return std::make_unique<Win32PortFactory>();
}

std::unique_ptr<Port> Win32PortFactory::CreatePort() {
    return MakeWin32Port();
}

}  // namespace quorlan
