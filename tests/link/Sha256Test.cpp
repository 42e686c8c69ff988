// SHA-256 against the standard test vectors, fed whole and in pieces of every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Sha256.h"

namespace quorlan {
namespace {

struct Vector {
    std::string message;
    const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 448 bits: the padding does not fit, so a second block holds only padding and length.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
};

TEST(Sha256Test, StandardVectors) {
    for (const Vector& v : kVectors)
        EXPECT_EQ(Sha256Hex(v.message.data(), v.message.size()), v.digest) << v.message;
}

TEST(Sha256Test, OneMillionA) {
    // Fed in pieces of 1000, as a dump feeds its blocks.
    const std::string thousand(1000, 'a');
    Sha256 hash;
    for (int i = 0; i < 1000; ++i)
        hash.Update(thousand.data(), thousand.size());
    EXPECT_EQ(Sha256::Hex(hash.Finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, PiecesGiveTheSameDigestAsTheWhole) {
    // Every split point of a message that spans several blocks, including splits that leave a
    // piece of 55, 56 and 64 bytes pending: the buffering must not change the result.
    std::string message;
    for (int i = 0; i < 200; ++i)
        message.push_back(static_cast<char>(i * 7 + 3));
    const std::string whole = Sha256Hex(message.data(), message.size());
    Sha256 hash;
    for (std::size_t split = 0; split <= message.size(); ++split) {
        hash.Update(message.data(), split);
        hash.Update(message.data() + split, message.size() - split);
        ASSERT_EQ(Sha256::Hex(hash.Finish()), whole) << "split at " << split;
    }
    // Finish starts over: the next digest is of the next bytes only.
    hash.Update("abc", 3);
    EXPECT_EQ(Sha256::Hex(hash.Finish()), kVectors[1].digest);
}

TEST(Sha256Test, TheShaInstructionsCompressAsThePlainCode) {
    if (!sha256::HasShaInstructions())
        GTEST_SKIP() << "this processor has no SHA instructions";
    // Random chunks from random states, one chunk and several in a call: the vector code keeps
    // the state in another order and carries it from chunk to chunk.
    std::mt19937 random(31);
    std::vector<std::uint8_t> chunks(64 * 9);
    for (std::size_t count = 1; count <= 9; ++count) {
        for (int round = 0; round < 20; ++round) {
            for (auto& byte : chunks)
                byte = static_cast<std::uint8_t>(random());
            sha256::State plain{};
            for (auto& word : plain)
                word = random();
            sha256::State vector = plain;
            sha256::CompressPlain(plain, chunks.data(), count);
            sha256::CompressWithShaInstructions(vector, chunks.data(), count);
            ASSERT_EQ(vector, plain) << count << " chunks, round " << round;
        }
    }
}

}  // namespace
}  // namespace quorlan
