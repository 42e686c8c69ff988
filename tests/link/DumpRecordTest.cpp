// The dump's resume record, a dump continued from it or started over, and a flash file
// checked against the checksum beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "DumpFile.h"
#include "DumpFileFixture.h"
#include "Files.h"
#include "JobCheck.h"
#include "OtherUser.h"
#include "ProcessRunner.h"
#include "TempDir.h"

namespace quorlan {
namespace {

using namespace test;

// A dump cut after 7 of 10 blocks is probed, resumed, cut back to 6 blocks and finished; the
// result must equal the source.
TEST(DumpResumeTest, RecordRoundTripAndContinuedDumpIsWhole) {
    TempDir dir;
    const std::string target = dir / "t";
    const Bytes data = Pattern(kRegion.size, 5);
    // Lower bound for the time stored in the record, checked below with the current time as the
    // upper bound.
    const std::int64_t before = std::time(nullptr);
    {
        DumpFile file;
        ASSERT_TRUE(file.Start(target, kRegion).Ok());
        AppendBlocks(file, Bytes(data.begin(), data.begin() + 7 * kBlock));
        EXPECT_EQ(file.Stored(), 7 * kBlock);
        // Cut here: the destructor abandons, keeping the .part and its record.
    }
    const ResumeProbe probe = ProbeResume(target, kRegion);
    ASSERT_TRUE(probe.Resumable());
    EXPECT_EQ(probe.part, dir / "t.part");
    EXPECT_EQ(probe.partLength, 7 * kBlock);
    EXPECT_EQ(probe.record.stored, 7 * kBlock);
    EXPECT_EQ(probe.record.region.region, kRegion.region);
    EXPECT_EQ(probe.record.region.address, kRegion.address);
    EXPECT_EQ(probe.record.region.size, kRegion.size);
    EXPECT_EQ(probe.record.region.blockSize, kRegion.blockSize);
    EXPECT_GE(probe.record.time, before);
    EXPECT_LE(probe.record.time, std::time(nullptr));

    DumpFile file;
    // Resume opens the .part but leaves the start unsettled until KeepFirst says how many stored
    // bytes stay.
    const ResumeProbe opened = file.Resume(target, kRegion);
    ASSERT_TRUE(opened.Resumable());
    ASSERT_TRUE(file.IsOpen());
    // Nothing may be appended before the start is settled.
    EXPECT_EQ(file.Append(data.data(), 1).fault, DumpFault::NotOpen);
    // Keeping more than the 7168 bytes stored (7 × 1024) fails as a Write fault.
    EXPECT_EQ(file.KeepFirst(7 * kBlock + 1).fault, DumpFault::Write);
    // The three blocks the region code compares with the phone.
    Bytes block(kBlock);
    for (std::uint64_t at : {0u, 3 * kBlock, 6 * kBlock}) {
        // ReadStored already works before KeepFirst, reading back what the .part holds.
        ASSERT_TRUE(file.ReadStored(at, block.data(), kBlock).Ok());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + at)) << at;
    }
    ASSERT_TRUE(file.KeepFirst(6 * kBlock).Ok());  // one block is read again
    // KeepFirst rewrites the record at once: stored drops to 6144 before any new Append.
    EXPECT_EQ(ProbeResume(target, kRegion).record.stored, 6 * kBlock);
    // The source resumes at 6144, so its last four blocks follow the six kept.
    AppendBlocks(file, data, 6 * kBlock);
    ASSERT_TRUE(file.Commit().Ok());
    EXPECT_EQ(ReadFile(target), data);
    // The kept bytes were hashed at the resume, so the checksum covers the whole file.
    EXPECT_EQ(file.Checksum(), Sha256Hex(data.data(), data.size()));
    // Commit removes t.part and t.part.info, leaving only the dump and its checksum.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"t", "t.sha256"}));
}

// KeepFirst(0) drops everything stored, and Start empties a .part and its record even when they
// could be resumed.
TEST(DumpResumeTest, KeepNothingStartsOverAndFreshStartReplacesBoth) {
    TempDir dir;
    const std::string target = dir / "t";
    {
        DumpFile file;
        ASSERT_TRUE(file.Start(target, kRegion).Ok());
        AppendBlocks(file, Pattern(4 * kBlock, 1));
    }
    {
        DumpFile file;
        ASSERT_TRUE(file.Resume(target, kRegion).Resumable());
        ASSERT_TRUE(file.KeepFirst(0).Ok());
        AppendBlocks(file, Pattern(kBlock, 2));
    }
    // The 4 KiB of pattern 1 are gone; only the block appended after KeepFirst(0) remains.
    EXPECT_EQ(ReadFile(dir / "t.part"), Pattern(kBlock, 2));
    DumpFile file;
    ASSERT_TRUE(file.Start(target, kRegion).Ok());
    EXPECT_EQ(ReadFile(dir / "t.part").size(), 0u);
    EXPECT_EQ(ProbeResume(target, kRegion).record.stored, 0u);
}

