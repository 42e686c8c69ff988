// The dump's file: which targets are taken, the .part's rules, and the commit with its checksum.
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

using test::AppendBlocks;
using test::Bytes;
using test::FaultName;
using test::kBlock;
using test::kRegion;
using test::Mkdir;
using test::Pattern;
using test::ReadFile;
using test::ReadText;
using test::Symlink;
using test::TempDir;
using test::WriteFile;

// A path inside the directory, or as it stands when absolute.
std::string At(const TempDir& dir, const std::string& name) {
    // A name with a leading slash, such as /dev/null, lies outside the temporary folder and is
    // used unchanged.
    return !name.empty() && name.front() == '/' ? name : dir / name;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Uses lstat, so a dangling link or a link loop still counts as present.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Only the permission bits are kept, so results compare directly with chmod modes; stat follows
// links, giving the mode of what a link names.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One row per kind of target: make builds it in a fresh folder, and resolving, checking and
// starting must each report fault.
struct TargetCase {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::string target;
    DumpFault fault;
    std::string faultPath;  // the path the refusal names
    std::string realFile;   // where an accepted dump lands
};

// Built once and shared by both tests below; the commit test walks only the rows that are
// accepted.
const std::vector<TargetCase>& TargetCases() {
    static const std::vector<TargetCase> cases{
        {"Regular", [](const TempDir& d) { WriteFile(d / "t", "old"); }, "t", DumpFault::None, "",
         "t"},
        {"LinkToRegular",
         [](const TempDir& d) {
             Mkdir(d / "real");
             WriteFile(d / "real/t", "old");
             // A relative link resolves against its own folder, so the dump must land in
             // dir/real/t.
             Symlink("real/t", d / "t");
         },
         "t", DumpFault::None, "", "real/t"},
        {"AbsoluteLinkChain",
         [](const TempDir& d) {
             Mkdir(d / "real");
             WriteFile(d / "real/t", "old");
             // hop is absolute and t points to hop, so a chain mixing both kinds of link must be
             // followed to its end.
             Symlink(d / "real/t", d / "hop");
             Symlink("hop", d / "t");
         },
         "t", DumpFault::None, "", "real/t"},
        {"DanglingLink",
         [](const TempDir& d) {
             Mkdir(d / "real");
             // The link's end does not exist yet, but its folder does, so the dump is accepted and
             // creates real/new.
             Symlink("real/new", d / "t");
         },
         "t", DumpFault::None, "", "real/new"},
        {"DanglingLinkIntoNoFolder", [](const TempDir& d) { Symlink("nowhere/new", d / "t"); }, "t",
         DumpFault::FolderMissing, "nowhere", ""},
        {"Fifo", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "t").c_str(), 0644), 0); }, "t",
         DumpFault::TargetNotRegular, "t", ""},
        {"Device", [](const TempDir&) {}, "/dev/null", DumpFault::TargetNotRegular, "/dev/null",
         ""},
        {"Folder", [](const TempDir& d) { Mkdir(d / "t"); }, "t", DumpFault::TargetIsFolder, "t",
         ""},
        {"LinkToFolder",
         [](const TempDir& d) {
             Mkdir(d / "sub");
             // This refusal names the link t, while the read-only case behind a link names the
             // file ro.
             Symlink("sub", d / "t");
         },
         "t", DumpFault::TargetIsFolder, "t", ""},
        {"ReadOnlyFile",
         [](const TempDir& d) {
             WriteFile(d / "t", "old");
             ::chmod((d / "t").c_str(), 0444);
         },
         "t", DumpFault::TargetReadOnly, "t", ""},
        {"LinkToReadOnlyFile",
         [](const TempDir& d) {
             WriteFile(d / "ro", "old");
             ::chmod((d / "ro").c_str(), 0444);
             Symlink("ro", d / "t");
         },
         "t", DumpFault::TargetReadOnly, "ro", ""},
        {"MissingFolder", [](const TempDir&) {}, "nodir/t", DumpFault::FolderMissing, "nodir", ""},
        {"FileAsFolder", [](const TempDir& d) { WriteFile(d / "f", "x"); }, "f/t",
         DumpFault::FolderMissing, "f", ""},
        {"MissingFolderNamedWithSlash", [](const TempDir&) {}, "new/", DumpFault::FolderMissing,
         "new/", ""},
        // 0555: nobody may write it; root may, but is refused it as the file choosers refuse it.
        {"UnwritableFolder", [](const TempDir& d) { Mkdir(d / "sub", 0555); }, "sub/t",
         DumpFault::FolderNotWritable, "sub", ""},
        {"WritableFileInUnwritableFolder",
         [](const TempDir& d) {
             Mkdir(d / "sub");
             // The file itself stays writable; only its folder refuses, and the fault names the
             // folder, whose write bit the commit's rename needs.
             WriteFile(d / "sub/t", "old");
             ::chmod((d / "sub").c_str(), 0555);
         },
         "sub/t", DumpFault::FolderNotWritable, "sub", ""},
        {"LinkLoop",
         [](const TempDir& d) {
             // a and b point at each other, so resolving cannot finish and the target counts as
             // unchecked.
             Symlink("b", d / "a");
             Symlink("a", d / "b");
         },
         "a", DumpFault::TargetUnchecked, "a", ""},
    };
    return cases;
}

