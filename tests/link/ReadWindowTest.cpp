// A file read through a window: the bytes of every piece as the file has them, wherever the walk
// goes, and a file that shrinks under the reader refused at the first piece it no longer holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "Bytes.h"
#include "Files.h"
#include "TempDir.h"
#include "system/Files.h"

namespace quorlan {
namespace {

using namespace test;

// The bytes the window gives for `count` bytes at `at`, or none when it refuses them.
Bytes Piece(ReadWindow& window, std::uint64_t at, std::size_t count, int& error) {
    const std::uint8_t* data = nullptr;
    error = window.Get(at, count, data);
    return error == 0 ? Bytes(data, data + count) : Bytes{};
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// A file of `size` pattern bytes, open for reading, seen through a window of 4096 bytes.
struct WindowedFile {
    explicit WindowedFile(std::size_t size, std::uint32_t seed) : data(Pattern(size, seed)) {
        EXPECT_TRUE(WriteFile(dir / "f", data));
        EXPECT_EQ(file.OpenRead(dir / "f"), 0);
        window = ReadWindow(file.Descriptor(), data.size(), 4096);
    }
    TempDir dir;
    Bytes data;
    File file;
    ReadWindow window{-1};  // the file's, once it is open
};

TEST(ReadWindowTest, EveryPieceHasTheFilesBytesWhereverTheWalkGoes) {
    WindowedFile f(10000, 3);
    const Bytes& data = f.data;
    ReadWindow& window = f.window;
    // Pieces inside the window, across its edge, larger than it, back to the start (a flash
    // that starts a sector again), the last bytes, and nothing.
    struct Case {
        std::uint64_t at;
        std::size_t count;
    } const cases[] = {{0, 1000},  {1000, 1000}, {2000, 3000}, {5000, 4500}, {1024, 1000},
                       {0, 10000}, {9999, 1},    {10000, 0},   {4000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.at) + ", " + std::to_string(c.count) + " bytes");
        int error = -1;
        EXPECT_EQ(Piece(window, c.at, c.count, error), Slice(data, c.at, c.count));
        EXPECT_EQ(error, 0);
    }
    // Past the file's end: refused, whether the window reaches there or not.
    int error = 0;
    EXPECT_TRUE(Piece(window, 9000, 1001, error).empty());
    EXPECT_EQ(error, EIO);
    EXPECT_TRUE(Piece(window, 20000, 1, error).empty());
    EXPECT_EQ(error, EIO);
}

TEST(ReadWindowTest, AFileThatShrinksIsRefusedAtTheFirstPieceItNoLongerHolds) {
    WindowedFile f(8192, 4);
    const Bytes& data = f.data;
    ReadWindow& window = f.window;
    int error = -1;
    EXPECT_EQ(Piece(window, 0, 1024, error), Slice(data, 0, 1024));
    // Cut to 5000 bytes while the window holds the first 4096: what it read stays as it was
    // read; the next window has only 904 of the 1024 bytes asked for.
    File writer;
    ASSERT_EQ(writer.OpenExisting(f.dir / "f"), 0);
    ASSERT_EQ(writer.Truncate(5000), 0);
    EXPECT_EQ(Piece(window, 3072, 1024, error), Slice(data, 3072, 1024));
    EXPECT_TRUE(Piece(window, 4096, 1024, error).empty());
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(Piece(window, 4096, 904, error), Slice(data, 4096, 904));
}

}  // namespace
}  // namespace quorlan
