#pragma once
// The serial port as the link sees it. Each set-up step of opening a port is a call of its own,
// so a test port can make any one of them fail and the link's report for that step can be shown.
//
// Reads never block: the port keeps its own input queue, and Pending() first moves whatever the
// device holds into it. A hang-up of the device (adapter unplugged, far end closed) is a failure
// of Pending, Read and Write, never an endless stream of empty reads.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace quorlan {

class WakeEvent;

class Port {
public:
    virtual ~Port() = default;

    // Opens the device exclusively. Returns 0 or an errno value; another holder of the device
    // (even when we run as root) makes this fail.
    virtual int Open(const std::string& path) = 0;
    // The open steps that follow, up to RequestLowLatency, succeed by default: a port with
    // nothing to do in one of them need not override it.
    //
    // Sizes the input queue (at least MIN_INPUT_QUEUE bytes). The output size is handed to the
    // driver where the system takes one (SetupComm); termios has no such call.
    virtual bool SetQueueSizes(std::uint32_t /*inQueue*/, std::uint32_t /*outQueue*/) {
        return true;
    }
    // No event notification is used: the descriptor is made non-blocking and close-on-exec (on
    // Windows the event mask is cleared).
    virtual bool DisableEvents() { return true; }
    // Reads the line attributes that SetRawMode then changes.
    virtual bool ReadAttributes() { return true; }
    // Raw 8N1 at 38400, no flow control, reads that return at once with what is queued.
    virtual bool SetRawMode() { return true; }
    // DTR and RTS on. Devices without modem lines (a pseudo-terminal) refuse; callers ignore it.
    virtual bool AssertModemLines() { return true; }
    // Asks the driver to hand received bytes over at once instead of collecting them (a
    // USB-serial adapter's latency timer, a UART's receive batching). A device that refuses is
    // left as it is; callers ignore the result.
    virtual bool RequestLowLatency() { return false; }

    // The line speed now set, in bit/s (0 when the device reports a speed we do not know).
    virtual bool GetSpeed(std::uint32_t& speed) = 0;
    // byteSize 5..8, parity 0 none / 1 odd / 2 even, stopBits 0 one / 2 two. Applied after the
    // output has drained. Fails, and leaves the line as it was, when the device does not hold
    // the speed (a 16550 asked for more than its clock makes takes the setting and keeps its old
    // rate).
    virtual bool SetLine(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                         std::uint8_t stopBits) = 0;

    // Hands every byte to the driver, waiting while it is full.
    virtual bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) = 0;
    // Waits until the driver reports every byte written as sent. Many USB serial drivers report
    // that while the adapter's chip still holds the last bytes: the link waits their line time
    // after it before it changes the line's settings.
    virtual bool DrainOutput() { return true; }
    // Drains the device into the input queue; `count` is the queue's size afterwards.
    virtual bool Pending(std::uint32_t& count) = 0;
    // How many bytes the input queue holds now, without asking the device (0 for a port that
    // keeps no queue of its own: its callers then ask Pending).
    virtual std::uint32_t Queued() const { return 0; }
    // Nothing has come from the device since the last write, and the queue is empty: a read or
    // a status call before the wait for the answer would only find nothing (the wait itself
    // sees what has come meanwhile). False where the port does not know.
    virtual bool AwaitingAnswer() const { return false; }
    // Takes up to `count` bytes from the input queue (draining the device first). Fails only when
    // the queue is empty and the device has hung up.
    virtual bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) = 0;
    // Waits at most `ms` milliseconds for input and returns as soon as `wanted` bytes are queued,
    // the device hangs up, or `wake` (nullptr: none) is signalled (it is not cleared); the caller
    // then asks Pending as usual. `needed` (at most `wanted`) is what the caller cannot go on
    // without: once that much is queued, the wait goes on for the rest of `wanted` only while
    // the line can still be bringing it. A port that cannot wait on its device sleeps one step
    // of at most 1 ms, which is correct, only slower.
    virtual void WaitInput(std::uint32_t /*needed*/, std::uint32_t /*wanted*/, std::uint32_t ms,
                           const WakeEvent* /*wake*/) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 1)));
    }
    // Waits at most `ms` milliseconds for a byte to be queued, a hang-up, or `wake` (nullptr:
    // none) to be signalled, whichever comes first. It does not clear `wake`. A port that cannot
    // wait on its device waits one 1 ms step of WaitInput instead.
    virtual void WaitIdle(const WakeEvent* wake, std::uint32_t /*ms*/) { WaitInput(1, 1, 1, wake); }
    // How many times the waits above have returned from poll or from a sleep: what waiting has
    // cost, for tests and benchmarks.
    virtual std::uint64_t WaitWakeups() const { return 0; }
    // The device has hung up (adapter unplugged, far end closed): nothing more will arrive, and
    // what the queue still holds is all there is.
    virtual bool HungUp() const { return false; }
    // Bytes the device's driver found damaged or lost on the line itself since the port opened:
    // framing, parity and overrun errors. 0 where the system counts none (a pseudo-terminal).
    // Only its growth over a transfer means something.
    virtual std::uint64_t LineFaults() { return 0; }

    virtual void Close() = 0;
};