TEST(DumpTargetTest, EveryKindOfTarget) {
    for (const TargetCase& c : TargetCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        // Taken before resolving, checking and starting; only an accepted target may change this
        // listing.
        const std::vector<std::string> before = dir.Entries();
        const std::string target = At(dir, c.target);
        DumpTarget resolved;
        const DumpStatus s = ResolveDumpTarget(target, resolved);
        // Faults are compared as names so a failure prints something readable rather than a
        // number.
        EXPECT_STREQ(FaultName(s.fault), FaultName(c.fault));
        EXPECT_STREQ(FaultName(CheckDumpTarget(target).fault), FaultName(c.fault));
        DumpFile file;
        const DumpStatus started = file.Start(target, kRegion);
        EXPECT_STREQ(FaultName(started.fault), FaultName(c.fault));
        if (c.fault == DumpFault::None) {
            EXPECT_EQ(resolved.file, At(dir, c.realFile));
            EXPECT_TRUE(file.IsOpen());
            // Start creates the .part beside the real file at once, not at the first Append.
            EXPECT_TRUE(Exists(resolved.Part()));
            // Closes the dump; Abandon keeps the .part, as the destructor does in the resume
            // tests.
            file.Abandon();
        } else {
            EXPECT_EQ(s.path, At(dir, c.faultPath));
            EXPECT_FALSE(file.IsOpen());
            // A refused target leaves the folder as it was: no .part, no record.
            EXPECT_EQ(dir.Entries(), before);
        }
        ::chmod((dir / "sub").c_str(), 0755);
    }
}

// Every accepted target is dumped and committed; the contents must land in the real file while a
// link stays a link.
TEST(DumpTargetTest, CommitReplacesTheRealFileAndKeepsTheLink) {
    // 3 × 1024 + 100 bytes, so the last Append carries a 100-byte partial block.
    const Bytes data = Pattern(3 * kBlock + 100, 7);
    for (const TargetCase& c : TargetCases()) {
        if (c.fault != DumpFault::None)
            continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        const std::string target = At(dir, c.target);
        // Taken before the dump, so the commit can be shown to replace the file behind a link, not
        // the link itself.
        const bool wasLink = IsLink(target);
        DumpFile file;
        ASSERT_TRUE(file.Start(target, kRegion).Ok());
        AppendBlocks(file, data);
        const DumpStatus s = file.Commit();
        ASSERT_TRUE(s.Ok()) << FaultName(s.fault) << " " << s.path;
        const std::string real = At(dir, c.realFile);
        EXPECT_EQ(ReadFile(real), data);
        EXPECT_EQ(ReadFile(target), data);
        EXPECT_EQ(IsLink(target), wasLink);
        EXPECT_FALSE(Exists(real + ".part"));
        EXPECT_FALSE(Exists(real + ".part.info"));
        // The .part and its record are gone, and the checksum sits beside the real file, not
        // beside the link.
        EXPECT_TRUE(Exists(real + ".sha256"));
    }
}

