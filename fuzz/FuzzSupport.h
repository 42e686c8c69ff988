#pragma once
// Shared pieces of the fuzz targets: a port that serves the fuzz input as what the phone sends
// (optionally playing a phone that answers what the link writes), a clock whose time moves only
// when the link waits, and an observer that drops everything.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "LinkClock.h"
#include "LinkObserver.h"
#include "Port.h"
#include "SerialLink.h"

namespace quorlan::fuzz {

// The bytes the phone "sends": handed over a few at a time so that reads meet partial input.
struct Line {
    std::deque<std::uint8_t> in;
    std::size_t chunk = 1;
    bool answerPhone = false;  // play the boot ROM and a loader that acknowledges everything
    std::uint32_t uploadLeft = 0;
};

class FuzzPort final : public Port {
public:
    explicit FuzzPort(std::shared_ptr<Line> line) : line_(std::move(line)) {}
    int Open(const std::string&) override { return 0; }
    bool GetSpeed(std::uint32_t& speed) override {
        speed = speed_;
        return true;
    }
    bool SetLine(std::uint32_t speed, std::uint8_t, std::uint8_t, std::uint8_t) override {
        speed_ = speed;
        return true;
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        written = count;
        if (line_->answerPhone)
            Answer(data, count);
        return true;
    }
    bool Pending(std::uint32_t& count) override {
        // Each look at the line lets a few more bytes in.
        const std::size_t n = std::min(line_->chunk, line_->in.size());
        for (std::size_t i = 0; i < n; ++i) {
            queue_.push_back(line_->in.front());
            line_->in.pop_front();
        }
        count = static_cast<std::uint32_t>(queue_.size());
        return true;
    }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        got = std::min(count, queue_.size());
        for (std::size_t i = 0; i < got; ++i) {
            buffer[i] = queue_.front();
            queue_.pop_front();
        }
        return true;
    }
    void Close() override {}

private:
    void Push(const std::string& s) { line_->in.insert(line_->in.end(), s.begin(), s.end()); }
    void Push(std::uint8_t b) { line_->in.push_back(b); }
    // A phone that takes whatever comes: the boot ROM's answers, a full stop per S-record line,
    // the loader's ACKs and zero results.
    void Answer(const std::uint8_t* data, std::size_t count) {
        const std::string text(reinterpret_cast<const char*>(data), count);
        if (text == "AT\r") {
            Push("OK\r");
        } else if (text == "AT**3\r") {
            Push("Download Initiated\r");
        } else if (count > 2 && data[0] == 'S' && data[count - 1] == '\n') {
            Push('.');
            if (data[1] == '8')
                Push(0);
        } else if (count >= 2 && data[0] == count - 1 && data[1] == 0x14) {
            line_->uploadLeft = count >= 6 ? (data[2] | data[3] << 8 | data[4] << 16 |
                                              static_cast<std::uint32_t>(data[5]) << 24)
                                           : 0;
            Push(0x06);
        } else if (count >= 7 && data[0] == 0x02) {
            const std::uint32_t n = data[3] | data[4] << 8;
            Push(0x06);
            line_->uploadLeft -= std::min(line_->uploadLeft, n);
            if (line_->uploadLeft == 0)
                Push(0);
        } else if (count >= 2 && data[0] == count - 1) {
            Push(0);  // any other command: done
        }
    }

    std::shared_ptr<Line> line_;
    std::deque<std::uint8_t> queue_;
    std::uint32_t speed_ = 38400;
};

class FuzzPortFactory final : public PortFactory {
public:
    explicit FuzzPortFactory(std::shared_ptr<Line> line) : line_(std::move(line)) {}
    std::unique_ptr<Port> CreatePort() override { return std::make_unique<FuzzPort>(line_); }

private:
    std::shared_ptr<Line> line_;
};

class FastClock final : public LinkClock {
public:
    std::uint32_t TickMs() override { return now_; }
    void SleepMs(std::uint32_t ms) override { now_ += ms; }

private:
    std::uint32_t now_ = 0;
};

using QuietObserver = QuietLinkObserver;

// The link with the protocol operations the targets drive directly.
class FuzzLink : public SerialLink {
public:
    using SerialLink::Blocks;
    using SerialLink::ReadResponse;
    using SerialLink::ReadUntil;
    using SerialLink::SendLoaderBlocks;
    using SerialLink::SerialLink;
    using SerialLink::UploadLoader;
    using SerialLink::WaitForToken;
};

// A link on a fast clock and a quiet observer, with its port open on `line`.
struct LinkOnLine {
    explicit LinkOnLine(std::shared_ptr<Line> line, std::uint32_t blockSize = 1024,
                        int loaderFile = -1)
        : link(std::make_unique<FuzzPortFactory>(std::move(line)), &clock) {
        link.SetObserver(&observer);
        LinkSettings settings;
        settings.device = "/fuzz";
        settings.blockSize = blockSize;
        settings.loaderFile = loaderFile;
        if (link.Open(settings) != ERR_NONE)
            std::abort();
    }
    FastClock clock;
    QuietObserver observer;
    FuzzLink link;  // last: made after the clock and observer it uses
};

}  // namespace quorlan::fuzz
