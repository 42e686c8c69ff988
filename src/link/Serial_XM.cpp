// Module "Serial_XM": the block protocol (numbered blocks with a CRC-16, one answer byte per
// block). The region dump and flash built on it are in SerialRegions.cpp.
//
// Block frame: 02, number (16-bit LE), length n (16-bit LE), n payload bytes, CRC-16/XMODEM of
// the payload (16-bit LE, low byte first).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "SerialLink.h"
#include "app/TextIds.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_XM";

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

// ---------------------------------------------------------------- sender

LinkError SerialLink::WaitAck() {
    for (int tries = 0; tries < 4; ++tries) {
        if (const LinkError e = ReadExact(dataBuffer_.data(), 1, 2000); e != ERR_NONE) {
            Report(e, kModule, 98);
            if (stopRequested_.load() || e == ERR_LINE_STATUS)
                break;
            continue;
        }
        if (dataBuffer_[0] == XM_ACK)
            return ERR_NONE;
        // Any other byte counts as a try, silently.
    }
    return ERR_NO_ACK;
}

LinkError SerialLink::SendBlock(const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t blockNumber) {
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
            return ERR_BLOCK_FAILED;
        }
        if (const LinkError e = ReadExact(dataBuffer_.data(), 1, 2000); e != ERR_NONE) {
            Report(e, kModule, 180);
            // A line that has hung up answers no further wait: give up at once.
            tries = (stopRequested_.load() || e == ERR_LINE_STATUS) ? 5 : tries + 1;
            continue;
        }
        const std::uint8_t answer = dataBuffer_[0];
        if (answer == XM_ACK)
            return ERR_NONE;
        if (answer == XM_ABORT)
            return Report(ERR_SEND_ABORTED, kModule, 173);
        if (answer == XM_NAK || answer == XM_NAK_CRC || answer == XM_NAK_NOCRC) {
            send = true;  // the same frame again; NAKs do not count against the tries
            continue;
        }
        ++tries;  // an answer we do not know counts like a silent wait
    }
}

LinkError SerialLink::SendBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet) {
    std::uint32_t block = 1;
    std::uint32_t sent = 0;
    const std::uint32_t chunk = BlockSize16();
    if (const LinkError e = WaitAck(); e != ERR_NONE)
        return Report(e, kModule, 199);
    const std::string start = LoadText(TEXT_SEND_STARTED), caption = LoadText(TEXT_SENDING_BLOCKS),
                      end = LoadText(TEXT_SEND_FINISHED);
    Observer().OnProgressBegin(quiet ? nullptr : start.c_str(), caption.c_str(), length, 128,
                               COLOUR_BLACK);
    LinkError result = ERR_NONE;
    for (;;) {
        const std::uint32_t n = std::min(length - sent, chunk);
        if (n == 0)
            break;
        result = SendBlock(data + sent, n, block);
        ++block;
        if (result != ERR_NONE)
            break;
        sent += n;
        Observer().OnProgressStep(sent, 128);
    }
    Observer().OnProgressEnd(quiet ? nullptr : end.c_str(), COLOUR_BLACK);
    return result;
}

LinkError SerialLink::UploadBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet) {
    if (const LinkError e = SendCommand(CMD_UPLOAD, length); e != ERR_NONE)
        return Report(e, kModule, 352);
    const LinkError sent = SendBuffer(data, length, quiet);
    if (sent != ERR_NONE)
        Report(sent, kModule, 354);
    // The result is read in any case, so both sides stay in step. A buffer that did not arrive
    // whole fails the upload even when the loader answers 0: it would run without it.
    const LinkError result = sent == ERR_BLOCK_FAILED ? ReadResultAfterCancel() : ReadResponse();
    if (result != ERR_NONE)
        return Report(result, kModule, 356);
    return sent;
}

// ---------------------------------------------------------------- receiver

LinkError SerialLink::ReceiveToFile(int file, std::uint32_t expected) {
    return ReceiveBlocks(
        [file](const std::uint8_t* bytes, std::size_t count) {
            return WriteAll(file, bytes, count) ? ERR_NONE : ERR_WRITE;
        },
        expected);
}

