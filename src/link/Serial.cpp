// Module "Serial": the port channel, the loader command frames and the text-line primitives.
// The boot and the loader upload live in SerialBoot.cpp under the same module name.
#include <algorithm>
#include <cstring>

#include "SerialLink.h"
#include "app/Settings.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial";

std::string Text(int id) {
    return LoadText(id, 255);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

SerialLink::SerialLink(std::unique_ptr<PortFactory> ports, LinkClock* clock)
    : factory_(ports ? std::move(ports) : std::make_unique<PosixPortFactory>()),
      clock_(clock != nullptr ? clock : &RealLinkClock()),
      dataBuffer_(DATA_BUFFER_SIZE + 2, 0) {
    for (auto& f : regionFiles_)
        f.reserve(64);
}

SerialLink::~SerialLink() {
    if (worker_.joinable()) {
        // Every wait of the worker gives up on StopRequested; the loop then closes the port.
        WorkerState.store(STATE_STOP);
        ClosePending.store(true);
        StopRequested.store(true);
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

void SerialLink::SetRegionFiles(const std::string& f1, const std::string& f2,
                                const std::string& f3) {
    std::lock_guard<std::mutex> lock(filesMutex_);
    const std::string* in[3] = {&f1, &f2, &f3};
    for (int i = 0; i < 3; ++i) {
        // The names are zero-terminated buffers of 20480 characters: a longer name is cut, and
        // nothing after an embedded zero counts.
        std::string name = in[i]->substr(0, std::min(in[i]->find('\0'), FILE_NAME_CAPACITY - 1));
        regionFiles_[i] = std::move(name);
    }
}

std::string SerialLink::RegionFile(int region) const {
    if (region < 0 || region > 2)
        return {};
    std::lock_guard<std::mutex> lock(filesMutex_);
    return regionFiles_[region];
}

// ---------------------------------------------------------------- channel

int SerialLink::Open(const std::string& portName, std::uint32_t inQueue, std::uint32_t outQueue) {
    if (portOpen_.load()) {
        ErrorCode = 10;
        return Report(kModule, 130, false);
    }
    std::string path = ResolvePortName(portName, SettingsFileName());
    port_ = factory_->CreatePort();
    if (!port_ || port_->Open(path) != 0) {
        port_.reset();
        ErrorCode = 11;
        return Report(kModule, 146, false);
    }
    portOpen_.store(true);

    auto setupFailure = [this](int code, int site) {
        Close();
        ErrorCode = code;
        return Report(kModule, site, false);
    };
    if ((inQueue != 0 || outQueue != 0) && !port_->SetQueueSizes(inQueue, outQueue)) {
        return setupFailure(6, 162);
    }
    if (!port_->DisableEvents())
        return setupFailure(5, 171);
    if (!port_->ReadAttributes())
        return setupFailure(7, 180);
    if (!port_->SetRawMode())
        return setupFailure(8, 195);
    port_->AssertModemLines();   // a pseudo-terminal has no modem lines; that is fine
    port_->RequestLowLatency();  // nor serial settings: such a device is left as it is

    WorkerState = STATE_BOOT;
    StopRequested = false;
    LoaderActive = false;
    ClosePending = false;
    Log(Text(34), COLOUR_BLACK);
    SetSpeed(SPEED_BOOT, 8, 0, 0);
    ErrorCode = 0;
    return 0;
}

int SerialLink::Close() {
    ErrorCode = 0;
    if (LoaderActive.load()) {
        SendCommand(CMD_EXIT);  // the loader answers nothing; a failed send is not reported
        LoaderActive = false;
    }
    if (portOpen_.load()) {
        port_->Close();
        port_.reset();
        Log(Text(38), COLOUR_BLACK);
        // Last: once the front end sees no port, it may open the next one at once.
        portOpen_.store(false);
    }
    return ErrorCode;
}

int SerialLink::SetSpeed(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                         std::uint8_t stopBits) {
    ErrorCode = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        return Report(kModule, 475, false);
    }
    std::uint32_t current = 0;
    if (!port_->GetSpeed(current)) {
        ErrorCode = 17;
        return Report(kModule, 483, false);
    }
    if (current != speed)
        Log(FormatText(Text(35), {speed}), COLOUR_GREY);
    if (!port_->SetLine(speed, byteSize, parity, stopBits)) {
        ErrorCode = 18;
        return Report(kModule, 507, false);
    }
    return 0;
}

int SerialLink::Write(const void* bytes, std::uint32_t count, std::uint32_t* written) {
    if (written != nullptr)
        *written = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        return Report(kModule, 534, false);
    }
    std::size_t done = 0;
    bool ok = port_->Write(static_cast<const std::uint8_t*>(bytes), count, done);
    if (written != nullptr)
        *written = static_cast<std::uint32_t>(done);
    if (!ok) {
        ErrorCode = 3;
        return 3;
    }
    return ErrorCode;
}

int SerialLink::WriteText(const char* text, std::uint32_t* written) {
    return Write(text, static_cast<std::uint32_t>(std::strlen(text)), written);
}

int SerialLink::WriteByte(std::uint8_t value) {
    return Write(&value, 1, nullptr);
}

int SerialLink::RawRead(void* buffer, std::uint32_t count, std::uint32_t* got) {
    ErrorCode = 0;
    if (got != nullptr)
        *got = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        return Report(kModule, 600, false);
    }
    if (count == 0) {
        ErrorCode = 23;
        return Report(kModule, 605, false);
    }
    std::size_t n = 0;
    if (!port_->Read(static_cast<std::uint8_t*>(buffer), count, n)) {
        ErrorCode = 4;
        return Report(kModule, 612, false);
    }
    if (n == 0) {
        ErrorCode = 23;
        return Report(kModule, 617, false);
    }
    if (got != nullptr)
        *got = static_cast<std::uint32_t>(n);
    return 0;
}

