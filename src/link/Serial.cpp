// Module "Serial": the port channel, the loader command frames and the text-line primitives.
// The boot and the loader upload live in SerialBoot.cpp under the same module name.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "SerialLink.h"
#include "app/TextIds.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial";

// What a USB serial adapter may still take, after the driver has reported the output drained,
// to put the last bytes on the line: its chip takes them from the last USB frame (1 ms) and
// sends them at the line's speed (counted apart). A few milliseconds cover it with room.
constexpr std::uint32_t kAdapterMarginMs = 5;

// A wait that ends when the limit has passed: the time one more millisecond than the limit
// takes from now, counted on a clock that has already run `elapsed` of it.
std::uint32_t RemainingMs(std::uint32_t limitMs, std::uint32_t elapsed) {
    const std::uint64_t left = std::uint64_t{limitMs} - elapsed + 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(left, UINT32_MAX));
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

SerialLink::SerialLink(std::unique_ptr<PortFactory> ports, LinkClock* clock)
    : factory_(ports ? std::move(ports) : MakeSystemPortFactory()),
      clock_(clock != nullptr ? clock : &RealLinkClock()),
      dataBuffer_(DATA_BUFFER_SIZE + 2, 0),
      blocks_(*this, dataBuffer_) {}

SerialLink::~SerialLink() {
    if (worker_.joinable()) {
        // Every wait of the worker gives up on a stop request; the loop then closes the port.
        workerState_.store(STATE_STOP);
        closePending_.store(true);
        stopRequested_.store(true);
        worker_.join();
    }
    if (portOpen_.load())
        Close();
}

void SerialLink::SetObserver(LinkObserver* observer) {
    observer_.store(observer);
}
void SerialLink::SetAlertSound(AlertSound* sound) {
    sound_.store(sound);
}

LinkObserver& SerialLink::Observer() {
    static QuietLinkObserver none;
    LinkObserver* o = observer_.load();
    return o != nullptr ? *o : none;
}

// ---------------------------------------------------------------- channel

LinkError SerialLink::Open(const LinkSettings& settings) {
    if (portOpen_.load())
        return Report(ERR_ALREADY_OPEN, kModule, 130);
    openErrno_ = 0;
    port_ = factory_->CreatePort();
    const int openError = !port_                    ? EIO
                          : settings.device.empty() ? ENOENT
                                                    : port_->Open(settings.device);
    if (openError != 0) {
        port_.reset();
        openErrno_ = openError;
        return Report(ERR_OPEN_PORT, kModule, 146);
    }
    portOpen_.store(true);
    settings_ = settings;
    blockSize_ = settings.blockSize;

    auto setupFailure = [this](LinkError code, int site) {
        Close();
        return Report(code, kModule, site);
    };
    if (settings.queueSize != 0 && !port_->SetQueueSizes(settings.queueSize, settings.queueSize))
        return setupFailure(ERR_SETUP_QUEUES, 162);
    if (!port_->DisableEvents())
        return setupFailure(ERR_EVENT_MASK, 171);
    if (!port_->ReadAttributes())
        return setupFailure(ERR_READ_ATTRIBUTES, 180);
    if (!port_->SetRawMode())
        return setupFailure(ERR_SET_RAW_MODE, 195);
    port_->AssertModemLines();   // a pseudo-terminal has no modem lines; that is fine
    port_->RequestLowLatency();  // nor serial settings: such a device is left as it is

    lastWriteBytes_ = 0;
    unsettled_ = false;
    workerState_ = STATE_BOOT;
    stopRequested_ = false;
    loaderActive_ = false;
    closePending_ = false;
    jobRunning_ = false;
    hangUpReported_ = false;
    hintsGiven_.clear();
    wake_.Clear();  // the flags just set concern no wait: the first one need not wake for them
    Log(LoadText(TEXT_PORT_OPENED), COLOUR_BLACK);
    SetSpeed(SPEED_BOOT, 8, 0, 0);
    return ERR_NONE;
}