LinkError SerialLink::ReceiveBlocks(const BlockSink& sink, std::uint32_t expected, bool quiet) {
    lastReceived_ = 0;
    lastReceiveEnd_ = ReceiveEnd::Complete;
    haveLastBlock_ = false;
    const std::string start = LoadText(TEXT_RECEIVE_STARTED), caption = LoadText(TEXT_RECEIVING),
                      end = LoadText(TEXT_RECEIVE_FINISHED);
    if (!quiet)
        Observer().OnProgressBegin(start.c_str(), caption.c_str(), expected, 128, COLOUR_BLACK);
    std::uint32_t received = 0;
    int budget = 5;  // NAKs for the whole transfer, never refilled
    std::uint8_t* buf = dataBuffer_.data();
    std::uint8_t field[2];
    LinkError result = ERR_NONE;
    bool cancel = false;
    // Bytes that are no block's lead byte, between blocks: noise, or the rest of a frame whose
    // lead was lost. They are dropped, never answered; a frame's worth of them and no block is
    // the same as nothing arriving.
    std::uint32_t stray = 0;
    const std::uint32_t strayLimit = 65535u + 7u;

    WriteByte(XM_ACK);  // opens the transfer
    for (;;) {
        bool lead = false;
        for (int wait = 0; wait < 5 && !lead; ++wait) {
            // Wake when the lead, number and length are queued (or after the 1 ms step).
            const LinkError e = ReadExact(buf, 1, 1000, 5);
            lead = e == ERR_NONE;
            if (!lead && (StopAsked() || e == ERR_LINE_STATUS))
                break;
        }
        if (!lead) {
            if (StopAsked() && !LineGone()) {
                // Asked to stop while the phone was silent: cancel here.
                lastReceiveEnd_ = ReceiveEnd::Stopped;
                WriteByte(XM_CAN);
                break;
            }
            result = Report(ERR_NOTHING_ARRIVED, kModule, 281);
            cancel = true;
            break;
        }
        if (buf[0] != XM_STX && buf[0] != XM_ABORT) {
            if (++stray > strayLimit) {
                result = Report(ERR_NOTHING_ARRIVED, kModule, 281);
                cancel = true;
                break;
            }
            continue;
        }
        stray = 0;
        LinkError block = ERR_NONE;
        if (buf[0] == XM_STX) {
            bool whole = true;
            std::uint16_t number = 0, length = 0;
            if (const LinkError e = ReadExact(field, 2, 1000); e != ERR_NONE) {
                Report(e, kModule, 287);
                whole = false;
            } else {
                number = Le16(field);
            }
            if (const LinkError e = ReadExact(field, 2, 1000); e != ERR_NONE) {
                Report(e, kModule, 288);
                whole = false;
            } else {
                length = Le16(field);
            }
            // Take the payload when its checksum has arrived too: one wake for the block.
            if (length != 0) {
                if (const LinkError e = ReadExact(buf, length, 1000, length + 2u); e != ERR_NONE) {
                    Report(e, kModule, 289);
                    whole = false;
                }
            }
            if (ReadExact(field, 2, 1000) != ERR_NONE || !whole) {
                // Without every field of the block its checksum proves nothing: ask again.
                // What is left of the broken frame would otherwise be read as the next lead
                // byte (a stray 0x14 ends the transfer) or as the loader's result byte.
                DiscardInput();
                block = ERR_NO_CRC;
            } else {
                const std::uint16_t sentCrc = Le16(field);
                const std::uint16_t crc = Crc16(buf, length);
                if (sentCrc != crc) {
                    Log(FormatText("0x%x (phone sent) != 0x%x (i receive)",
                                   {static_cast<unsigned>(sentCrc), static_cast<unsigned>(crc)}),
                        COLOUR_BLACK);
                    block = ERR_CRC;
                } else if (haveLastBlock_ && number == lastBlockNumber_) {
                    // The phone missed our ACK and sent the block again: ACK it, keep it once.
                } else if (const LinkError taken = sink(buf, length); taken != ERR_NONE) {
                    // A block that cannot be stored is not acknowledged as if it were.
                    result = taken == ERR_WRITE ? Report(ERR_WRITE, kModule, 296) : taken;
                    cancel = true;
                    break;
                } else {
                    received += length;
                    haveLastBlock_ = true;
                    lastBlockNumber_ = number;
                }
            }
        } else {
            block = ERR_SENDER_ENDED;
        }

        if (LineGone()) {
            // The frame was cut by a hang-up: nothing to answer, nobody to hear it.
            result = Report(ERR_LINE_STATUS, kModule, 766);
            break;
        }
        if (block == ERR_CRC || block == ERR_NO_CRC) {
            Report(block, kModule, block == ERR_CRC ? 312 : 319);
            if (budget == 0) {
                result = block;
                cancel = true;
                break;
            }
            --budget;
            Hint(TEXT_HINT_CRC);
            WriteByte(block == ERR_CRC ? XM_NAK_CRC : XM_NAK_NOCRC);
            continue;
        }
        if (block == ERR_SENDER_ENDED) {
            // The phone ended the transfer: no CAN, and no error of the receive itself.
            Report(ERR_SENDER_ENDED, kModule, 326);
            lastReceiveEnd_ = ReceiveEnd::Aborted;
            break;
        }
        if (StopAsked()) {
            lastReceiveEnd_ = ReceiveEnd::Stopped;
            WriteByte(XM_CAN);
            break;
        }
        if (!quiet)
            Observer().OnProgressStep(received, 128);
        WriteByte(XM_ACK);
        if (received >= expected)
            break;
    }
    // A failed transfer is cancelled; its own failure is the result, not that of a CAN the line
    // no longer takes.
    if (cancel) {
        WriteByte(XM_CAN);
        lastReceiveEnd_ = ReceiveEnd::Failed;
    } else if (result != ERR_NONE) {
        lastReceiveEnd_ = ReceiveEnd::Failed;
    }
    lastReceived_ = received;
    if (!quiet)
        Observer().OnProgressEnd(end.c_str(), COLOUR_BLACK);
    if (lastReceiveEnd_ == ReceiveEnd::Failed && !LineGone()) {
        Log(FormatText(LoadText(TEXT_RECEIVE_INCOMPLETE), {received, expected, CauseText(result)}),
            COLOUR_BLACK);
    }
    return result;
}

