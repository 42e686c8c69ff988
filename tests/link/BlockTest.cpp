// The block protocol with the test playing the loader byte by byte over a pseudo-terminal.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "LinkFixture.h"
#include "TempDir.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

// Builds the frame the tests expect on the line, or play as the loader: lead byte 0x02, the block
// number and the payload length each as two little-endian bytes, the payload, then the CRC-16 of
// the payload alone, low byte first. A frame is 5 + n + 2 bytes, e.g. 107 for 100 bytes. badCrc
// flips bits of the checksum only and leaves the header and payload intact.
Bytes Frame(std::uint16_t number, const Bytes& payload, bool badCrc = false) {
    Bytes f{0x02, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(payload.size()),
            static_cast<std::uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint16_t crc = Crc16(payload.data(), payload.size());
    if (badCrc)
        crc ^= 0x5A5A;
    f.push_back(static_cast<std::uint8_t>(crc));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
}

// Deterministic bytes, seed + 13·i truncated to 8 bits, so different seeds give different blocks
// and a resent frame can be compared byte for byte.
Bytes Payload(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

class BlockTest : public LinkFixture {
protected:
    void SetUp() override {
        // A 2048-byte block makes SendBuffer cut 5000 bytes into 2048 + 2048 + 904.
        settings.blockSize = 2048;
        OpenQuiet();
    }
    // Joining here keeps the thread from still being joinable when the fixture is destroyed, which
    // would call std::terminate, e.g. after an assertion returns before JoinFar.
    void TearDown() override {
        if (far.joinable())
            far.join();
    }
    // Runs the loader's side on its own thread, since the send and receive calls block until the
    // far end answers. Only one far thread can run at a time: assigning to a joinable std::thread
    // terminates.
    void Far(std::function<void()> body) { far = std::thread(std::move(body)); }
    void JoinFar() {
        if (far.joinable())
            far.join();
    }
    // The flags parameter lets a test pass O_RDONLY, so that writing a received payload fails.
    int OpenOut(const std::string& name, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
        return ::open((dir + "/" + name).c_str(), flags | O_CLOEXEC, 0644);
    }
    // Collects the byte counts of progress-step events in order. The tests show them as running
    // totals (2048, 4096, 5000), and a duplicate block repeats the previous total.
    std::vector<std::uint32_t> Steps() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : obs.Events()) {
            if (e.kind == Event::ProgressStep)
                out.push_back(e.a);
        }
        return out;
    }
    TempDir temp;
    std::string dir = temp.Path().string();
    std::thread far;
};

TEST_F(BlockTest, SendBufferCutsIntoNumberedBlocks) {
    const Bytes data = Payload(5000, 1);
    std::vector<Bytes> frames;
    // The far end's first ACK is what lets the sender start; each later ACK answers one frame.
    Far([&] {
        pty.Send(Hex("06"));
        for (std::size_t len : {2048u, 2048u, 904u}) {
            frames.push_back(pty.Receive(5 + len + 2));
            pty.Send(Hex("06"));
        }
    });
    EXPECT_EQ(link->Blocks().SendBuffer(data.data(), 5000, false), 0);
    JoinFar();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], Frame(1, Bytes(data.begin(), data.begin() + 2048)));
    EXPECT_EQ(frames[1], Frame(2, Bytes(data.begin() + 2048, data.begin() + 4096)));
    EXPECT_EQ(frames[2], Frame(3, Bytes(data.begin() + 4096, data.end())));
    EXPECT_EQ(Lines(), (Lines_{"black:Transmitting started", "black:Transmitting finished!"}));
    EXPECT_EQ(Steps(), (std::vector<std::uint32_t>{2048, 4096, 5000}));
    // Nothing follows the third ACK: no end marker is sent after the last block.
    EXPECT_TRUE(pty.ReceiveAll().empty());
}

