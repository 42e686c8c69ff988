// Module "Serial_XM": the block protocol. See BlockProtocol.h.
#include "BlockProtocol.h"

#include <algorithm>
#include <cerrno>

#include "LinkCodec.h"
#include "LinkTypes.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "system/Files.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_XM";
// The loader's answer after a cancel is read by the channel's own operation, as a command's
// result byte is: its reports name that module.
constexpr const char* kChannelModule = "Serial";

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Bounded drains: a block frame of any length at the slowest line, and a second more.
constexpr std::uint32_t kDrainLimitMs = 65542u * 10 * 1000 / SPEED_BOOT + 1000;

LoaderAnswer Answer(LinkChannel& channel, std::uint8_t byte) {
    if (byte == 0)
        return {};
    channel.Log(FormatText("Response [0x%x]", {static_cast<unsigned>(byte)}), COLOUR_GREY);
    return {LoaderResult(byte), true};
}

}  // namespace

// ---------------------------------------------------------------- sender

LinkError BlockProtocol::WaitAck() {
    for (int tries = 0; tries < 4; ++tries) {
        if (const LinkError e = channel_.ReadExact(buffer_.data(), 1, 2000); e != ERR_NONE) {
            channel_.Report(e, kModule, 98);
            if (channel_.StopRequested() || e == ERR_LINE_STATUS)
                break;
            continue;
        }
        if (buffer_[0] == XM_ACK)
            return ERR_NONE;
        // Any other byte counts as a try, silently.
    }
    return ERR_NO_ACK;
}