LinkError SerialLink::ReadResultAfterReceive() {
    refusalPending_ = false;
    std::uint8_t* buf = dataBuffer_.data();
    // A few repeats at most: the phone repeats a block only when our ACK did not reach it.
    for (int repeats = 0; repeats < 4; ++repeats) {
        if (const LinkError e = ReadExact(buf, 1, 2000); e != ERR_NONE)
            return Report(e, kModule, 450);
        if (buf[0] != XM_STX || !haveLastBlock_)
            break;
        // A result byte 0x02 stands alone; a repeated block brings its number and length at
        // once, and the number is that of the block we stored last.
        std::uint8_t header[4];
        if (ReadExact(header, 4, 100) != ERR_NONE)
            break;
        const std::uint16_t number = Le16(header);
        const std::uint16_t length = Le16(header + 2);
        if (number != lastBlockNumber_) {
            DiscardInput();  // not our block: drop the frame, the result follows or is lost
            return Report(ERR_NO_CRC, kModule, 319);
        }
        if (ReadExact(buf, length + 2u, 1000) != ERR_NONE) {
            DiscardInput();
            return Report(ERR_NO_CRC, kModule, 319);
        }
        WriteByte(XM_ACK);  // taken already: acknowledged and dropped
    }
    const std::uint8_t byte = buf[0];
    if (byte != 0) {
        Log(FormatText("Response [0x%x]", {static_cast<unsigned>(byte)}), COLOUR_GREY);
        refusalPending_ = true;
    }
    return LoaderResult(byte);
}

std::string SerialLink::CauseText(LinkError code) const {
    switch (code) {
        case ERR_LINE_STATUS:
            return LoadText(TEXT_CAUSE_HANG_UP);
        case ERR_TIMEOUT:
            return LoadText(TEXT_CAUSE_TIMEOUT);
        case ERR_NO_ACK:
            return LoadText(TEXT_CAUSE_NOT_READY);
        case ERR_SEND_ABORTED:
            return LoadText(TEXT_CAUSE_ABORTED);
        case ERR_BLOCK_FAILED:
            return LoadText(TEXT_CAUSE_NOT_TAKEN);
        case ERR_NOTHING_ARRIVED:
            return LoadText(TEXT_CAUSE_NOTHING);
        case ERR_SENDER_ENDED:
            return LoadText(TEXT_CAUSE_ENDED);
        case ERR_CRC:
            return LoadText(TEXT_CAUSE_CRC);
        case ERR_NO_CRC:
            return LoadText(TEXT_CAUSE_NO_CRC);
        case ERR_WRITE:
            return LoadText(TEXT_CAUSE_FILE_WRITE);
        case ERR_LOADER_FILE:
            return LoadText(TEXT_CAUSE_FILE_READ);
        case ERR_STOPPED:
            return LoadText(TEXT_CAUSE_STOPPED);
        default:
            return DescribeError(code);
    }
}

}  // namespace quorlan