LinkError SerialLink::Close() {
    LinkError result = ERR_NONE;
    if (loaderActive_.load()) {
        // The loader answers nothing; a failed send is not reported.
        result = SendCommand(CMD_EXIT);
        loaderActive_ = false;
    }
    if (portOpen_.load()) {
        SettleLine();  // the exit frame must reach the phone at its speed, not at the old one
        port_->Close();
        port_.reset();
        Log(LoadText(TEXT_PORT_CLOSED), COLOUR_BLACK);
        // Last: once the front end sees no port, it may open the next one at once.
        portOpen_.store(false);
    }
    return result;
}

LinkError SerialLink::SetSpeed(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                               std::uint8_t stopBits) {
    if (!portOpen_.load())
        return Report(ERR_NO_PORT, kModule, 475);
    std::uint32_t current = 0;
    if (!port_->GetSpeed(current))
        return Report(ERR_GET_LINE, kModule, 483);
    if (current != speed)
        Log(FormatText(LoadText(TEXT_PORT_SPEED), {speed}), COLOUR_GREY);
    SettleLine();
    if (!port_->SetLine(speed, byteSize, parity, stopBits))
        return Report(ERR_SET_LINE, kModule, 507);
    lineSpeed_ = speed;
    Observer().OnLineSpeed(speed);
    return ERR_NONE;
}

LinkError SerialLink::Write(const void* bytes, std::uint32_t count, std::uint32_t* written) {
    if (written != nullptr)
        *written = 0;
    if (!portOpen_.load())
        return Report(ERR_NO_PORT, kModule, 534);
    std::size_t done = 0;
    const bool ok = port_->Write(static_cast<const std::uint8_t*>(bytes), count, done);
    if (done != 0) {
        lastWriteBytes_ = static_cast<std::uint32_t>(done);
        unsettled_ = true;
    }
    if (written != nullptr)
        *written = static_cast<std::uint32_t>(done);
    // A failed write is not reported here: the caller knows what it was writing.
    return ok ? ERR_NONE : ERR_WRITE;
}

LinkError SerialLink::WriteText(const char* text, std::uint32_t* written) {
    return Write(text, static_cast<std::uint32_t>(std::strlen(text)), written);
}

LinkError SerialLink::WriteByte(std::uint8_t value) {
    return Write(&value, 1, nullptr);
}

LinkError SerialLink::RawRead(void* buffer, std::uint32_t count, std::uint32_t* got) {
    if (got != nullptr)
        *got = 0;
    if (!portOpen_.load())
        return Report(ERR_NO_PORT, kModule, 600);
    if (count == 0)
        return Report(ERR_READ_NULL, kModule, 605);
    std::size_t n = 0;
    if (!port_->Read(static_cast<std::uint8_t*>(buffer), count, n))
        return Report(ERR_READ, kModule, 612);
    if (n == 0)
        return Report(ERR_READ_NULL, kModule, 617);
    if (got != nullptr)
        *got = static_cast<std::uint32_t>(n);
    return ERR_NONE;
}

LinkError SerialLink::TimedRead(void* buffer, std::uint32_t count, std::uint32_t* got,
                                std::uint32_t limitMs) {
    return TimedReadWake(buffer, count, got, limitMs, count);
}

