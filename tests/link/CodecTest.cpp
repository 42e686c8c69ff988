// The pure codecs: CRC-16, S-records, sector room, window check, elapsed time, safe formatting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkCodec.h"

namespace quorlan {
namespace {

std::uint16_t Crc(const std::string& s) {
    return Crc16(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// With a zero start value, an empty input and a lone zero byte both leave the register at 0.
TEST(Crc16Test, CheckValues) {
    EXPECT_EQ(Crc("123456789"), 0x31C3);
    EXPECT_EQ(Crc("abc"), 0x9DD6);
    EXPECT_EQ(Crc(""), 0);
    const std::uint8_t zero = 0;
    EXPECT_EQ(Crc16(&zero, 1), 0);
}

TEST(Crc16Test, EveryLengthAndAlignmentMatchesTheBitwiseDefinition) {
    // Eight bytes are taken at a time: lengths around and beyond that, from every offset.
    const auto bitwise = [](const std::uint8_t* bytes, std::size_t count) {
        // Reference definition: the register starts at 0, each byte is XORed into its high half,
        // then eight shifts apply polynomial 0x1021 whenever the top bit falls out.
        std::uint16_t crc = 0;
        for (std::size_t i = 0; i < count; ++i) {
            crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021
                                                                     : crc << 1);
        }
        return crc;
    };
    std::vector<std::uint8_t> bytes(1100);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        // The buffer is filled reproducibly, keeping the top bits because the low bits of this
        // kind of generator repeat with short periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    for (std::size_t offset = 0; offset < 8; ++offset) {
        // 1031 is 128 groups of eight plus a seven-byte tail; offsets 0 to 7 pair each tail length
        // with each alignment, and 7 + 1031 still fits in the 1100 bytes.
        for (std::size_t count : {1, 2, 7, 8, 9, 15, 16, 17, 63, 1024, 1031}) {
            ASSERT_EQ(Crc16(bytes.data() + offset, count), bitwise(bytes.data() + offset, count))
                << count << " bytes from " << offset;
        }
    }
}

std::string Encode(const std::vector<std::uint8_t>& bytes) {
    std::string text(SRecordLength(bytes.size()), '?');
    std::size_t n = EncodeSRecords(bytes.data(), bytes.size(), text.data());
    EXPECT_EQ(n, text.size());
    return text;
}

std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}

TEST(SRecordTest, ThreeBytes) {
    // Count 07 covers 3 address bytes, 3 data bytes and the checksum; 07+40+00+00+01+02+03 = 0x4D,
    // complemented to 0xB2. The S8 line sums to 0x44, giving 0xBB.
    EXPECT_EQ(Encode({1, 2, 3}), "S207400000010203B2\r\nS804400000BB\r\n");
    EXPECT_EQ(SRecordLength(3), 34u);
}

TEST(SRecordTest, ThirtyTwoAndThirtyThreeBytes) {
    std::string t32 = Encode(Counting(32));
    EXPECT_EQ(t32.size(), 78u + 14u);
    EXPECT_EQ(t32.substr(0, 10), "S224400000");
    std::string t33 = Encode(Counting(33));
    ASSERT_EQ(t33.size(), 108u);
    EXPECT_EQ(t33.substr(0, 10), "S224400000");
    EXPECT_EQ(t33.substr(74, 4), "AB\r\n");  // checksum of the full record
    // The 33rd byte (0x20) opens a record at 0x400020: 05+40+00+20+20 = 0x85 gives checksum 0x7A.
    EXPECT_EQ(t33.substr(78), "S205400020207A\r\nS804400000BB\r\n");
}

TEST(SRecordTest, LengthFormula) {
    for (std::size_t n : {1u, 31u, 32u, 33u, 64u, 65u, 1000u, 65535u}) {
        // Each record of up to 32 bytes costs 14 characters of framing plus two per byte, and the
        // S8 line adds 14: for 33 bytes, 28 + 66 + 14 = 108.
        EXPECT_EQ(SRecordLength(n), 14 * ((n + 31) / 32) + 2 * n + 14) << n;
        EXPECT_EQ(Encode(Counting(n)).size(), SRecordLength(n)) << n;
    }
    // The last record of the largest image still has a six-digit address below 0x410000.
    std::string big = Encode(Counting(65535));
    // 65535 = 2047 × 32 + 31, so the last record starts 0xFFE0 past the base with count 0x23 = 3 +
    // 31 + 1.
    EXPECT_NE(big.find("S22340FFE0"), std::string::npos);
}

TEST(SectorRoomTest, Table) {
    struct Row {
        int window;
        std::uint32_t offset, room;
    };
    // Room runs to the end of the offset's sector: window 1 has 0x2000-byte sectors below 0x10000
    // and 0x10000-byte ones above, window 2 the reverse split at 0x7F0000, and other windows give
    // 0.
    const Row rows[] = {
        {1, 0x0, 0x2000},       {1, 0x1000, 0x1000},    {1, 0xFFFF, 0x1},
        {1, 0x10000, 0x10000},  {1, 0x10001, 0xFFFF},   {2, 0x0, 0x10000},
        {2, 0x500000, 0x10000}, {2, 0x7F0000, 0x10000}, {2, 0x7F0001, 0x1FFF},
        {2, 0x7F1000, 0x1000},  {2, 0x7FFFFF, 0x1},     {0, 0x0, 0},
        {3, 0x1000, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SectorRoom(r.offset, r.window), r.room) << r.window << " " << r.offset;
    }
}

TEST(WindowTest, Checks) {
    int w = 0;
    std::uint32_t off = 0;
    // Windows start at 0x1000000 and 0x2000000 and span 0x800000 bytes, the offset counting from
    // the window's start; one byte too many gives 56, an address below window 1 gives 57.
    EXPECT_EQ(CheckWindow(0x1000000, 0x800000, w, off), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(CheckWindow(0x1000000, 0x800001, w, off), 56);
    EXPECT_EQ(CheckWindow(0x0FFFFFF, 1, w, off), 57);
    EXPECT_EQ(CheckWindow(0x2500000, 0x300000, w, off), 0);
    EXPECT_EQ(off, 0x500000u);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(CheckWindow(0x2500000, 0x300001, w, off), 56);
    EXPECT_EQ(CheckWindow(0x2000000, 0x600000, w, off), 0);
    EXPECT_EQ(CheckWindow(0x2000000, 0xFFFFFFFFull, w, off), 56);   // a file that did not open
    EXPECT_EQ(CheckWindow(0xFFFFFFFF, 0xFFFFFFFFull, w, off), 56);  // no wrap-around
}

TEST(ElapsedTest, MinutesAndSeconds) {
    EXPECT_EQ(FormatElapsed(0), "[00:00]");
    EXPECT_EQ(FormatElapsed(75), "[01:15]");
    // 3725 s is 1 h 2 min 5 s: whole hours are dropped, not added to the minutes.
    EXPECT_EQ(FormatElapsed(3725), "[02:05]");
}

TEST(FormatTextTest, FillsInOrderAndNeverMisreads) {
    EXPECT_EQ(FormatText("File = %s, Offset = 0x%x, Size = 0x%x", {"a.bin", 0x1000000u, 0x800000u}),
              "File = a.bin, Offset = 0x1000000, Size = 0x800000");
    EXPECT_EQ(FormatText("Port speed %d", {460800u}), "Port speed 460800");
    EXPECT_EQ(FormatText("100%% %d", {5}), "100% 5");
    // A table text with the wrong placeholders (a broken language module) cannot crash us.
    EXPECT_EQ(FormatText("%s %s %s", {7}), "7  ");
    EXPECT_EQ(FormatText("%d", {"text"}), "text");
    // Unhandled conversions and a lone trailing % are copied literally and take no argument.
    EXPECT_EQ(FormatText("%n %p %", {1}), "%n %p %");
}

}  // namespace
}  // namespace quorlan