// Permissions as an ordinary user sees them: access() refuses what root's bit rule lets pass.
TEST(DumpTargetTest, AnotherUsersFileAndFolderAreRefused) {
    if (!test::CanRunAsOtherUser())
        GTEST_SKIP() << "needs root to look as another user";
    // The folder is made 0755 next, so the other user can search it but not create files in it.
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    WriteFile(dir / "mine", "root's");  // 0644 root: readable, not writable for the other user
    ::chmod((dir / "mine").c_str(), 0644);
    // 0777 lets the other user create files here, while root's 0644 file inside stays read-only to
    // them.
    Mkdir(dir / "open", 0777);
    WriteFile(dir / "open/mine", "root's");
    ::chmod((dir / "open/mine").c_str(), 0644);
    const auto seen = test::RunAsOtherUser([&] {
        return std::string(FaultName(CheckDumpTarget(dir / "new").fault)) + " " +
               FaultName(CheckDumpTarget(dir / "open/mine").fault) + " " +
               FaultName(CheckDumpTarget(dir / "open/new").fault);
    });
    ASSERT_TRUE(seen.has_value());
    // A new file in root's folder fails on the folder, root's file on itself, and a new file in
    // the open folder passes.
    EXPECT_EQ(*seen, "FolderNotWritable TargetReadOnly None");
}

struct BadPartCase {
    const char* name;
    std::function<void(const TempDir&)> make;  // plants dir/"t.part"
    DumpFault fault;
    bool needsRoot;
};

