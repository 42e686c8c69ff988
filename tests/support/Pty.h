#pragma once
// A pseudo-terminal pair: the program under test opens SlavePath(); the test reads and writes the
// master side, or just holds it open as a line where nobody answers.
#include <chrono>
#include <cstddef>
#include <string>

#include "Bytes.h"

namespace quorlan::test {

class Pty {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    void Send(const Bytes& bytes);
    void Send(const std::string& text);
    // Reads exactly n bytes from the master, waiting up to `timeout`; returns what arrived.
    Bytes Receive(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything written to the line by now (waits `quiet` for more to stop arriving).
    Bytes ReceiveAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
    void CloseMaster();

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace quorlan::test
