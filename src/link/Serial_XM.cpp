// Module "Serial_XM": the block protocol (numbered blocks with a CRC-16, one answer byte per
// block) and the region dump and flash built on it.
//
// Block frame: 02, number (16-bit LE), length n (16-bit LE), n payload bytes, CRC-16/XMODEM of
// the payload (16-bit LE, low byte first).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "SerialLink.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_XM";

// Sites of the checks this link adds to the block protocol and the region transfers.
constexpr int SITE_RECEIVE_WRITE = 296;  // a received payload could not be stored
constexpr int SITE_DUMP_CREATE = 435;    // the dump file could not be created
constexpr int SITE_DUMP_STORE = 458;     // the dump is incomplete or could not be kept
constexpr int SITE_FLASH_READ = 560;     // the flash file could not be read
// The code of a port whose status fails: the line has hung up (adapter unplugged, far end gone).
constexpr int ERROR_LINE_GONE = 19;

std::string Text(int id) {
    return LoadText(id, 255);
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t r = ::write(fd, data + done, count - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

std::uint16_t SerialLink::BlockSize16() {
    const auto size = static_cast<std::uint16_t>(Observer().BlockSize() & 0xFFFF);
    return size != 0 ? size : 1024;  // a block size of 65536 would read as 0: no block could go
}

void SerialLink::DiscardInput() {
    const std::int32_t code = ErrorCode.load();
    std::uint32_t queued = 0;
    while (PollQueue(queued) == 0 && queued > 0) {
        std::uint32_t got = 0;
        const auto n =
            std::min<std::uint32_t>(queued, static_cast<std::uint32_t>(dataBuffer_.size() - 1));
        if (RawRead(dataBuffer_.data(), n, &got) != 0 || got == 0)
            break;
    }
    ErrorCode = code;
}

// ---------------------------------------------------------------- sender

int SerialLink::WaitAck() {
    ErrorCode = 0;
    for (int tries = 0; tries < 4; ++tries) {
        if (const int r = ReadExact(dataBuffer_.data(), 1, 2000); r != 0) {
            Report(kModule, 98, false);
            if (StopRequested.load() || r == ERROR_LINE_GONE)
                break;
            continue;
        }
        if (dataBuffer_[0] == XM_ACK) {
            ErrorCode = 0;
            return 0;
        }
    }
    ErrorCode = 50;
    return 50;
}

int SerialLink::SendBlock(const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t blockNumber) {
    ErrorCode = 0;
    const std::uint16_t n =
        std::min<std::uint16_t>(static_cast<std::uint16_t>(length), BlockSize16());
    std::vector<std::uint8_t> frame(5 + n + 2);
    frame[0] = XM_STX;
    frame[1] = static_cast<std::uint8_t>(blockNumber);
    frame[2] = static_cast<std::uint8_t>(blockNumber >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    frame[4] = static_cast<std::uint8_t>(n >> 8);
    std::copy(data, data + n, frame.begin() + 5);
    const std::uint16_t crc = Crc16(data, n);
    frame[5 + n] = static_cast<std::uint8_t>(crc);
    frame[6 + n] = static_cast<std::uint8_t>(crc >> 8);

    int tries = 0;
    bool send = true;
    for (;;) {
        if (send)
            Write(frame.data(), static_cast<std::uint32_t>(frame.size()));
        send = false;
        if (tries >= 5) {
            WriteByte(XM_CAN);
            ErrorCode = 52;
            return 52;
        }
        if (const int r = ReadExact(dataBuffer_.data(), 1, 2000); r != 0) {
            Report(kModule, 180, false);
            // A line that has hung up answers no further wait: give up at once.
            tries = (StopRequested.load() || r == ERROR_LINE_GONE) ? 5 : tries + 1;
            continue;
        }
        const std::uint8_t answer = dataBuffer_[0];
        if (answer == XM_ACK) {
            ErrorCode = 0;
            return 0;
        }
        if (answer == XM_ABORT) {
            ErrorCode = 51;
            return Report(kModule, 173, false);
        }
        if (answer == XM_NAK || answer == XM_NAK_CRC || answer == XM_NAK_NOCRC) {
            send = true;  // the same frame again; NAKs do not count against the tries
            continue;
        }
        ++tries;  // an answer we do not know counts like a silent wait
    }
}

int SerialLink::SendBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet) {
    ErrorCode = 0;
    std::uint32_t block = 1;
    std::uint32_t sent = 0;
    const std::uint32_t chunk = BlockSize16();
    if (WaitAck() != 0)
        return Report(kModule, 199, false);
    const std::string start = Text(49), caption = Text(50), end = Text(51);
    Observer().OnProgressBegin(quiet ? nullptr : start.c_str(), caption.c_str(), length, 128,
                               COLOUR_BLACK);
    for (;;) {
        const std::uint32_t n = std::min(length - sent, chunk);
        if (n == 0)
            break;
        const int r = SendBlock(data + sent, n, block);
        ++block;
        if (r != 0)
            break;
        sent += n;
        Observer().OnProgressStep(sent, 128);
    }
    Observer().OnProgressEnd(quiet ? nullptr : end.c_str(), COLOUR_BLACK);
    return ErrorCode;
}

int SerialLink::UploadBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet) {
    ErrorCode = 0;
    if (SendCommand(CMD_UPLOAD, length) != 0)
        return Report(kModule, 352, false);
    if (SendBuffer(data, length, quiet) != 0)
        Report(kModule, 354, false);
    if (ReadResponse() != 0)
        return Report(kModule, 356, false);
    return 0;
}

// ---------------------------------------------------------------- receiver

int SerialLink::ReceiveToFile(int file, std::uint32_t expected) {
    ErrorCode = 0;
    lastReceived_ = 0;
    const std::string start = Text(53), caption = Text(54), end = Text(55);
    Observer().OnProgressBegin(start.c_str(), caption.c_str(), expected, 128, COLOUR_BLACK);
    std::uint32_t received = 0;
    int budget = 5;  // NAKs for the whole transfer, never refilled
    bool haveLast = false;
    std::uint16_t lastNumber = 0;
    std::uint8_t* buf = dataBuffer_.data();
    std::uint8_t field[2];
    const auto stopping = [this] {
        return WorkerState.load() == STATE_STOP || StopRequested.load();
    };

    WriteByte(XM_ACK);  // opens the transfer
    for (;;) {
        bool lead = false;
        for (int wait = 0; wait < 5 && !lead; ++wait) {
            // Wake when the lead, number and length are queued (or after the 1 ms step).
            const int r = ReadExact(buf, 1, 1000, 5);
            lead = r == 0;
            if (!lead && (StopRequested.load() || r == ERROR_LINE_GONE))
                break;
        }
        if (!lead) {
            ErrorCode = 54;
            Report(kModule, 281, false);
            break;
        }
        ErrorCode = 0;
        if (buf[0] == XM_STX) {
            bool whole = true;
            std::uint16_t number = 0, length = 0;
            if (ReadExact(field, 2, 1000) != 0) {
                Report(kModule, 287, false);
                whole = false;
            } else {
                number = Le16(field);
            }
            if (ReadExact(field, 2, 1000) != 0) {
                Report(kModule, 288, false);
                whole = false;
            } else {
                length = Le16(field);
            }
            // Take the payload when its checksum has arrived too: one wake for the block.
            if (length != 0 && ReadExact(buf, length, 1000, length + 2u) != 0) {
                Report(kModule, 289, false);
                whole = false;
            }
            if (ReadExact(field, 2, 1000) != 0 || !whole) {
                // Without every field of the block its checksum proves nothing: ask again.
                // What is left of the broken frame would otherwise be read as the next lead
                // byte (a stray 0x14 ends the transfer) or as the loader's result byte.
                DiscardInput();
                ErrorCode = 59;
            } else {
                const std::uint16_t sentCrc = Le16(field);
                const std::uint16_t crc = Crc16(buf, length);
                if (sentCrc != crc) {
                    Log(FormatText("0x%x (phone sent) != 0x%x (i receive)",
                                   {static_cast<unsigned>(sentCrc), static_cast<unsigned>(crc)}),
                        COLOUR_BLACK);
                    ErrorCode = 58;
                } else if (haveLast && number == lastNumber) {
                    // The phone missed our ACK and sent the block again: ACK it, keep it once.
                    ErrorCode = 0;
                } else if (!WriteAll(file, buf, length)) {
                    ErrorCode = 3;
                    Report(kModule, SITE_RECEIVE_WRITE, false);
                    break;
                } else {
                    received += length;
                    haveLast = true;
                    lastNumber = number;
                }
            }
        } else if (buf[0] == XM_ABORT) {
            ErrorCode = 55;
        }
        // Any other lead byte is answered like an accepted empty block.

        const int code = ErrorCode.load();
        if (code == 58 || code == 59) {
            Report(kModule, code == 58 ? 312 : 319, false);
            if (budget == 0)
                break;
            --budget;
            WriteByte(code == 58 ? XM_NAK_CRC : XM_NAK_NOCRC);
            ErrorCode = 0;
            continue;
        }
        if (code == 55) {
            Report(kModule, 326, false);
            ErrorCode = 0;
            break;
        }
        if (stopping()) {
            WriteByte(XM_CAN);
            break;
        }
        Observer().OnProgressStep(received, 128);
        WriteByte(XM_ACK);
        if (received >= expected)
            break;
    }
    // The transfer's own failure is the result, not that of a CAN the line no longer takes.
    const int result = ErrorCode.load();
    if (result != 0)
        WriteByte(XM_CAN);
    ErrorCode = result;
    lastReceived_ = received;
    Observer().OnProgressEnd(end.c_str(), COLOUR_BLACK);
    return ErrorCode;
}

// ---------------------------------------------------------------- regions

int SerialLink::DumpRegion(const std::string& fileName, std::uint32_t address, std::uint32_t size) {
    ErrorCode = 0;
    int window = 0;
    std::uint32_t offset = 0;
    if (int w = CheckWindow(address, size, window, offset); w != 0) {
        ErrorCode = w;
        return Report(kModule, w == 57 ? 423 : 428, false);
    }
    // The region goes into "<name>.part" and replaces <name> only when all of it arrived and
    // was stored: an earlier good dump is never lost to a failed one.
    const std::string part = fileName + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ErrorCode = 15;
        return Report(kModule, SITE_DUMP_CREATE, false);
    }
    if (SendCommand(CMD_READ, address, size) != 0) {
        ::close(fd);
        ::unlink(part.c_str());
        return Report(kModule, 431, false);
    }
    const std::time_t t0 = std::time(nullptr);
    const int receive = ReceiveToFile(fd, size);
    const std::uint32_t received = lastReceived_;
    if (receive != 0)
        Report(kModule, 443, false);
    const std::time_t t1 = std::time(nullptr);
    Log(FormatText(Text(48), {FormatElapsed(t1 - t0)}), COLOUR_GREY);
    const bool stored = ::close(fd) == 0;

    const int response = ReadResponse();
    if (response != 0) {
        Report(kModule, 456, false);
        return response;
    }
    // The caller reports a failed region at its own site.
    int code = receive;
    if (code == 0 && received != size)
        code = 54;  // cut short (stop, abort): not a dump
    if (code == 0 && (!stored || std::rename(part.c_str(), fileName.c_str()) != 0)) {
        ErrorCode = 15;
        return Report(kModule, SITE_DUMP_STORE, false);
    }
    ErrorCode = code;
    return code;
}