TEST_F(BlockTest, NaksResendTheSameFrameWithoutCounting) {
    const Bytes data = Payload(100, 2);
    std::vector<Bytes> seen;
    Far([&] {
        // Answers 0x15, 0x16 and 0x17 in turn, ten times. Each brings the same frame again, still
        // numbered 7, and only the eleventh answer, an ACK, ends the call with 0.
        for (int i = 0; i < 10; ++i) {
            seen.push_back(pty.Receive(107));
            pty.Send(Bytes{static_cast<std::uint8_t>(0x15 + i % 3)});
        }
        seen.push_back(pty.Receive(107));
        pty.Send(Hex("06"));
    });
    EXPECT_EQ(link->Blocks().SendBlock(data.data(), 100, 7), 0);
    JoinFar();
    for (const auto& f : seen)
        EXPECT_EQ(f, Frame(7, data));
    EXPECT_TRUE(Lines().empty());
}

struct SilentCase {
    const char* name;
    Bytes answers;  // one per wait; empty: silence
    Lines_ lines;
};

// Five waits without a usable answer: CAN and 52, the frame sent once.
TEST_F(BlockTest, FiveFailedAnswerWaits) {
    const Lines_ timeouts(5, "red:Timeout (2) (Serial_XM:180)");
    // Each of the five bytes in "unknown answers" uses up one wait without logging, so both cases
    // end the same way and only silence logs the timeouts.
    const SilentCase cases[] = {
        {"silence", {}, timeouts},
        {"unknown answers", Hex("00 20 00 20 13"), {}},
    };
    const Bytes data = Payload(10, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        obs.Clear();
        // The fake clock's sleep total grows across cases, so only the difference since this case
        // began is checked: five silent waits must sleep at least 10 s between them.
        const std::uint32_t slept = clock.SleptMs();
        pty.Send(c.answers);
        EXPECT_EQ(link->Blocks().SendBlock(data.data(), 10, 1), 52);
        Bytes expected = Frame(1, data);
        // After the fifth failed wait the sender adds one CAN byte, 0x18; the frame itself is not
        // resent.
        expected.push_back(0x18);
        EXPECT_EQ(pty.Receive(expected.size()), expected);
        EXPECT_TRUE(pty.ReceiveAll().empty());
        EXPECT_EQ(Lines(), c.lines);
        if (c.answers.empty()) {
            EXPECT_GE(clock.SleptMs() - slept, 10000u);
        }
    }
}

TEST_F(BlockTest, AbortAnswerIs51WithoutCan) {
    const Bytes data = Payload(10, 4);
    // 0x14 as the answer ends the send at once with 51, and unlike a run of failed waits, no CAN
    // follows.
    pty.Send(Hex("14"));
    EXPECT_EQ(link->Blocks().SendBlock(data.data(), 10, 1), 51);
    EXPECT_EQ(pty.Receive(17), Frame(1, data));
    EXPECT_TRUE(pty.ReceiveAll().empty());
    EXPECT_EQ(Lines(), Lines_{"red:Error (51) (Serial_XM:173)"});
}

TEST_F(BlockTest, NoAckSendsNothing) {
    const Bytes data = Payload(10, 5);
    pty.Send(Hex("00 15 18"));  // three bytes that are not an ACK, then silence
    // The sender waits for an ACK before any frame. 0x15 and 0x18 count as non-ACK here too, and
    // after the silence it returns 50 without writing a byte.
    EXPECT_EQ(link->Blocks().SendBuffer(data.data(), 10, true), 50);
    EXPECT_TRUE(pty.ReceiveAll().empty());
    EXPECT_EQ(Lines(),
              (Lines_{"red:Timeout (2) (Serial_XM:98)", "red:Error (50) (Serial_XM:199)"}));
}

TEST_F(BlockTest, UploadBufferReturnsTheLoadersResult) {
    const Bytes data = Payload(300, 6);
    Far([&] {
        // The upload command carries the length 300 as four little-endian bytes (2C 01 00 00)
        // after its first two bytes, and it must be ACKed before the frame goes out.
        EXPECT_EQ(pty.Receive(6), Hex("05 14 2C 01 00 00"));
        pty.Send(Hex("06"));
        EXPECT_EQ(pty.Receive(307), Frame(1, data));
        // An ACK for the frame, then the loader's result byte 0xFE, which UploadBuffer returns as
        // 254 and reports with the hint for a refused command.
        pty.Send(Hex("06 FE"));
    });
    EXPECT_EQ(link->UploadBuffer(data.data(), 300, true), 254);
    JoinFar();
    EXPECT_EQ(Lines(),
              (Lines_{"grey:Response [0xfe]", "red:Command not implemented (254) (Serial_XM:356)",
                      "black:The loader refused the command: try a smaller block size or a lower "
                      "speed in Options, or switch the phone off and connect again."}));
}