// Hands every call to an inner port: a port that watches or changes a few calls (a trace, an
// injected fault) derives from it and overrides only those.
class ForwardingPort : public Port {
public:
    explicit ForwardingPort(std::unique_ptr<Port> inner) : inner_(std::move(inner)) {}

    int Open(const std::string& path) override { return inner_->Open(path); }
    bool SetQueueSizes(std::uint32_t inQueue, std::uint32_t outQueue) override {
        return inner_->SetQueueSizes(inQueue, outQueue);
    }
    bool DisableEvents() override { return inner_->DisableEvents(); }
    bool ReadAttributes() override { return inner_->ReadAttributes(); }
    bool SetRawMode() override { return inner_->SetRawMode(); }
    bool AssertModemLines() override { return inner_->AssertModemLines(); }
    bool RequestLowLatency() override { return inner_->RequestLowLatency(); }
    bool GetSpeed(std::uint32_t& speed) override { return inner_->GetSpeed(speed); }
    bool SetLine(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                 std::uint8_t stopBits) override {
        return inner_->SetLine(speed, byteSize, parity, stopBits);
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        return inner_->Write(data, count, written);
    }
    bool DrainOutput() override { return inner_->DrainOutput(); }
    bool Pending(std::uint32_t& count) override { return inner_->Pending(count); }
    std::uint32_t Queued() const override { return inner_->Queued(); }
    bool AwaitingAnswer() const override { return inner_->AwaitingAnswer(); }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        return inner_->Read(buffer, count, got);
    }
    void WaitInput(std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms,
                   const WakeEvent* wake) override {
        inner_->WaitInput(needed, wanted, ms, wake);
    }
    void WaitIdle(const WakeEvent* wake, std::uint32_t ms) override { inner_->WaitIdle(wake, ms); }
    std::uint64_t WaitWakeups() const override { return inner_->WaitWakeups(); }
    bool HungUp() const override { return inner_->HungUp(); }
    std::uint64_t LineFaults() override { return inner_->LineFaults(); }
    void Close() override { inner_->Close(); }

private:
    std::unique_ptr<Port> inner_;
};

class PortFactory {
public:
    virtual ~PortFactory() = default;
    virtual std::unique_ptr<Port> CreatePort() = 0;
};

// The serial ports of the system the program runs on: PosixPortFactory on Linux, the Win32 port
// on Windows (each defined beside its port, in posix/ or win32/).
std::unique_ptr<PortFactory> MakeSystemPortFactory();

// termios serial ports and pseudo-terminals.
class PosixPortFactory final : public PortFactory {
public:
    std::unique_ptr<Port> CreatePort() override;
};

std::unique_ptr<Port> MakePosixPort();

}  // namespace quorlan
