// The simulator's test fixture: a phone on a pty and a small test-side PC that boots it and
// moves blocks with raw bytes, written independently of the simulator's own code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Simulator.h"
#include "TempDir.h"
#include "TestPc.h"

namespace quorlan::simtest {

using sim::EventKind;
using sim::SimConfig;
using sim::Simulator;

struct Block {
    uint16_t number = 0;
    Bytes payload;
    bool crcOk = false;
};

// Helpers are public so that the fault table's cases can drive them.
class SimTest : public ::testing::Test {
public:
    void StartSim(SimConfig cfg = {}) {
        resPath_ = dir_.File("res.bin");
        std::string error;
        res_ = sim::MakeSyntheticResource(7, 100, 3000, 700);
        ASSERT_TRUE(sim::WriteResourceFile(resPath_, res_, &error)) << error;
        cfg.resourceFile = resPath_;
        cfg.transferTimeoutMs = 3000;
        sim_ = std::make_unique<Simulator>(cfg);
        ASSERT_TRUE(sim_->Start(&error)) << error;
        ASSERT_TRUE(pc_.Open(sim_->DevicePath()));
    }
    void TearDown() override {
        pc_.Close();
        if (sim_)
            sim_->Stop();
    }

    // Takes the boot ROM's offer. The phone keeps offering 0x81 until it has seen our 0x7E, so
    // one more offer may already be on the line: wait until the phone took the 0x7E, then drop
    // whatever it sent before that.
    ::testing::AssertionResult TakeOffer() {
        if (!pc_.WaitFor(0x81, 2000ms))
            return ::testing::AssertionFailure() << "no 0x81";
        pc_.WriteByte(0x7E);
        if (!sim_->WaitForKind(EventKind::Handshake, 2000ms))
            return ::testing::AssertionFailure() << "the phone did not take 0x7E";
        pc_.Flush();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Handshake() {
        if (auto offer = TakeOffer(); !offer)
            return offer;
        return AtLines();
    }

    // "AT" and "AT**3" after the offer was taken; the PC then follows the phone to 115200.
    ::testing::AssertionResult AtLines() {
        pc_.Write("AT\r");
        if (pc_.ReadUntil("OK\r\n").empty())
            return ::testing::AssertionFailure() << "no OK";
        pc_.Write("AT**3\r");
        if (pc_.ReadUntil("Download Initiated\r\n").empty()) {
            return ::testing::AssertionFailure() << "no Download Initiated";
        }
        pc_.SetSpeed(B115200);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Boot(bool uploadBlocks = false) {
        auto hs = Handshake();
        if (!hs)
            return hs;
        return LoadLoader(uploadBlocks);
    }

    // The S-record upload after the AT lines, then (when asked) the resource blocks.
    ::testing::AssertionResult LoadLoader(bool uploadBlocks) {
        for (const auto& line : SRecordLines(res_.image)) {
            pc_.Write(line);
            if (!pc_.WaitFor('.'))
                return ::testing::AssertionFailure() << "no '.' after " << line;
        }
        auto r = pc_.ReadByte();
        if (!r || *r != 0)
            return ::testing::AssertionFailure() << "loader did not start";
        if (uploadBlocks) {
            for (const auto& b : res_.blocks) {
                int result = Send(sim::OP_UPLOAD, 0, b, 1024);
                if (result != 0)
                    return ::testing::AssertionFailure() << "upload result " << result;
            }
        }
        return ::testing::AssertionSuccess();
    }

    int Command(uint8_t op, uint32_t a1 = 0, uint32_t a2 = 0) {
        pc_.Write(Frame(op, a1, a2));
        auto r = pc_.ReadByte();
        return r ? *r : -1;
    }

    // Reads one block frame after its lead byte 0x02.
    std::optional<Block> ReadBlockBody() {
        Bytes head = pc_.Read(4);
        if (head.size() != 4)
            return std::nullopt;
        Block b;
        b.number = static_cast<uint16_t>(head[0] | (head[1] << 8));
        size_t len = head[2] | (head[3] << 8);
        b.payload = pc_.Read(len);
        Bytes crc = pc_.Read(2);
        if (b.payload.size() != len || crc.size() != 2)
            return std::nullopt;
        b.crcOk = (crc[0] | (crc[1] << 8)) == TableCrc(b.payload.data(), len);
        return b;
    }

    // CMD_READ as the PC does it; `answer` picks the reply to each block (default: ACK when
    // the CRC is good, 0x16 otherwise). Returns the result byte (-1: none).
    int ReadRange(uint32_t address, uint32_t length, std::vector<Block>& blocks,
                  std::function<uint8_t(const Block&)> answer = {}) {
        pc_.Write(Frame(sim::OP_READ, address, length));
        pc_.WriteByte(0x06);
        size_t got = 0;
        int lastAccepted = -1;
        while (got < length) {
            auto lead = pc_.ReadByte();
            if (!lead)
                return -1;
            if (*lead == 0x14)
                break;
            if (*lead != 0x02)
                continue;
            auto b = ReadBlockBody();
            if (!b)
                return -1;
            blocks.push_back(*b);
            uint8_t a = answer ? answer(*b) : (b->crcOk ? 0x06 : 0x16);
            // A careful PC takes a repeat of the block it has just accepted as a lost ACK.
            bool repeat = b->number == lastAccepted;
            if (a == 0x06 && !repeat) {
                got += b->payload.size();
                lastAccepted = b->number;
            }
            pc_.WriteByte(a);
            if (a == 0x18)
                break;
        }
        auto r = pc_.ReadByte();
        return r ? *r : -1;
    }

    // CMD_WRITE / CMD_UPLOAD as the PC does it, in blocks of at most `chunk` bytes. Answers
    // other than ACK are collected in `answers`; NAKs resend the same block.
    int Send(uint8_t op, uint32_t address, const Bytes& data, size_t chunk,
             std::vector<uint8_t>* answers = nullptr) {
        pc_.Write(op == sim::OP_UPLOAD ? Frame(op, static_cast<uint32_t>(data.size()))
                                       : Frame(op, address, static_cast<uint32_t>(data.size())));
        if (!pc_.WaitFor(0x06))
            return -2;
        uint16_t number = 1;
        for (size_t pos = 0; pos < data.size(); ++number) {
            size_t n = std::min(chunk, data.size() - pos);
            Bytes payload(data.begin() + pos, data.begin() + pos + n);
            for (;;) {
                pc_.Write(BlockFrame(number, payload));
                auto a = pc_.ReadByte();
                if (!a)
                    return -3;
                if (answers)
                    answers->push_back(*a);
                if (*a == 0x06)
                    break;
                if (*a == 0x14) {
                    auto r = pc_.ReadByte();
                    return r ? *r : -1;
                }
            }
            pos += n;
        }
        auto r = pc_.ReadByte();
        return r ? *r : -1;
    }

    test::TempDir dir_;  // first: removed after the phone that uses its files
    std::unique_ptr<Simulator> sim_;
    TestPc pc_;
    sim::LoaderResource res_;
    std::string resPath_;
};

}  // namespace quorlan::simtest