// ---------------------------------------------------------------- receiving

TEST_F(BlockTest, SixBadBlocksEndTheReceive) {
    const Bytes data = Payload(100, 7);
    Bytes answers;
    // Traced: bad 1 → 16; bad 2 → 16, good 1 → 06; bad 1 → 16; bad 2 → 16, good 1 (a duplicate,
    // not written again) → 06; bad 1 → 16; the sixth bad block → 18. There are six bad blocks in
    // all but never more than two in a row, so the limit counts the whole transfer.
    Far([&] {
        answers = pty.Receive(1);  // the opening ACK
        for (int i = 0; i < 6; ++i) {
            pty.Send(Frame(static_cast<std::uint16_t>(1 + i % 2), data, true));
            if (i % 2 == 1 && i < 5) {
                // A good block between bad ones: the budget spans the transfer.
                Bytes a = pty.Receive(1);
                answers.insert(answers.end(), a.begin(), a.end());
                pty.Send(Frame(1, data));
            }
            Bytes a = pty.Receive(1);
            answers.insert(answers.end(), a.begin(), a.end());
        }
    });
    const int fd = OpenOut("six.bin");
    const BlockProtocol::Received received = link->Blocks().ReceiveToFile(fd, 100000);
    // 58 marks the checksum limit. Only the first good block is kept, so 100 of 100000 bytes
    // arrived.
    EXPECT_EQ(received.code, 58);
    JoinFar();
    ::close(fd);
    // The opening ACK, NAKs for bad blocks, ACKs for good ones; the sixth bad block gets CAN.
    Bytes expected = Hex("06 16 16 06 16 16 06 16 18");
    EXPECT_EQ(answers, expected);
    // The log shows the checksum read from the frame (the good one xor 0x5A5A) beside the one
    // computed from the payload.
    const std::string mismatch = [&] {
        char buf[80];
        const std::uint16_t crc = Crc16(data.data(), data.size());
        std::snprintf(buf, sizeof buf, "black:0x%x (phone sent) != 0x%x (i receive)", crc ^ 0x5A5A,
                      crc);
        return std::string(buf);
    }();
    Lines_ lines = {"black:Receive started"};
    for (int i = 0; i < 6; ++i) {
        lines.push_back(mismatch);
        lines.push_back("red:XM CRC Error (58) (Serial_XM:312)");
        if (i == 0)  // what the damaged blocks mean, once
            lines.push_back(
                "black:Blocks arrived damaged and were asked for again: the line is noisy; try a "
                "lower speed or another cable.");
    }
    lines.push_back("black:Receive finished!");
    lines.push_back(
        "black:Receive incomplete: 100 of 100000 bytes arrived (blocks kept failing their "
        "checksum)");
    EXPECT_EQ(Lines(), lines);
}

TEST_F(BlockTest, StrayLeadAbortAndDuplicate) {
    const Bytes b1 = Payload(100, 8), b2 = Payload(50, 9);
    Bytes answers;
    Far([&] {
        auto take = [&] {
            Bytes a = pty.Receive(1);
            answers.insert(answers.end(), a.begin(), a.end());
        };
        take();
        pty.Send(Frame(1, b1));
        take();
        pty.Send(Frame(1, b1));  // our ACK was "lost": the same block again
        take();
        // Noise between blocks is no block: it is dropped, never answered (an ACK would be
        // taken for the answer to the next block).
        pty.Send(Hex("55 00 FF"));
        pty.Send(Frame(2, b2));
        take();
    });
    const int fd = OpenOut("dup.bin");
    const BlockProtocol::Received received = link->Blocks().ReceiveToFile(fd, 150);
    EXPECT_EQ(received.code, 0);
    JoinFar();
    ::close(fd);
    // One opening ACK plus one per frame, the duplicate included; the noise gets no answer.
    EXPECT_EQ(answers, Hex("06 06 06 06"));
    Bytes both = b1;
    both.insert(both.end(), b2.begin(), b2.end());
    EXPECT_EQ(ReadFile(dir + "/dup.bin"), both);
    EXPECT_EQ(received.bytes, 150u);
    // The duplicate is ACKed and reported again at 100 but not written twice. The file holds b1
    // then b2, and the receive ends with 0 on reaching the expected 150 bytes.
    EXPECT_EQ(Steps(), (std::vector<std::uint32_t>{100, 100, 150}));
    EXPECT_EQ(Lines(), (Lines_{"black:Receive started", "black:Receive finished!"}));
}