// Whatever sits at t.part, all four entry points must refuse it without writing through it,
// removing it or creating a record.
TEST(DumpPartTest, BadPartIsRefusedNeverFollowedNorDeleted) {
    const std::vector<BadPartCase> cases{
        {"LinkToAnotherFile", [](const TempDir& d) { Symlink(d / "victim", d / "t.part"); },
         DumpFault::PartIsLink, false},
        {"DanglingLink", [](const TempDir& d) { Symlink(d / "planted", d / "t.part"); },
         DumpFault::PartIsLink, false},
        {"Folder", [](const TempDir& d) { Mkdir(d / "t.part"); }, DumpFault::PartNotRegular, false},
        {"Fifo", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "t.part").c_str(), 0644), 0); },
         DumpFault::PartNotRegular, false},
        {"HardLinkToAnotherFile",
         [](const TempDir& d) {
             // A hard link is an ordinary owned file; only its link count, shared with victim,
             // sets it apart.
             ASSERT_EQ(::link((d / "victim").c_str(), (d / "t.part").c_str()), 0);
         },
         DumpFault::PartHasLinks, false},
        {"OtherUsersFile",
         [](const TempDir& d) {
             WriteFile(d / "t.part", "theirs");
             // Giving the file away needs root, hence needsRoot.
             ASSERT_EQ(::chown((d / "t.part").c_str(), test::kOtherUid, test::kOtherGid), 0);
         },
         DumpFault::PartNotOwned, true},
    };
    for (const BadPartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // continue rather than GTEST_SKIP, so the cases that need no root still run.
        if (c.needsRoot && !test::CanRunAsOtherUser())
            continue;
        TempDir dir;
        // victim is where a link or hard link would carry the writes; its contents are checked at
        // the end.
        WriteFile(dir / "victim", "precious");
        WriteFile(dir / "t", "old dump");
        c.make(dir);
        const std::string target = dir / "t";
        struct stat before {};
        // Inode and mode are kept so that deleting and recreating t.part would show even with the
        // name still in place.
        ASSERT_EQ(::lstat((dir / "t.part").c_str(), &before), 0);

        EXPECT_STREQ(FaultName(CheckDumpTarget(target).fault), FaultName(c.fault));
        DumpFile file;
        const DumpStatus started = file.Start(target, kRegion);
        EXPECT_STREQ(FaultName(started.fault), FaultName(c.fault));
        // The refusal names t.part, not the target t.
        EXPECT_EQ(started.path, dir / "t.part");
        EXPECT_STREQ(FaultName(file.Resume(target, kRegion).status.fault), FaultName(c.fault));
        EXPECT_STREQ(FaultName(ProbeResume(target, kRegion).status.fault), FaultName(c.fault));
        EXPECT_FALSE(file.IsOpen());

        // Nothing was written through it, and it is still there as it was.
        EXPECT_EQ(test::ReadText(dir / "victim"), "precious");
        // planted is the dangling link's end; following the link would have created it.
        EXPECT_FALSE(Exists(dir / "planted"));
        EXPECT_EQ(test::ReadText(dir / "t"), "old dump");
        struct stat after {};
        ASSERT_EQ(::lstat((dir / "t.part").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(Exists(dir / "t.part.info"));
    }
}

TEST(DumpCommitTest, ModeOfTheOldFileIsKept) {
    // Under a umask that would take bits away from a new file (0666 shows it).
    const mode_t oldMask = ::umask(022);
    // Under umask 022 a new file cannot get 0666, so that mode comes back only if the old one is
    // copied; 0604 and 0755 check other bit patterns.
    for (mode_t mode : {0640u, 0604u, 0755u, 0600u, 0666u}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string target = dir / "t";
        WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        DumpFile file;
        ASSERT_TRUE(file.Start(target, kRegion).Ok());
        // A private file's bytes are private while they arrive, too.
        EXPECT_EQ(ModeOf(dir / "t.part") & ~mode, 0u);
        AppendBlocks(file, Pattern(kBlock, 1));
        ASSERT_TRUE(file.Commit().Ok());
        EXPECT_EQ(ModeOf(target), mode);
        EXPECT_EQ(ReadFile(target), Pattern(kBlock, 1));
    }
    ::umask(oldMask);
}

// With no old file the umask applies: the expected 0640 has no group-write and no other bits, as
// 027 demands.
TEST(DumpCommitTest, NewFileTakesTheUmask) {
    const mode_t old = ::umask(027);
    TempDir dir;
    DumpFile file;
    const bool started = file.Start(dir / "t", kRegion).Ok();
    AppendBlocks(file, Pattern(10, 1));
    const bool committed = file.Commit().Ok();
    ::umask(old);
    // Asserted only after the umask is restored: a failing ASSERT returns at once and would leave
    // 027 in force for later tests.
    ASSERT_TRUE(started && committed);
    EXPECT_EQ(ModeOf(dir / "t"), 0640u);
}

// A refused rename must leave the old file and the .part with its record, keep the dump open and
// write no checksum file.
TEST(DumpCommitTest, FailedRenameLeavesTheOldFileAndThePart) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string box = dir / "box";
    Mkdir(box);
    WriteFile(box + "/t", "old dump");
    if (test::CanRunAsOtherUser()) {
        ASSERT_EQ(::chown(box.c_str(), test::kOtherUid, test::kOtherGid), 0);
        ASSERT_EQ(::chown((box + "/t").c_str(), test::kOtherUid, test::kOtherGid), 0);
    }
    const Bytes data = Pattern(2 * kBlock, 3);
    const auto seen = test::RunWherePermissionsBind([&] {
        DumpFile file;
        if (!file.Start(box + "/t", kRegion).Ok())
            return std::string("start failed");
        // Append results go unchecked here; the probe later shows all 2048 bytes were stored.
        for (std::size_t at = 0; at < data.size(); at += kBlock)
            file.Append(data.data() + at, kBlock);
        ::chmod(box.c_str(), 0555);  // the rename needs the folder
        const DumpStatus s = file.Commit();
        // Read right after the failed commit; the expected result needs the dump still open.
        const bool stillOpen = file.IsOpen();
        // Once the folder takes writes again, what arrived can be continued (by its owner).
        ::chmod(box.c_str(), 0755);
        file.Abandon();
        const ResumeProbe probe = ProbeResume(box + "/t", kRegion);
        return std::string(FaultName(s.fault)) + " " + std::to_string(s.error == EACCES) + " " +
               std::to_string(stillOpen) + " " + std::to_string(probe.Resumable()) + " " +
               std::to_string(probe.record.stored);
    });
    ::chmod(box.c_str(), 0755);
    ASSERT_TRUE(seen.has_value());
    // Fields in order: fault Rename, errno EACCES, still open, resumable, and a record counting
    // all 2048 bytes.
    EXPECT_EQ(*seen, "Rename 1 1 1 " + std::to_string(data.size()));
    EXPECT_EQ(test::ReadText(box + "/t"), "old dump");
    EXPECT_EQ(ReadFile(box + "/t.part"), data);
    EXPECT_FALSE(Exists(box + "/t.sha256"));
    // No checksum file, neither finished nor the .new one, is left by the failed rename.
    EXPECT_FALSE(Exists(box + "/t.sha256.new"));
}