TEST(DumpResumeTest, RecordFollowsTheStoredBytes) {
    TempDir dir;
    const std::string target = dir / "t";
    {
        DumpFile file(std::chrono::milliseconds(0));  // a record after every block
        ASSERT_TRUE(file.Start(target, kRegion).Ok());
        for (int i = 1; i <= 3; ++i) {
            AppendBlocks(file, Pattern(kBlock, i));
            const ResumeProbe probe = ProbeResume(target, kRegion);
            // With a zero wait each probe matches Stored() exactly, block by block.
            EXPECT_EQ(probe.record.stored, file.Stored());
            EXPECT_EQ(probe.partLength, file.Stored());  // written before the record
        }
    }
    // A program that dies in the middle of a dump leaves a record that may lag behind the .part,
    // never one that runs ahead of it: the .part can be continued. Blocks appended since the
    // last record may still wait in memory and die with the program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DumpFile file;
        // The child reports only through its exit status; a gtest failure inside it would not
        // reach the parent's results.
        if (!file.Start(target, kRegion).Ok())
            ::_exit(1);
        const Bytes data = Pattern(5 * kBlock, 6);
        for (std::size_t at = 0; at < data.size(); at += kBlock) {
            if (!file.Append(data.data() + at, kBlock).Ok())
                ::_exit(1);
        }
        ::_exit(0);  // no destructor, no Abandon
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means every Append succeeded in the child.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ResumeProbe probe = ProbeResume(target, kRegion);
    EXPECT_TRUE(probe.Resumable());
    EXPECT_LE(probe.partLength, 5 * kBlock);
    // With the default wait any number of the five blocks may be missing, so only the order is
    // checked: record ≤ .part ≤ 5120 bytes.
    EXPECT_LE(probe.record.stored, probe.partLength);
}

// Rewrites one line of the record ("key=...").
void EditRecord(const std::string& path, const std::string& key, const std::string& line) {
    std::string text = ReadText(path);
    // The search includes the preceding newline so a key cannot match inside another line, which
    // also means the first line cannot be edited.
    const std::size_t at = text.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find('\n', at + 1);
    // Replaces from after the newline up to the next one; for a last line without a newline, end
    // is npos and the rest is replaced.
    text.replace(at + 1, end - at - 1, line);
    WriteFile(path, text);
}

// Each case spoils a 4-block cut dump one way, and ProbeResume and Resume must both name the same
// refusal, open nothing and leave the .part's bytes alone.
TEST(DumpResumeTest, EveryReasonNotToResume) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;  // after a cut dump of 4 blocks
        ResumeRefusal refusal;
    };
    const std::string record = "t.part.info";
    const std::vector<Case> cases{
        {"NoPart",
         [](const TempDir& d) {
             ::unlink((d / "t.part").c_str());
             ::unlink((d / "t.part.info").c_str());
         },
         ResumeRefusal::NoPart},
        {"NoRecord", [&](const TempDir& d) { ::unlink((d / record).c_str()); },
         ResumeRefusal::NoRecord},
        {"Garbage", [&](const TempDir& d) { WriteFile(d / record, "\x01\x02 not a record\n"); },
         ResumeRefusal::RecordDamaged},
        {"Empty", [&](const TempDir& d) { WriteFile(d / record, ""); },
         ResumeRefusal::RecordDamaged},
        {"CutInALine",
         [&](const TempDir& d) {
             std::string t = ReadText(d / record);
             // The record loses its last three characters, so it ends part way through.
             WriteFile(d / record, t.substr(0, t.size() - 3));
         },
         ResumeRefusal::RecordDamaged},
        {"KeyMissing", [&](const TempDir& d) { EditRecord(d / record, "block", "blok=1024"); },
         ResumeRefusal::RecordDamaged},
        {"KeyTwice", [&](const TempDir& d) { EditRecord(d / record, "block", "size=10240"); },
         ResumeRefusal::RecordDamaged},
        {"NotANumber", [&](const TempDir& d) { EditRecord(d / record, "stored", "stored=4096x"); },
         ResumeRefusal::RecordDamaged},
        {"StoredPastSize",
         [&](const TempDir& d) { EditRecord(d / record, "stored", "stored=10241"); },
         ResumeRefusal::RecordDamaged},
        {"RecordIsALink",
         [&](const TempDir& d) {
             ::rename((d / record).c_str(), (d / "elsewhere").c_str());
             // The record keeps valid contents, moved to elsewhere; only reaching it through a
             // link makes it damaged.
             Symlink(d / "elsewhere", d / record);
         },
         ResumeRefusal::RecordDamaged},
        {"OtherRegion", [&](const TempDir& d) { EditRecord(d / record, "region", "region=1"); },
         ResumeRefusal::OtherRegion},
        {"OtherAddress",
         [&](const TempDir& d) { EditRecord(d / record, "address", "address=33554432"); },
         ResumeRefusal::OtherRegion},
        {"OtherSize", [&](const TempDir& d) { EditRecord(d / record, "size", "size=8388608"); },
         ResumeRefusal::OtherRegion},
        {"PartShorter",
         [](const TempDir& d) { ASSERT_EQ(::truncate((d / "t.part").c_str(), 4 * kBlock - 1), 0); },
         ResumeRefusal::PartShorter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir / "t";
        {
            DumpFile file;
            ASSERT_TRUE(file.Start(target, kRegion).Ok());
            AppendBlocks(file, Pattern(4 * kBlock, 9));
        }
        // Each refusal is shown to come from the spoiling, not from the cut dump itself.
        ASSERT_TRUE(ProbeResume(target, kRegion).Resumable());  // unspoilt, it would resume
        c.spoil(dir);
        const Bytes part = ReadFile(dir / "t.part");
        const ResumeProbe probe = ProbeResume(target, kRegion);
        // A refusal is not a failure: the status stays Ok and the reason travels in refusal.
        EXPECT_TRUE(probe.status.Ok());
        EXPECT_EQ(static_cast<int>(probe.refusal), static_cast<int>(c.refusal));
        DumpFile file;
        const ResumeProbe opened = file.Resume(target, kRegion);
        EXPECT_EQ(static_cast<int>(opened.refusal), static_cast<int>(c.refusal));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(ReadFile(dir / "t.part"), part);  // looking changed nothing
        // Every reason, NoPart included, has a non-empty description.
        EXPECT_FALSE(DescribeResumeRefusal(probe, target, 0).empty());
    }
}