LinkError SerialLink::TimedReadWake(void* buffer, std::uint32_t count, std::uint32_t* got,
                                    std::uint32_t limitMs, std::uint32_t wakeAt) {
    if (got != nullptr)
        *got = 0;
    if (!portOpen_.load())
        return Report(ERR_NO_PORT, kModule, 642);
    const std::uint32_t start = TickMs();
    for (bool first = true;; first = false) {
        // The time-out is not reported here: the caller reports it at its own site.
        const auto elapsed = static_cast<std::uint32_t>(TickMs() - start);
        if (elapsed > limitMs)
            return ERR_TIMEOUT;
        // Bytes already queued (a frame's fields that came with its lead byte or its payload)
        // are read without asking the device again. When some of what is asked for is queued
        // (a frame's start), the rest is on its way: the wait takes it, and sees a hang-up too.
        // Right after our write, before anything has come, the device is not asked either:
        // the wait sees an answer that came meanwhile (one system call less a block).
        std::uint32_t queued = port_->Queued();
        if (queued < count && !(first && (queued != 0 || port_->AwaitingAnswer()))) {
            // A port that fails its status (hung up) cannot deliver: give up at once rather
            // than poll it until the limit, reporting on every pass.
            if (const LinkError e = PollQueue(queued); e != ERR_NONE)
                return e;
            // A hung-up line brings nothing more: what is queued now is all there will be.
            if (queued < count && port_->HungUp())
                return Report(ERR_LINE_STATUS, kModule, 766);
        }
        if (queued >= count) {
            std::uint32_t n = 0;
            if (RawRead(buffer, count, &n) != ERR_NONE || n != count)
                return ERR_READ;
            if (got != nullptr)
                *got = n;
            return ERR_NONE;
        }
        // Until the bytes are here or the limit has passed (the time one more than the limit
        // takes), unless a hang-up or a write of the flags ends the wait first.
        WaitInput(count, std::max(count, wakeAt), RemainingMs(limitMs, elapsed));
        if (stopRequested_.load()) {
            if (got != nullptr)
                *got = queued;
            return ERR_NONE;
        }
    }
}

void SerialLink::WaitInput(std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms) {
    const WakeEvent* wake = wake_.Valid() ? &wake_ : nullptr;
    // Without a wake event a stop could not end the wait: look at the flags every millisecond.
    clock_->WaitInput(*port_, needed, wanted, wake != nullptr ? ms : std::min<std::uint32_t>(ms, 1),
                      wake);
    // Before the caller reads the flags: a write that comes later wakes the next wait. A write
    // that concerns no one waiting here (a user's stop during a flash) thus costs one wake-up.
    wake_.Clear();
}

LinkError SerialLink::ReadExact(void* buffer, std::uint32_t count, std::uint32_t limitMs,
                                std::uint32_t wakeAt) {
    std::uint32_t got = 0;
    const LinkError r = TimedReadWake(buffer, count, &got, limitMs, wakeAt);
    if (r == ERR_NONE && got < count)
        return ERR_STOPPED;  // the wait was cut short by a stop request: nothing was read
    return r;
}

LinkError SerialLink::QueueStatus(std::uint32_t& queued) {
    return PollQueue(queued);
}

LinkError SerialLink::PollQueue(std::uint32_t& queued) {
    queued = 0;
    if (!portOpen_.load())
        return Report(ERR_NO_PORT, kModule, 754);
    if (!port_->Pending(queued))
        return Report(ERR_LINE_STATUS, kModule, 766);
    return ERR_NONE;
}

LinkError SerialLink::Report(LinkError code, const char* module, int site) {
    return ReportLine(code, module, site, false);
}

LinkError SerialLink::Report(const LoaderAnswer& answer, const char* module, int site) {
    return ReportLine(answer.code, module, site, false, answer.refused);
}

LinkError SerialLink::ReportAndStop(LinkError code, const char* module, int site) {
    return ReportLine(code, module, site, true);
}

LinkError SerialLink::ReportAndStop(const LoaderAnswer& answer, const char* module, int site) {
    return ReportLine(answer.code, module, site, true, answer.refused);
}

LinkError SerialLink::ReportLine(LinkError code, const char* module, int site, bool stop,
                                 bool refused) {
    if (stop) {
        stopRequested_ = true;
        closePending_ = true;
    }
    // A stop the user asked for is not a failure.
    if (code == ERR_STOPPED)
        return code;
    // A hung-up line is reported once, at the check that first sees it, with what it means;
    // every later failure of the connection is its consequence and would only bury it.
    if (LineGone()) {
        if (hangUpReported_)
            return ERR_LINE_STATUS;
        hangUpReported_ = true;
        code = ERR_LINE_STATUS;
    }
    Log(FormatText("%s (%s:%d)", {DescribeError(code), module, site}), COLOUR_RED);
    if (AlertSound* s = sound_.load())
        s->PlayAlert();
    if (code == ERR_LINE_STATUS && hangUpReported_) {
        Observer().OnLineLost();
        Hint(TEXT_HINT_HANG_UP);
    } else if (refused)
        Hint(TEXT_HINT_REFUSED);
    return code;
}