// The commit's .sha256 must read as a match both for CheckSha256File and, where installed, for
// sha256sum -c run in the dump's folder.
TEST(DumpCommitTest, ChecksumFileIsWhatSha256sumReads) {
    // Without the tool only the external checks are skipped, and the skip comes at the end so
    // every case still runs.
    const bool haveTool = ::access("/usr/bin/sha256sum", X_OK) == 0;
    const Bytes data = Pattern(5 * kBlock + 17, 11);
    // A plain name, one that sha256sum writes escaped, and a dump through a link (the checksum
    // goes beside the real file, under its name).
    struct Case {
        std::string target;
        std::string real;
    };
    for (const Case& c : {Case{"dump.bin", "dump.bin"}, Case{"back\\slash.bin", "back\\slash.bin"},
                          Case{"link.bin", "real.bin"}}) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        if (c.target != c.real)
            Symlink(c.real, dir / c.target);
        DumpFile file;
        ASSERT_TRUE(file.Start(dir / c.target, kRegion).Ok());
        AppendBlocks(file, data);
        ASSERT_TRUE(file.Commit().Ok());
        const std::string sum = Sha256Hex(data.data(), data.size());
        // Checksum() covers the bytes as appended, so it equals a hash of the whole data.
        EXPECT_EQ(file.Checksum(), sum);
        // Named after the real file, so through a link it is real.bin.sha256.
        const std::string sumFile = dir / (c.real + ".sha256");
        const std::string text = ReadText(sumFile);
        EXPECT_NE(text.find(sum), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
        // Given the link's path, CheckSha256File must find the checksum beside the real file.
        EXPECT_EQ(CheckSha256File(dir / c.target).state, SumState::Match);
        if (!haveTool)
            continue;
        const test::RunResult ok = [&] {
            test::Process p("/usr/bin/sha256sum", {"-c", c.real + ".sha256"}, dir.Path());
            // value_or(-1): a run not finished within 30 s counts as a failure.
            return test::RunResult{p.Wait(std::chrono::seconds(30)).value_or(-1), p.Stdout(),
                                   p.Stderr()};
        }();
        EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
        // And it is a real check: one changed byte fails it.
        Bytes changed = data;
        // One flipped bit in one byte changes the digest, so sha256sum -c must exit with 1.
        changed[100] ^= 1;
        WriteFile(dir / c.real, changed);
        test::Process bad("/usr/bin/sha256sum", {"-c", c.real + ".sha256"}, dir.Path());
        EXPECT_EQ(bad.Wait(std::chrono::seconds(30)).value_or(-1), 1);
    }
    if (!haveTool)
        GTEST_SKIP() << "sha256sum is not installed; the format was checked by our own reader";
}

}  // namespace
}  // namespace quorlan