int SerialLink::TimedRead(void* buffer, std::uint32_t count, std::uint32_t* got,
                          std::uint32_t limitMs) {
    return TimedReadWake(buffer, count, got, limitMs, count);
}

int SerialLink::TimedReadWake(void* buffer, std::uint32_t count, std::uint32_t* got,
                              std::uint32_t limitMs, std::uint32_t wakeAt) {
    ErrorCode = 0;
    if (got != nullptr)
        *got = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        return Report(kModule, 642, false);
    }
    const std::uint32_t start = TickMs();
    for (;;) {
        if (static_cast<std::uint32_t>(TickMs() - start) > limitMs) {
            ErrorCode = 2;
            return 2;
        }
        std::uint32_t queued = 0;
        // A port that fails its status (hung up) cannot deliver: give up at once rather than
        // poll it until the limit, reporting on every pass.
        if (PollQueue(queued) != 0)
            return ErrorCode;
        if (queued >= count) {
            std::uint32_t n = 0;
            if (RawRead(buffer, count, &n) != 0 || n != count) {
                ErrorCode = 4;
                return 4;
            }
            if (got != nullptr)
                *got = n;
            return 0;
        }
        WaitInput(std::max(count, wakeAt));
        if (StopRequested.load()) {
            if (got != nullptr)
                *got = queued;
            return ErrorCode;
        }
    }
}

int SerialLink::ReadExact(void* buffer, std::uint32_t count, std::uint32_t limitMs,
                          std::uint32_t wakeAt) {
    std::uint32_t got = 0;
    int r = TimedReadWake(buffer, count, &got, limitMs, wakeAt);
    if (r == 0 && got < count) {
        ErrorCode = 2;  // the wait was cut short by a stop request: nothing was read
        return 2;
    }
    return r;
}

int SerialLink::QueueStatus(std::uint32_t& queued) {
    const int r = PollQueue(queued);
    return r != 0 ? r : ErrorCode.load();
}

int SerialLink::PollQueue(std::uint32_t& queued) {
    queued = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        return Report(kModule, 754, false);
    }
    if (!port_->Pending(queued)) {
        ErrorCode = 19;
        return Report(kModule, 766, false);
    }
    return 0;
}

std::string SerialLink::DescribeError(int code) const {
    const char* text = "Error (%d)";
    switch (code) {
        case 2:
            text = "Timeout (%d)";
            break;
        case 3:
            text = "Write (%d)";
            break;
        case 4:
            text = "Read (%d)";
            break;
        case 6:
            text = "Setup comm port (%d)";
            break;
        case 10:
            text = "Port already open (%d)";
            break;
        case 11:
            text = "Can't open port (%d)";
            break;
        case 15:
            text = "Can't open file (%d)";
            break;
        case 23:
            text = "Read NULL (%d)";
            break;
        case 24:
            text = "Write NULL (%d)";
            break;
        case 56:
        case 57:
            text = "File is too big or Address wrong (%d)";
            break;
        case 58:
            text = "XM CRC Error (%d)";
            break;
        case 254:
            text = "Command not implemented (%d)";
            break;
        default:
            break;
    }
    return FormatText(text, {code});
}