// The reader accepts upper-case hex, the '*' binary marker, CRLF and lines for other names; a
// checksum file naming only another file is Unreadable.
TEST(DumpChecksumTest, FlashFileAgainstItsChecksum) {
    const Bytes data = Pattern(3000, 4);
    const std::string sum = Sha256Hex(data.data(), data.size());
    std::string upper = sum;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;  // dir/"f.bin" holds `data` already
        std::string file;
        SumState state;
        int error;
    };
    const std::vector<Case> cases{
        {"NoChecksum", [](const TempDir&) {}, "f.bin", SumState::None, 0},
        {"Match", [&](const TempDir& d) { WriteFile(d / "f.bin.sha256", sum + "  f.bin\n"); },
         "f.bin", SumState::Match, 0},
        {"BinaryMarkerAndUpperCase",
         [&](const TempDir& d) {
             // The f.bin line comes second, so lines are picked by name, and the '*' and CRLF must
             // be stripped before comparing.
             WriteFile(d / "f.bin.sha256", upper + " *other\n" + upper + " *f.bin\r\n");
         },
         "f.bin", SumState::Match, 0},
        {"Changed",
         [&](const TempDir& d) {
             WriteFile(d / "f.bin.sha256", sum + "  f.bin\n");
             Bytes changed = data;
             // Flipping the top bit of the last byte changes the file's digest.
             changed.back() ^= 0x80;
             WriteFile(d / "f.bin", changed);
         },
         "f.bin", SumState::Mismatch, 0},
        {"NamesAnotherFile",
         [&](const TempDir& d) { WriteFile(d / "f.bin.sha256", sum + "  g.bin\n"); }, "f.bin",
         SumState::Unreadable, 0},
        {"ChecksumIsAFolder", [](const TempDir& d) { Mkdir(d / "f.bin.sha256"); }, "f.bin",
         SumState::Unreadable, EISDIR},
        {"LinkWithChecksumBesideTheRealFile",
         [&](const TempDir& d) {
             WriteFile(d / "f.bin.sha256", sum + "  f.bin\n");
             Symlink("f.bin", d / "link.bin");
         },
         "link.bin", SumState::Match, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "f.bin", data);
        c.make(dir);
        const SumCheck check = CheckSha256File(dir / c.file);
        EXPECT_EQ(static_cast<int>(check.state), static_cast<int>(c.state));
        // error is 0 unless the checksum file cannot be read at all; a folder in its place gives
        // EISDIR.
        EXPECT_EQ(check.error, c.error);
        if (c.state == SumState::Mismatch) {
            EXPECT_EQ(check.expected, sum);
            const Bytes now = ReadFile(dir / "f.bin");
            // actual is the digest of the file as it now is, and expected is the one in the
            // checksum file.
            EXPECT_EQ(check.actual, Sha256Hex(now.data(), now.size()));
            const std::string message = DescribeSumCheck(check, dir / c.file);
            EXPECT_NE(message.find(check.expected), std::string::npos) << message;
            EXPECT_NE(message.find(check.actual), std::string::npos) << message;
        }
        // Only Match and None give an empty description; every other state has something to
        // report.
        EXPECT_EQ(DescribeSumCheck(check, dir / c.file).empty(),
                  c.state == SumState::Match || c.state == SumState::None);
    }
}

}  // namespace
}  // namespace quorlan
