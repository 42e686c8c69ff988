#pragma once
// quorlan-cli beside the plain receiver: the same dump of the Data region from the same paced
// phone, run by turns (quorlan-cli, then the plain receiver, again and again), each run measured
// as the phone saw its transfer (TransferFigures). quorlan-cli's runs are also its dump rows in
// the command line's table.
#include <cstdint>
#include <string>
#include <vector>

#include "ProgramBench.h"
#include "TransferFigures.h"

namespace quorlan::bench {

struct PlainResult {
    bool ok = false;
    std::string error;
    double cpuSeconds = 0;  // the receiving thread's
    TransferFigures transfer;
};

struct ReceiverComparison {
    ProgramCase c;
    std::vector<ProgramResult> cli;
    std::vector<PlainResult> plain;
};

// `runs` runs of each, interleaved, at `speed` with blocks of `block` bytes.
ReceiverComparison CompareReceivers(const std::string& dir, std::uint32_t speed,
                                    std::uint32_t block, int runs);
// The comparison's two rows (quorlan-cli, plain receiver); false when a run failed.
bool PrintComparison(const ReceiverComparison& r);

}  // namespace quorlan::bench