int SerialLink::Report(const char* module, int site, bool stop) {
    const int code = ErrorCode.load();
    if (stop) {
        StopRequested = true;
        ClosePending = true;
    }
    Log(FormatText("%s (%s:%d)", {DescribeError(code), module, site}), COLOUR_RED);
    if (AlertSound* s = sound_.load())
        s->PlayAlert();
    return code;
}

void SerialLink::Log(const std::string& text, Colour colour) {
    Observer().OnLog(text.c_str(), colour);
}

// ---------------------------------------------------------------- frames

int SerialLink::SendCommand(int code, std::uint32_t arg1, std::uint32_t arg2) {
    ErrorCode = 0;
    if (!portOpen_.load()) {
        ErrorCode = 12;
        return 12;
    }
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
    if (Write(frameBuffer_, length) != 0)
        ErrorCode = 20;
    return ErrorCode;
}

int SerialLink::ReadResponse() {
    if (ReadExact(dataBuffer_.data(), 1, 2000) != 0)
        return Report(kModule, 450, false);
    const std::uint8_t byte = dataBuffer_[0];
    if (byte != 0)
        Log(FormatText("Response [0x%x]", {static_cast<unsigned>(byte)}), COLOUR_GREY);
    ErrorCode = byte;
    return byte;
}

int SerialLink::SendMode(std::uint32_t mode) {
    if (SendCommand(CMD_MODE, mode) != 0)
        return Report(kModule, 823, false);
    return ReadResponse();
}

int SerialLink::ReadUntil(char* buffer, std::uint32_t maxLength, std::uint8_t terminator,
                          std::uint32_t* count, std::uint32_t limitMs) {
    ErrorCode = 0;
    std::uint32_t n = 0;
    auto finish = [&](int code) {
        buffer[n] = 0;
        if (count != nullptr)
            *count = n;
        return code;
    };
    const std::uint32_t start = TickMs();
    for (;;) {
        if (static_cast<std::uint32_t>(TickMs() - start) > limitMs) {
            ErrorCode = 2;
            return finish(Report(kModule, 358, false));
        }
        std::uint32_t queued = 0;
        if (PollQueue(queued) != 0)
            return finish(ErrorCode);  // reported; the port is gone
        if (queued == 0) {
            WaitInput(1);
            if (StopRequested.load())
                return finish(ErrorCode);
            continue;
        }
        if (ReadExact(buffer + n, 1, 2000) != 0) {
            ErrorCode = 4;
            return finish(Report(kModule, 368, false));
        }
        const bool end = static_cast<std::uint8_t>(buffer[n]) == terminator;
        ++n;
        if (end)
            return finish(ErrorCode);
        if (n > maxLength) {
            ErrorCode = 16;
            return finish(Report(kModule, 384, false));
        }
        if (StopRequested.load())
            return finish(ErrorCode);
    }
}

int SerialLink::WaitForToken(int code, std::uint8_t terminator) {
    const std::string_view expected = code == CMD_AT ? "OK" : "Download Initiated";
    // The buffer holds DATA_BUFFER_SIZE + 2 bytes: a line of the full length, its terminator and
    // the closing zero all fit.
    constexpr std::uint32_t kMaxLine = DATA_BUFFER_SIZE - 1;
    char* line = reinterpret_cast<char*>(dataBuffer_.data());
    for (;;) {
        std::uint32_t n = 0;
        int r = ReadUntil(line, kMaxLine, terminator, &n, 2000);
        if (r == 2) {
            ErrorCode = 2;
            return Report(kModule, 428, false);
        }
        // An over-long line (16) has been reported and is compared like any other; a port that
        // failed (4, 12, 19) will not recover by reading on.
        if (r != 0 && r != 16)
            return r;
        std::string_view text(line, n);
        text = text.substr(0, text.find('\0'));
        while (!text.empty() && IsSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && IsSpace(text.back()))
            text.remove_suffix(1);
        if (text == expected) {
            ErrorCode = 0;
            return 0;
        }
        SleepMs(1);
        if (StopRequested.load()) {
            ErrorCode = 2;  // given up on a stop request: no token arrived
            return 2;
        }
    }
}

}  // namespace quorlan