int SerialLink::FlashRegion(const std::string& fileName, std::uint32_t address) {
    ErrorCode = 0;
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t size = 0xFFFFFFFFull;  // a file that cannot be read is refused as too big
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    }
    int window = 0;
    std::uint32_t offset = 0;
    if (int w = CheckWindow(address, size, window, offset); w != 0) {
        if (fd >= 0)
            ::close(fd);
        ErrorCode = w;
        return Report(kModule, w == 57 ? 530 : 535, false);
    }
    const auto total = static_cast<std::uint32_t>(size);
    std::uint32_t block = 1;
    std::uint32_t sent = 0;
    const std::uint32_t chunk = BlockSize16();
    const std::time_t t0 = std::time(nullptr);
    if (SendCommand(CMD_WRITE, address, total) != 0) {
        ::close(fd);
        return Report(kModule, 542, false);
    }
    if (WaitAck() != 0) {
        ::close(fd);
        return Report(kModule, 544, false);
    }
    const std::string start = Text(56), caption = Text(57), end = Text(58);
    Observer().OnProgressBegin(start.c_str(), caption.c_str(), total, 128, COLOUR_BLACK);
    int failure = 0;
    for (;;) {
        std::uint32_t n = std::min(total - sent, chunk);
        if (n == 0)
            break;
        n = std::min(n, SectorRoom(offset, window));  // no block crosses a sector boundary
        ssize_t got = ::pread(fd, dataBuffer_.data(), n, static_cast<off_t>(sent));
        if (got != static_cast<ssize_t>(n)) {
            // The file changed under us: never send what was not read.
            WriteByte(XM_CAN);
            failure = ErrorCode = 22;
            Report(kModule, SITE_FLASH_READ, false);
            break;
        }
        const int r = SendBlock(dataBuffer_.data(), n, block);
        ++block;
        if (r != 0) {
            failure = ErrorCode = 52;
            break;
        }
        sent += n;
        offset += n;
        Observer().OnProgressStep(sent, 128);
    }
    Observer().OnProgressEnd(end.c_str(), COLOUR_BLACK);
    const std::time_t t1 = std::time(nullptr);
    Log(FormatText(Text(48), {FormatElapsed(t1 - t0)}), COLOUR_GREY);
    ::close(fd);

    if (ReadResponse() != 0)
        return Report(kModule, 591, true);
    // A region whose blocks did not all arrive is not flashed, whatever the loader answers.
    ErrorCode = failure;
    return failure;
}

}  // namespace quorlan