TEST_F(BlockTest, AbortLeadEndsWithoutCan) {
    // 0x14 in place of a lead byte ends the receive with code 0 though nothing arrived. Error 55
    // is logged, no CAN is sent and, unlike the failures, no "incomplete" line follows.
    pty.Send(Hex("14"));
    const int fd = OpenOut("abort.bin");
    const BlockProtocol::Received received = link->Blocks().ReceiveToFile(fd, 150);
    EXPECT_EQ(received.code, 0);
    ::close(fd);
    EXPECT_EQ(pty.ReceiveAll(), Hex("06"));  // the opening ACK only
    EXPECT_EQ(received.bytes, 0u);
    EXPECT_EQ(Lines(), (Lines_{"black:Receive started", "red:Error (55) (Serial_XM:326)",
                               "black:Receive finished!"}));
}

TEST_F(BlockTest, NoLeadByteIs54) {
    // With no lead byte at all, the receiver sends its opening ACK, then CAN, and returns 54.
    const int fd = OpenOut("none.bin");
    const BlockProtocol::Received received = link->Blocks().ReceiveToFile(fd, 150);
    EXPECT_EQ(received.code, 54);
    ::close(fd);
    EXPECT_EQ(pty.ReceiveAll(), Hex("06 18"));
    EXPECT_EQ(Lines(),
              (Lines_{"black:Receive started", "red:Error (54) (Serial_XM:281)",
                      "black:Receive finished!",
                      "black:Receive incomplete: 0 of 150 bytes arrived (no block arrived)"}));
}

// A payload that cannot be stored ends the receive: CAN, code 3, nothing claimed.
TEST_F(BlockTest, FailedFileWriteCancels) {
    const Bytes b1 = Payload(100, 10);
    // A read-only descriptor makes writing the first payload fail.
    const int fd = OpenOut("readonly.bin", O_RDONLY | O_CREAT);
    pty.Send(Frame(1, b1));
    const BlockProtocol::Received received = link->Blocks().ReceiveToFile(fd, 300);
    EXPECT_EQ(received.code, 3);
    ::close(fd);
    EXPECT_EQ(pty.ReceiveAll(), Hex("06 18"));
    // The block arrived but could not be stored, so it is not counted in bytes.
    EXPECT_EQ(received.bytes, 0u);
    EXPECT_EQ(Lines(), (Lines_{"black:Receive started", "red:Write (3) (Serial_XM:296)",
                               "black:Receive finished!",
                               "black:Receive incomplete: 0 of 300 bytes arrived (the file could "
                               "not be written)"}));
}

TEST_F(BlockTest, StopCancelsAfterTheBlockInProgress) {
    const Bytes b1 = Payload(100, 11);
    // The stop is requested before the receive starts, yet the first block is still read and
    // written. The receiver answers that block with CAN instead of an ACK and returns 0 with 100
    // bytes.
    link->RequestStop();
    pty.Send(Frame(1, b1));
    const int fd = OpenOut("stop.bin");
    const BlockProtocol::Received received = link->Blocks().ReceiveToFile(fd, 300);
    EXPECT_EQ(received.code, 0);
    ::close(fd);
    EXPECT_EQ(pty.ReceiveAll(), Hex("06 18"));
    EXPECT_EQ(received.bytes, 100u);
    EXPECT_EQ(ReadFile(dir + "/stop.bin"), b1);
}

}  // namespace
}  // namespace quorlan::test
