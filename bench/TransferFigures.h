#pragma once
// One block transfer as the phone simulator saw it, from its event log: how long the transfer
// took on the line and how long the PC took to answer each block. The same figures for every
// receiver, whatever runs it (quorlan-cli in a child process, the plain receiver, the link).
//
//   span        from the phone's taking the command frame (CMD_READ or CMD_WRITE) to its taking
//               the ACK of the last block (read) or sending its ACK of the last block (write)
//   efficiency  payload bytes x 10 / speed / span (8N1: 10 bits a byte)
//   of ceiling  efficiency / (block / (block + 8)): 7 framing bytes and one ACK per block
//   turnaround  read: from the moment the phone's thread wrote a block's last byte into the
//               pseudo-terminal to the moment it read the PC's answer; write: from the phone's
//               ACK to the lead byte of the PC's next block. Both ends are seen by the phone's
//               thread, so each figure also holds the pseudo-terminal's hand-over both ways and
//               the phone's own wake-up: the same for every receiver.
#include <cstdint>
#include <string>
#include <vector>

#include "Simulator.h"

namespace quorlan::bench {

struct TransferFigures {
    bool found = false;  // the transfer and its last block are in the log
    std::uint32_t bytes = 0;
    std::uint32_t blocks = 0;  // blocks answered with ACK (read) or taken (write)
    double seconds = 0;        // the span
    std::vector<double> turnaroundUs;

    double Efficiency(std::uint32_t speed) const;
    double OfCeiling(std::uint32_t speed, std::uint32_t block) const;
};

// The transfer of `length` bytes started by `op` (sim::OP_READ or sim::OP_WRITE) with that
// length, the first such one in `events`.
TransferFigures FindTransfer(const std::vector<sim::Event>& events, std::uint8_t op,
                             std::uint32_t length);

// The p-th percentile (0..100) of `values`, nearest rank; 0 for none.
double Percentile(std::vector<double> values, double p);
double Median(std::vector<double> values);

// "0.123 ms" style text of microseconds.
std::string Ms(double us);

}  // namespace quorlan::bench