bool SerialLink::StopAsked() const {
    return workerState_.load() == STATE_STOP || stopRequested_.load();
}

bool SerialLink::LineGone() const {
    return portOpen_.load() && port_ && port_->HungUp();
}

void SerialLink::Hint(int textId) {
    if (std::find(hintsGiven_.begin(), hintsGiven_.end(), textId) != hintsGiven_.end())
        return;
    hintsGiven_.push_back(textId);
    Observer().OnHint(LoadText(textId).c_str());
}

std::uint32_t SerialLink::QuietMs() const {
    const std::uint32_t speed = lineSpeed_ != 0 ? lineSpeed_ : SPEED_LOADER;
    const std::uint32_t byteTimes = (16 * 10 * 1000 + speed - 1) / speed;  // 16 bytes of 10 bits
    return std::max<std::uint32_t>(byteTimes, 20);
}

std::uint32_t SerialLink::LineTimeMs(std::uint32_t bytes) const {
    const std::uint64_t speed = lineSpeed_ != 0 ? lineSpeed_ : SPEED_BOOT;
    return static_cast<std::uint32_t>((std::uint64_t{bytes} * 10 * 1000 + speed - 1) / speed);
}

// The driver's drain is not enough before the line's settings change: many USB serial drivers
// (ftdi_sio among them, and those of cheap phone cables) report the output drained while the
// adapter's chip still holds the last bytes, which then go out at the new speed (or, on close,
// at the settings the port is handed back with) and reach the phone as garbage. So after the
// drain the link waits the line time of the last write (a frame, or a byte such as 0x7E: the
// link always waits for the phone's answer before it writes more than a frame) and a margin for
// the adapter. Nothing written since the line last settled: nothing to wait for.
void SerialLink::SettleLine() {
    if (!unsettled_ || !portOpen_.load() || LineGone())
        return;
    unsettled_ = false;
    port_->DrainOutput();
    SleepMs(LineTimeMs(lastWriteBytes_) + kAdapterMarginMs);
}

std::uint16_t SerialLink::BlockSize16() const {
    const auto size = static_cast<std::uint16_t>(blockSize_.load() & 0xFFFF);
    return size != 0 ? size : 1024;  // a block size of 65536 would read as 0: no block could go
}

void SerialLink::DiscardInput() {
    std::uint32_t queued = 0;
    while (PollQueue(queued) == ERR_NONE && queued > 0) {
        std::uint32_t got = 0;
        const auto n =
            std::min<std::uint32_t>(queued, static_cast<std::uint32_t>(dataBuffer_.size() - 1));
        if (RawRead(dataBuffer_.data(), n, &got) != ERR_NONE || got == 0)
            break;
    }
}

void SerialLink::Log(const std::string& text, Colour colour) {
    Observer().OnLog(text.c_str(), colour);
}

// ---------------------------------------------------------------- frames

