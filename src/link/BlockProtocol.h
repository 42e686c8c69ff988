#pragma once
// The block protocol: numbered blocks with a CRC-16, one answer byte per block, and the loader's
// result byte after a transfer. Sending (a flash, the loader's resource blocks), receiving (a
// dump, a read-back), cancelling with CAN, and reading the result in step with the phone.
//
// Block frame: 02, number (16-bit LE), length n (16-bit LE), n payload bytes, CRC-16/XMODEM of
// the payload (16-bit LE, low byte first).
//
// It talks to the phone only through the link's channel (LinkChannel), and every step returns
// what it did: nothing is left behind in the object for a caller to pick up later. Its reports
// name the module "Serial_XM".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LinkChannel.h"
#include "LinkError.h"

namespace quorlan {

class BlockProtocol {
public:
    // `buffer`: the link's data buffer (at least a block of 65,535 bytes, its checksum and a
    // spare zero), used for answers and payloads.
    BlockProtocol(LinkChannel& channel, std::vector<std::uint8_t>& buffer)
        : channel_(channel), buffer_(buffer) {}

    // ---- Sending

    // Waits for the ACK that opens a transfer the PC sends: four tries of 2000 ms, any other byte
    // counting as a try. ERR_NO_ACK when none came.
    LinkError WaitAck();
    // One block, numbered `number`, of at most the block size: sent again on every NAK, given up
    // after five silent or unknown answers (the transfer is then cancelled: ERR_BLOCK_FAILED);
    // ERR_SEND_ABORTED when the phone aborts.
    LinkError SendBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t number);
    // NAKs one block may draw before SendBlock gives up on the line (CAN, ERR_CRC): 0 (the
    // default) for none, every NAK answered with the frame again. A link that can go on at a
    // slower speed sets a limit, so a line that damages every block does not hold it for ever.
    void LimitNaks(int limit) { nakLimit_ = limit; }
    // Whether a transfer failed on damaged blocks: the NAKs of the receiver's budget, or the
    // NAK limit of the sender.
    static bool LineErrors(LinkError code) { return code == ERR_CRC || code == ERR_NO_CRC; }

    struct Sent {
        LinkError code = ERR_NONE;
        std::uint32_t bytes = 0;        // bytes the phone took
        std::uint32_t failedBlock = 0;  // the block that was not taken (ERR_BLOCK_FAILED)
        operator LinkError() const { return code; }
    };
    // A whole buffer after the opening ACK, in blocks numbered from 1, with progress (start and
    // end lines unless `quiet`).
    Sent SendBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet);

    // ---- Receiving

    enum class ReceiveEnd {
        Complete,  // every expected byte arrived
        Stopped,   // a stop was asked for: cancelled after the block in progress
        Aborted,   // the phone ended the transfer (0x14)
        Failed,    // the receive failed (its code is the result) and was cancelled
    };
    struct Received {
        LinkError code = ERR_NONE;
        std::uint32_t bytes = 0;  // bytes stored (also when it failed)
        ReceiveEnd end = ReceiveEnd::Complete;
        bool haveLast = false;        // a block was stored,
        std::uint16_t lastBlock = 0;  // and this was its number
        operator LinkError() const { return code; }
    };
    // Where received payloads go, one block at a time. ERR_NONE takes the block; ERR_WRITE (it
    // could not be stored) is reported and cancels the receive; any other code cancels it
    // without a report (the caller says what it was).
    using BlockSink = std::function<LinkError(const std::uint8_t* bytes, std::size_t count)>;
    // Opens the transfer with ACK and takes `expected` bytes of blocks into `sink`, with progress;
    // `quiet`: a read of the link's own (the compares before a resume): no start and end lines
    // and no progress.
    Received ReceiveBlocks(const BlockSink& sink, std::uint32_t expected, bool quiet = false);
    // Receives `expected` bytes into the open descriptor `file`.
    Received ReceiveToFile(int file, std::uint32_t expected);

    // ---- The loader's result byte after a transfer

    // After a receive: a complete one (a repeat of its last block that arrives first, because the
    // phone missed our ACK, is acknowledged and dropped), or one cancelled with CAN.
    LoaderAnswer ReadResult(const Received& received);
    LoaderAnswer ReadResultAfterReceive(const Received& received);
    // After a transfer cancelled with SendCancel: the phone may still send what it had under way
    // when the CAN reached it before its result, so the result is the last byte before the line
    // goes quiet.
    LoaderAnswer ReadResultAfterCancel();

    // ---- Cancelling

    // Cancels the transfer under way at the phone (CAN) once the line is quiet, so that
    // ReadResultAfterCancel can tell the loader's answer to it (see the definition).
    void SendCancel();
    // After giving up on the ACK that opens a transfer the PC sends: the phone may still open it
    // late and take our next command for its data, so the transfer is cancelled there and the
    // line left to settle (the late ACK and the loader's answer to the CAN are dropped).
    void CancelUnopened();
    // Waits up to `firstMs` for anything the phone still sends, then drops what arrives until
    // the line has been quiet for a short while (bounded).
    void DrainUntilQuiet(std::uint32_t firstMs);

    // What a failed transfer lacked, in words ("no block arrived"); `failedBlock` names the
    // block that was not taken.
    static std::string CauseText(LinkError code, std::uint32_t failedBlock = 0);

private:
    LinkChannel& channel_;
    std::vector<std::uint8_t>& buffer_;
    int nakLimit_ = 0;
    std::vector<std::uint8_t> frame_;  // the block being sent, kept from block to block
};

}  // namespace quorlan
