#pragma once
// A plain receiver, the benchmark's reference for how fast a dump can go: what a programmer who
// knows the block protocol writes to read flash from a loader that already runs, and nothing
// more. It shares no code with the link: its own port set-up (a blocking descriptor, reads
// that return as soon as any byte is there), its own frames and CRC. It sends the read command
// and the ACK that opens the transfer, reads each block with blocking reads straight from the
// port (lead byte, number, length, payload and CRC), answers ACK when the CRC holds and 0x16
// otherwise, and reads the loader's result byte. No queue of its own, no time limits beyond a
// silence of a few seconds that ends a broken run, no progress, no file.
#include <cstdint>
#include <string>
#include <vector>

namespace quorlan::bench {

struct PlainRun {
    bool ok = false;
    std::string error;
    std::vector<std::uint8_t> data;
    double cpuSeconds = 0;  // the calling thread's processor time during the read
};

// Reads `length` bytes at `address` through `device` at `speed` bit/s from a loader that runs
// on the far end at that speed.
PlainRun PlainRead(const std::string& device, std::uint32_t speed, std::uint32_t address,
                   std::uint32_t length);

}  // namespace quorlan::bench
