// The block transfer: moves one command's data in numbered blocks (lead byte, number, length,
// payload, CRC-16), the phone sending (CMD_READ) or receiving (CMD_WRITE, CMD_UPLOAD). It sends
// and takes the ACKs, NAKs, CAN and abort bytes, and carries out the fault plan's block faults.
// It hands back the result byte that ends the command; what the data means (flash, upload) is
// the loader's business, reached through a source or a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorlan::sim {

class Phone;

class BlockTransfer {
public:
    // Bytes of the transfer from `address` on (sending).
    using Source = std::function<std::vector<uint8_t>(uint32_t address, uint32_t length)>;
    // Payload accepted at `position` bytes into the transfer (receiving).
    using Sink = std::function<void(uint32_t position, const uint8_t* data, uint32_t length)>;

    // `op` is the command the transfer belongs to; `blockSize` the size the PC set.
    BlockTransfer(Phone& phone, uint8_t op, uint32_t blockSize)
        : phone_(phone), op_(op), blockSize_(blockSize) {}

    // ---- The phone sends ----
    // The PC opens the transfer with its ACK: nullopt when it did, else the result to send.
    std::optional<uint8_t> AwaitOpeningAck();
    // Tells the PC that no block will come.
    void Refuse();
    // Sends [address, address + length) in blocks of the block size; returns the result byte.
    uint8_t Send(uint32_t address, uint32_t length, const Source& source);

    // ---- The phone receives ----
    // Opens the transfer with the phone's ACK, then takes `length` bytes; events show block
    // addresses from `eventBase` on. Returns the result byte.
    uint8_t Receive(uint32_t length, uint32_t eventBase, const Sink& sink);

private:
    struct BlockIn {
        bool complete = false;
        uint16_t number = 0;
        uint16_t crc = 0;
        std::vector<uint8_t> payload;
    };
    // Sends the frame of block `number`; returns whether the line garbled it.
    bool SendBlockFrame(uint32_t number, const std::vector<uint8_t>& data, bool corrupt);
    void SendBytesAfterCancel(uint32_t address, uint32_t length, uint32_t pos, uint32_t number,
                              const std::vector<uint8_t>& data, const Source& source);
    void OpenLate(uint32_t delayMs);
    void AnswerCancelLate();
    BlockIn ReadBlockBody();

    Phone& phone_;
    const uint8_t op_;
    const uint32_t blockSize_;
};

}  // namespace quorlan::sim