LinkError SerialLink::SendCommand(int code, std::uint32_t arg1, std::uint32_t arg2) {
    // Nothing is reported here: the caller reports a failure at its own site.
    if (!portOpen_.load())
        return ERR_NO_PORT;
    std::uint32_t length = 0;
    if (code == CMD_AT || code == CMD_AT_DOWNLOAD) {
        const char* at = code == CMD_AT ? "AT\r" : "AT**3\r";
        length = static_cast<std::uint32_t>(std::strlen(at));
        std::memcpy(frameBuffer_, at, length + 1);
    } else {
        std::uint8_t n = 1;
        auto put = [this](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                frameBuffer_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        // An argument of 0 is left out of the frame, not sent as zeros.
        if (arg1 != 0) {
            put(2, arg1);
            n += 4;
        }
        if (arg2 != 0) {
            put(arg1 != 0 ? 6 : 2, arg2);
            n += 4;
        }
        frameBuffer_[0] = n;
        frameBuffer_[1] = static_cast<std::uint8_t>(code);
        length = n + 1u;
    }
    return Write(frameBuffer_, length) == ERR_NONE ? ERR_NONE : ERR_SEND_COMMAND;
}

LoaderAnswer SerialLink::ReadResponse() {
    if (const LinkError e = ReadExact(dataBuffer_.data(), 1, 2000); e != ERR_NONE)
        return {Report(e, kModule, 450)};
    const std::uint8_t byte = dataBuffer_[0];
    if (byte == 0)
        return {};
    // The caller's report of the refusal is followed by a hint.
    Log(FormatText("Response [0x%x]", {static_cast<unsigned>(byte)}), COLOUR_GREY);
    return {LoaderResult(byte), true};
}

LoaderAnswer SerialLink::SendMode(std::uint32_t mode) {
    if (const LinkError e = SendCommand(CMD_MODE, mode); e != ERR_NONE)
        return {Report(e, kModule, 823)};
    return ReadResponse();
}

LinkError SerialLink::ReadUntil(char* buffer, std::uint32_t maxLength, std::uint8_t terminator,
                                std::uint32_t* count, std::uint32_t limitMs) {
    std::uint32_t n = 0;
    auto finish = [&](LinkError code) {
        buffer[n] = 0;
        if (count != nullptr)
            *count = n;
        return code;
    };
    const std::uint32_t start = TickMs();
    for (;;) {
        // The limit covers the whole line, not each byte.
        const auto elapsed = static_cast<std::uint32_t>(TickMs() - start);
        if (elapsed > limitMs)
            return finish(Report(ERR_TIMEOUT, kModule, 358));
        std::uint32_t queued = 0;
        if (const LinkError e = PollQueue(queued); e != ERR_NONE)
            return finish(e);  // reported; the port is gone
        if (queued == 0) {
            WaitInput(1, 1, RemainingMs(limitMs, elapsed));
            if (stopRequested_.load())
                return finish(ERR_NONE);
            continue;
        }
        if (ReadExact(buffer + n, 1, 2000) != ERR_NONE)
            return finish(Report(ERR_READ, kModule, 368));
        const bool end = static_cast<std::uint8_t>(buffer[n]) == terminator;
        ++n;
        if (end)
            return finish(ERR_NONE);
        if (n > maxLength)
            return finish(Report(ERR_LINE_TOO_LONG, kModule, 384));
        if (stopRequested_.load())
            return finish(ERR_NONE);
    }
}

LinkError SerialLink::WaitForToken(int code, std::uint8_t terminator) {
    const std::string_view expected = code == CMD_AT ? "OK" : "Download Initiated";
    // The buffer holds DATA_BUFFER_SIZE + 2 bytes: a line of the full length, its terminator and
    // the closing zero all fit.
    constexpr std::uint32_t kMaxLine = DATA_BUFFER_SIZE - 1;
    char* line = reinterpret_cast<char*>(dataBuffer_.data());
    for (;;) {
        std::uint32_t n = 0;
        const LinkError r = ReadUntil(line, kMaxLine, terminator, &n, 2000);
        if (r == ERR_TIMEOUT)
            return Report(ERR_TIMEOUT, kModule, 428);
        // An over-long line has been reported and is compared like any other; a port that
        // failed will not recover by reading on.
        if (r != ERR_NONE && r != ERR_LINE_TOO_LONG)
            return r;
        std::string_view text(line, n);
        text = text.substr(0, text.find('\0'));
        while (!text.empty() && IsSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && IsSpace(text.back()))
            text.remove_suffix(1);
        if (text == expected)
            return ERR_NONE;
        SleepMs(1);
        if (stopRequested_.load())
            return ERR_STOPPED;  // given up on a stop request: no token arrived
    }
}

}  // namespace quorlan
