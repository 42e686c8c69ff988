#include "TransferFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlan::bench {

namespace {
constexpr std::uint32_t kAck = 0x06;
}  // namespace

double TransferFigures::Efficiency(std::uint32_t speed) const {
    if (seconds <= 0 || speed == 0)
        return 0;
    return bytes * 10.0 / speed / seconds;
}

double TransferFigures::OfCeiling(std::uint32_t speed, std::uint32_t block) const {
    const double ceiling = static_cast<double>(block) / (block + 8);
    return Efficiency(speed) / ceiling;
}

TransferFigures FindTransfer(const std::vector<sim::Event>& events, std::uint8_t op,
                             std::uint32_t length) {
    TransferFigures f;
    const auto start = std::find_if(events.begin(), events.end(), [&](const sim::Event& e) {
        return e.kind == sim::EventKind::Frame && e.opcode == op && e.arg2 == length;
    });
    if (start == events.end())
        return f;
    const sim::EventKind blockKind =
        op == sim::OP_READ ? sim::EventKind::BlockSent : sim::EventKind::BlockReceived;
    for (auto it = start + 1; it != events.end(); ++it) {
        // The command's result byte ends the transfer.
        if (it->kind == sim::EventKind::Result && it->opcode == op)
            break;
        if (it->kind != blockKind || it->opcode != op)
            continue;
        // A block the phone receives shows the PC's reaction in its lead byte's delay, whatever
        // the answer; a block the phone sends shows it in the answer's.
        if (it->delayUs >= 0)
            f.turnaroundUs.push_back(static_cast<double>(it->delayUs));
        // A block taken again (a repeat the phone sent or received) carries a note: it adds no
        // bytes.
        if (it->value != kAck || !it->ok || !it->detail.empty())
            continue;
        f.bytes += it->length;
        ++f.blocks;
        if (f.bytes >= length) {
            f.found = true;
            f.seconds = static_cast<double>(it->timeUs - start->timeUs) / 1e6;
            break;
        }
    }
    return f;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double Median(std::vector<double> values) {
    return Percentile(std::move(values), 50);
}

std::string Ms(double us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", us / 1000.0);
    return buf;
}

}  // namespace quorlan::bench