LinkError BlockProtocol::SendBlock(const std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t number) {
    const std::uint16_t n =
        std::min<std::uint16_t>(static_cast<std::uint16_t>(length), channel_.BlockSize16());
    std::vector<std::uint8_t>& frame = frame_;
    frame.resize(5 + n + 2);
    frame[0] = XM_STX;
    frame[1] = static_cast<std::uint8_t>(number);
    frame[2] = static_cast<std::uint8_t>(number >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    frame[4] = static_cast<std::uint8_t>(n >> 8);
    std::copy(data, data + n, frame.begin() + 5);
    const std::uint16_t crc = Crc16(data, n);
    frame[5 + n] = static_cast<std::uint8_t>(crc);
    frame[6 + n] = static_cast<std::uint8_t>(crc >> 8);

    int tries = 0;
    int naks = 0;
    bool send = true;
    for (;;) {
        if (send)
            channel_.Write(frame.data(), static_cast<std::uint32_t>(frame.size()));
        send = false;
        if (tries >= 5) {
            SendCancel();
            return ERR_BLOCK_FAILED;
        }
        if (const LinkError e = channel_.ReadExact(buffer_.data(), 1, 2000); e != ERR_NONE) {
            channel_.Report(e, kModule, 180);
            // A line that has hung up answers no further wait: give up at once.
            tries = (channel_.StopRequested() || e == ERR_LINE_STATUS) ? 5 : tries + 1;
            continue;
        }
        const std::uint8_t answer = buffer_[0];
        if (answer == XM_ACK)
            return ERR_NONE;
        if (answer == XM_ABORT)
            return channel_.Report(ERR_SEND_ABORTED, kModule, 173);
        if (answer == XM_NAK || answer == XM_NAK_CRC || answer == XM_NAK_NOCRC) {
            if (nakLimit_ != 0 && ++naks > nakLimit_) {
                // Said by the caller, which steps down or fails the transfer.
                SendCancel();
                return ERR_CRC;
            }
            send = true;  // the same frame again; NAKs do not count against the tries
            continue;
        }
        ++tries;  // an answer we do not know counts like a silent wait
    }
}

BlockProtocol::Sent BlockProtocol::SendBuffer(const std::uint8_t* data, std::uint32_t length,
                                              bool quiet) {
    Sent out;
    std::uint32_t block = 1;
    const std::uint32_t chunk = channel_.BlockSize16();
    if (const LinkError e = WaitAck(); e != ERR_NONE) {
        out.code = channel_.Report(e, kModule, 199);
        return out;
    }
    const std::string start = LoadText(TEXT_SEND_STARTED), caption = LoadText(TEXT_SENDING_BLOCKS),
                      end = LoadText(TEXT_SEND_FINISHED);
    LinkObserver& obs = channel_.Observer();
    obs.OnProgressBegin(quiet ? nullptr : start.c_str(), caption.c_str(), length, 128,
                        COLOUR_BLACK);
    for (;;) {
        const std::uint32_t n = std::min(length - out.bytes, chunk);
        if (n == 0)
            break;
        out.code = SendBlock(data + out.bytes, n, block);
        if (out.code != ERR_NONE) {
            out.failedBlock = out.code == ERR_BLOCK_FAILED ? block : 0;
            break;
        }
        ++block;
        out.bytes += n;
        obs.OnProgressStep(out.bytes, 128);
    }
    obs.OnProgressEnd(quiet ? nullptr : end.c_str(), COLOUR_BLACK);
    return out;
}

// ---------------------------------------------------------------- receiver

BlockProtocol::Received BlockProtocol::ReceiveToFile(int file, std::uint32_t expected) {
    return ReceiveBlocks(
        [file](const std::uint8_t* bytes, std::size_t count) {
            return WriteToDescriptor(file, bytes, count) == 0 ? ERR_NONE : ERR_WRITE;
        },
        expected);
}

BlockProtocol::Received BlockProtocol::ReceiveBlocks(const BlockSink& sink, std::uint32_t expected,
                                                     bool quiet) {
    Received out;
    const std::string start = LoadText(TEXT_RECEIVE_STARTED), caption = LoadText(TEXT_RECEIVING),
                      end = LoadText(TEXT_RECEIVE_FINISHED);
    LinkObserver& obs = channel_.Observer();
    if (!quiet)
        obs.OnProgressBegin(start.c_str(), caption.c_str(), expected, 128, COLOUR_BLACK);
    int budget = 5;  // NAKs for the whole transfer, never refilled
    std::uint8_t* buf = buffer_.data();
    std::uint8_t field[2];
    bool cancel = false;
    // Bytes that are no block's lead byte, between blocks: noise, or the rest of a frame whose
    // lead was lost. They are dropped, never answered; a frame's worth of them and no block is
    // the same as nothing arriving.
    std::uint32_t stray = 0;
    const std::uint32_t strayLimit = 65535u + 7u;

    // The frame of the block that follows `received` bytes: lead, number, length, the block
    // (the connection's size, or what is left of the transfer) and its checksum.
    const auto frameBytes = [this, expected](std::uint32_t received) {
        const std::uint32_t left = expected > received ? expected - received : 0;
        return 7u + std::min<std::uint32_t>(channel_.BlockSize16(), left);
    };
    channel_.WriteByte(XM_ACK);  // opens the transfer
    for (;;) {
        bool lead = false;
        for (int wait = 0; wait < 5 && !lead; ++wait) {
            // Wake when the whole frame of the next block is queued, or when what came stops
            // (a shorter frame, a lone abort byte): one wake-up a block on a paced line.
            const LinkError e = channel_.ReadExact(buf, 1, 1000, frameBytes(out.bytes));
            lead = e == ERR_NONE;
            if (!lead && (channel_.StopAsked() || e == ERR_LINE_STATUS))
                break;
        }
        if (!lead) {
            if (channel_.StopAsked() && !channel_.LineGone()) {
                // Asked to stop while the phone was silent: cancel here.
                out.end = ReceiveEnd::Stopped;
                SendCancel();
                break;
            }
            out.code = channel_.Report(ERR_NOTHING_ARRIVED, kModule, 281);
            cancel = true;
            break;
        }
        if (buf[0] != XM_STX && buf[0] != XM_ABORT) {
            if (++stray > strayLimit) {
                out.code = channel_.Report(ERR_NOTHING_ARRIVED, kModule, 281);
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
            if (const LinkError e = channel_.ReadExact(field, 2, 1000); e != ERR_NONE) {
                channel_.Report(e, kModule, 287);
                whole = false;
            } else {
                number = Le16(field);
            }
            if (const LinkError e = channel_.ReadExact(field, 2, 1000); e != ERR_NONE) {
                channel_.Report(e, kModule, 288);
                whole = false;
            } else {
                length = Le16(field);
            }
            // Take the payload when its checksum has arrived too: one wake for the block.
            if (length != 0) {
                if (const LinkError e = channel_.ReadExact(buf, length, 1000, length + 2u);
                    e != ERR_NONE) {
                    channel_.Report(e, kModule, 289);
                    whole = false;
                }
            }
            if (channel_.ReadExact(field, 2, 1000) != ERR_NONE || !whole) {
                // Without every field of the block its checksum proves nothing: ask again.
                // What is left of the broken frame would otherwise be read as the next lead
                // byte (a stray 0x14 ends the transfer) or as the loader's result byte.
                channel_.DiscardInput();
                block = ERR_NO_CRC;
            } else {
                const std::uint16_t sentCrc = Le16(field);
                const std::uint16_t crc = Crc16(buf, length);
                if (sentCrc != crc) {
                    channel_.Log(
                        FormatText("0x%x (phone sent) != 0x%x (i receive)",
                                   {static_cast<unsigned>(sentCrc), static_cast<unsigned>(crc)}),
                        COLOUR_BLACK);
                    block = ERR_CRC;
                } else if (out.haveLast && number == out.lastBlock) {
                    // The phone missed our ACK and sent the block again: ACK it, keep it once.
                } else if (const LinkError taken = sink(buf, length); taken != ERR_NONE) {
                    // A block that cannot be stored is not acknowledged as if it were.
                    out.code =
                        taken == ERR_WRITE ? channel_.Report(ERR_WRITE, kModule, 296) : taken;
                    cancel = true;
                    break;
                } else {
                    out.bytes += length;
                    out.haveLast = true;
                    out.lastBlock = number;
                }
            }
        } else {
            block = ERR_SENDER_ENDED;
        }

        if (channel_.LineGone()) {
            // The frame was cut by a hang-up: nothing to answer, nobody to hear it.
            out.code = channel_.Report(ERR_LINE_STATUS, kModule, 766);
            break;
        }
        if (block == ERR_CRC || block == ERR_NO_CRC) {
            channel_.Report(block, kModule, block == ERR_CRC ? 312 : 319);
            if (budget == 0) {
                out.code = block;
                cancel = true;
                break;
            }
            --budget;
            channel_.Hint(TEXT_HINT_CRC);
            channel_.WriteByte(block == ERR_CRC ? XM_NAK_CRC : XM_NAK_NOCRC);
            continue;
        }
        if (block == ERR_SENDER_ENDED) {
            // The phone ended the transfer: no CAN, and no error of the receive itself.
            channel_.Report(ERR_SENDER_ENDED, kModule, 326);
            out.end = ReceiveEnd::Aborted;
            break;
        }
        if (channel_.StopAsked()) {
            // The block just stored is counted before the stop ends the transfer: the count
            // shown last (and a stop's summary) is what the file holds.
            if (!quiet)
                obs.OnProgressStep(out.bytes, 128);
            out.end = ReceiveEnd::Stopped;
            SendCancel();
            break;
        }
        if (!quiet)
            obs.OnProgressStep(out.bytes, 128);
        channel_.WriteByte(XM_ACK);
        if (out.bytes >= expected)
            break;
    }
    // A failed transfer is cancelled; its own failure is the result, not that of a CAN the line
    // no longer takes.
    if (cancel) {
        SendCancel();
        out.end = ReceiveEnd::Failed;
    } else if (out.code != ERR_NONE) {
        out.end = ReceiveEnd::Failed;
    }
    if (!quiet)
        obs.OnProgressEnd(end.c_str(), COLOUR_BLACK);
    if (out.end == ReceiveEnd::Failed && !channel_.LineGone()) {
        channel_.Log(FormatText(LoadText(TEXT_RECEIVE_INCOMPLETE),
                                {out.bytes, expected, CauseText(out.code)}),
                     COLOUR_BLACK);
    }
    return out;
}

LoaderAnswer BlockProtocol::ReadResult(const Received& received) {
    return received.end == ReceiveEnd::Complete ? ReadResultAfterReceive(received)
                                                : ReadResultAfterCancel();
}

LoaderAnswer BlockProtocol::ReadResultAfterReceive(const Received& received) {
    std::uint8_t* buf = buffer_.data();
    // A few repeats at most: the phone repeats a block only when our ACK did not reach it.
    for (int repeats = 0; repeats < 4; ++repeats) {
        if (const LinkError e = channel_.ReadExact(buf, 1, 2000); e != ERR_NONE)
            return {channel_.Report(e, kModule, 450)};
        if (buf[0] != XM_STX || !received.haveLast)
            break;
        // A result byte 0x02 stands alone; a repeated block brings its number and length at
        // once, and the number is that of the block we stored last.
        std::uint8_t header[4];
        if (channel_.ReadExact(header, 4, 100) != ERR_NONE)
            break;
        const std::uint16_t number = Le16(header);
        const std::uint16_t length = Le16(header + 2);
        if (number != received.lastBlock) {
            channel_
                .DiscardInput();  // not our block: drop the frame, the result follows or is lost
            return {channel_.Report(ERR_NO_CRC, kModule, 319)};
        }
        if (channel_.ReadExact(buf, length + 2u, 1000) != ERR_NONE) {
            channel_.DiscardInput();
            return {channel_.Report(ERR_NO_CRC, kModule, 319)};
        }
        channel_.WriteByte(XM_ACK);  // taken already: acknowledged and dropped
    }
    return Answer(channel_, buf[0]);
}

// The loader's answer to a CAN. What the phone sent before it could have seen the CAN is not
// that answer: the rest of an answer we did not know, the rest of a block it was sending. Those
// bytes arrive at their line pace (a 20-byte answer, or the end of an 8 KiB block, runs on after
// we stop reading), and a USB adapter hands them over up to its latency timer late. So the CAN
// goes out only once the line has been quiet for QuietMs (16 byte times, and longer than an
// adapter's latency timer): everything the phone had sent by then has arrived and is dropped, and
// whatever arrives after the CAN was sent after the phone could have seen it. The answer is then
// awaited with the normal reply limit (a loader finishing a flash write answers late); bytes the
// phone still had under way when the CAN reached it may come first, so ReadResultAfterCancel
// takes the last byte before the line goes quiet.
void BlockProtocol::SendCancel() {
    if (!channel_.LineGone())
        DrainUntilQuiet(channel_.QuietMs());
    channel_.WriteByte(XM_CAN);
}

void BlockProtocol::CancelUnopened() {
    if (channel_.LineGone())
        return;
    channel_.WriteByte(XM_CAN);
    DrainUntilQuiet(2000);
}

LoaderAnswer BlockProtocol::ReadResultAfterCancel() {
    std::uint8_t* buf = buffer_.data();
    if (const LinkError e = channel_.ReadExact(buf, 1, 2000); e != ERR_NONE)
        return {channel_.Report(e, kChannelModule, 450)};
    std::uint8_t last = buf[0];
    const std::uint32_t start = channel_.TickMs();
    while (static_cast<std::uint32_t>(channel_.TickMs() - start) < kDrainLimitMs &&
           channel_.ReadExact(buf, 1, channel_.QuietMs()) == ERR_NONE) {
        last = buf[0];
    }
    return Answer(channel_, last);
}

void BlockProtocol::DrainUntilQuiet(std::uint32_t firstMs) {
    std::uint8_t* buf = buffer_.data();
    if (channel_.ReadExact(buf, 1, firstMs) != ERR_NONE)
        return;
    const std::uint32_t start = channel_.TickMs();
    while (static_cast<std::uint32_t>(channel_.TickMs() - start) < kDrainLimitMs &&
           channel_.ReadExact(buf, 1, channel_.QuietMs()) == ERR_NONE) {
    }
}

std::string BlockProtocol::CauseText(LinkError code, std::uint32_t failedBlock) {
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
            return failedBlock != 0
                       ? FormatText(LoadText(TEXT_CAUSE_BLOCK_NOT_TAKEN), {failedBlock})
                       : LoadText(TEXT_CAUSE_NOT_TAKEN);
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
