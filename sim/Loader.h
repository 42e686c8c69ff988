// The loader the boot ROM started: reads the PC's command frames and answers each with one
// result byte. It keeps the line speed and the block size the PC set, checks modes and
// addresses, and runs the data commands (CMD_READ, CMD_WRITE, CMD_UPLOAD) over a block
// transfer, deciding what their data is: flash contents, or the resource blocks uploaded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorlan::sim {

class Phone;

class Loader {
public:
    explicit Loader(Phone& phone);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Returns on CMD_EXIT, to the boot ROM.
    void Run();

private:
    // Sends the result byte of `op` (or the one a result fault puts in its place).
    uint8_t SendResult(uint8_t op, uint8_t value);
    void SetSpeed(uint32_t requested);
    void SetBlockSize(uint32_t requested);
    void Read(uint32_t address, uint32_t length);
    void Write(uint32_t address, uint32_t length);
    void Upload(uint32_t length);

    Phone& phone_;
    uint32_t blockSize_ = 1024;
    size_t uploadIndex_ = 0;  // which resource block the next upload should be
    uint32_t frameArg1_ = 0;  // first argument of the command being answered
};

}  // namespace quorlan::sim
