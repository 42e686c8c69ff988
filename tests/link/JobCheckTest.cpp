// Checks before the phone is touched: dump targets, flash files against their windows, the loader
// resource file, and the messages that name them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Files.h"
#include "JobCheck.h"
#include "OtherUser.h"
#include "TempDir.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

using K = JobProblemKind;
using test::Bytes;
using test::TempDir;
using test::WriteFile;

// Checks the problems that CheckJobFiles, CheckLoaderFile and CheckJob find before the phone is
// used, and the English texts that DescribeProblem and DescribeDumpStatus build from those
// problems. Helpers make files of exact sizes, one-region jobs, and loader files with chosen
// length fields. Kinds flattens a problem list into space-separated kind names, so a whole result
// compares as one string. Where exactly one problem is found, its region, path, sizes and limit
// are checked too. The regions are System (8 MiB), Image (5 MiB) and Data (3 MiB), and an Image
// file may run on into Data.
constexpr std::uint64_t MiB = 1024 * 1024;

// The names are indexed by the enum's value, so their order must follow the order in which
// JobProblemKind is declared.
const char* KindName(K k) {
    static const char* const kNames[] = {
        "NoFileName",       "FolderMissing",       "FolderNotWritable", "TargetIsFolder",
        "TargetNotRegular", "TargetReadOnly",      "TargetUnchecked",   "PartIsLink",
        "PartNotRegular",   "PartNotOwned",        "PartHasLinks",      "SameTarget",
        "FileMissing",      "FileIsFolder",        "FileNotRegular",    "FileUnreadable",
        "FileEmpty",        "FileTooBig",          "ImageOverrun",      "LoaderMissing",
        "LoaderUnreadable", "LoaderTooShort",      "LoaderFieldCut",    "LoaderBlockCut",
        "BackupNoFolder",   "BackupFolderUnusable"};
    return kNames[static_cast<int>(k)];
}

// No problems give an empty string, so "" in a case means nothing is expected.
std::string Kinds(const std::vector<JobProblem>& problems) {
    std::string out;
    for (const JobProblem& p : problems)
        out += (out.empty() ? "" : " ") + std::string(KindName(p.kind));
    return out;
}

// A file of `size` bytes without writing them (sparse).
void SizedFile(const std::string& path, std::uint64_t size) {
    // ftruncate sets the size without writing any data, so the multi-megabyte cases cost no
    // writes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Bit `region` of the mask selects the region and files[region] names its file; the other slots
// stay empty.
Job OneRegion(JobKind kind, int region, const std::string& file) {
    Job job;
    job.kind = kind;
    job.regionMask = 1u << region;
    job.files[static_cast<std::size_t>(region)] = file;
    return job;
}

class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentTextModule(&EnglishTextModule()); }
};

TEST(JobCheckFlashTest, EveryFlashFileProblem) {
    struct Case {
        const char* name;
        int region;
        std::function<void(const std::string&)> make;  // makes the file at the path given
        std::string kinds;
        std::uint64_t size, limit, bytes;
    };
    // System and Data refuse one byte over their window with FileTooBig. An Image file of up to 8
    // MiB gives ImageOverrun, with bytes set to the overflow into Data (5 MiB + 100 gives 100).
    // Past 8 MiB, the result is FileTooBig with limit 8 MiB.
    const std::vector<Case> cases{
        {"Missing", 0, [](const std::string&) {}, "FileMissing", 0, 0, 0},
        {"DanglingLink", 0,
         [](const std::string& p) { ASSERT_EQ(::symlink("gone", p.c_str()), 0); }, "FileMissing", 0,
         0, 0},
        {"Folder", 0, [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
         "FileIsFolder", 0, 0, 0},
        // A FIFO with no writer: opening it for reading would block; the check must not.
        {"Fifo", 0, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "FileNotRegular", 0, 0, 0},
        {"Empty", 1, [](const std::string& p) { SizedFile(p, 0); }, "FileEmpty", 0, 0, 0},
        {"SystemWhole", 0, [](const std::string& p) { SizedFile(p, 8 * MiB); }, "", 0, 0, 0},
        {"SystemOneByteTooMany", 0, [](const std::string& p) { SizedFile(p, 8 * MiB + 1); },
         "FileTooBig", 8 * MiB + 1, 8 * MiB, 0},
        {"ImageWhole", 1, [](const std::string& p) { SizedFile(p, 5 * MiB); }, "", 0, 0, 0},
        {"ImageInto Data", 1, [](const std::string& p) { SizedFile(p, 5 * MiB + 100); },
         "ImageOverrun", 5 * MiB + 100, 5 * MiB, 100},
        {"ImageWholeWindow", 1, [](const std::string& p) { SizedFile(p, 8 * MiB); }, "ImageOverrun",
         8 * MiB, 5 * MiB, 3 * MiB},
        {"ImagePastWindow", 1, [](const std::string& p) { SizedFile(p, 8 * MiB + 1); },
         "FileTooBig", 8 * MiB + 1, 8 * MiB, 0},
        {"DataWhole", 2, [](const std::string& p) { SizedFile(p, 3 * MiB); }, "", 0, 0, 0},
        {"DataOneByteTooMany", 2, [](const std::string& p) { SizedFile(p, 3 * MiB + 1); },
         "FileTooBig", 3 * MiB + 1, 3 * MiB, 0},
        {"LinkToGoodFile", 2,
         [](const std::string& p) {
             SizedFile(p + ".real", 10);
             ASSERT_EQ(::symlink((p + ".real").c_str(), p.c_str()), 0);
         },
         "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / "f.bin";
        c.make(file);
        const std::vector<JobProblem> found =
            CheckJobFiles(OneRegion(JobKind::Flash, c.region, file));
        EXPECT_EQ(Kinds(found), c.kinds);
        // The field checks run only when exactly one problem was found.
        if (found.size() != 1)
            continue;
        EXPECT_EQ(found[0].region, c.region);
        EXPECT_EQ(found[0].path, file);
        EXPECT_EQ(found[0].size, c.size);
        EXPECT_EQ(found[0].limit, c.limit);
        EXPECT_EQ(found[0].bytes, c.bytes);
        // Every kind found here blocks, except ImageOverrun.
        EXPECT_EQ(found[0].Blocking(), found[0].kind != K::ImageOverrun);
    }
}

TEST(JobCheckFlashTest, DeviceAndUnreadableFile) {
    // /dev/null is a device, not a regular file.
    EXPECT_EQ(Kinds(CheckJobFiles(OneRegion(JobKind::Flash, 0, "/dev/null"))), "FileNotRegular");
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    WriteFile(dir / "secret.bin", "x");
    ::chmod((dir / "secret.bin").c_str(), 0);
    // RunWherePermissionsBind returns a value only when it ran the lambda, and the ASSERT requires
    // that it did; the recorded error must be EACCES.
    const auto seen = test::RunWherePermissionsBind([&] {
        const auto found = CheckJobFiles(OneRegion(JobKind::Flash, 0, dir / "secret.bin"));
        return Kinds(found) + (found.size() == 1 && found[0].error == EACCES ? " EACCES" : "");
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, "FileUnreadable EACCES");
}

TEST(JobCheckFlashTest, OnlySelectedRegionsAreChecked) {
    TempDir dir;
    SizedFile(dir / "image.bin", 100);
    Job job;
    job.kind = JobKind::Flash;
    // Mask 2|4 selects Image and Data, so System's missing file is ignored and only Data's empty
    // name is reported.
    job.regionMask = 2 | 4;
    job.files = {dir / "missing-but-not-selected", dir / "image.bin", ""};
    const std::vector<JobProblem> found = CheckJobFiles(job);
    EXPECT_EQ(Kinds(found), "NoFileName");
    EXPECT_EQ(found[0].region, 2);
}

TEST(JobCheckDumpTest, TargetProblemsNameFileAndRegion) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0755), 0);
    ::chmod((dir / "locked").c_str(), 0555);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    WriteFile(dir / "ro", "x");
    ::chmod((dir / "ro").c_str(), 0444);
    WriteFile(dir / "victim", "keep");
    // A link planted at the partial name must be refused without writing through it, and victim
    // must keep its text.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "planted.part").c_str()), 0);
    struct Case {
        std::string file;
        std::string kinds;
        std::string path, other;
    };
    // path is the file the problem names and other is the folder for folder problems; the target
    // planted is reported through its .part name.
    const std::vector<Case> cases{
        {dir / "new.bin", "", "", ""},
        {dir / "nodir/new.bin", "FolderMissing", dir / "nodir/new.bin", dir / "nodir"},
        {dir / "locked/new.bin", "FolderNotWritable", dir / "locked/new.bin", dir / "locked"},
        {dir / "sub", "TargetIsFolder", dir / "sub", ""},
        {dir / "fifo", "TargetNotRegular", dir / "fifo", ""},
        {dir / "ro", "TargetReadOnly", dir / "ro", ""},
        {dir / "planted", "PartIsLink", dir / "planted.part", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The same target gives the same result in every region.
        for (int region = 0; region < 3; ++region) {
            const std::vector<JobProblem> found =
                CheckJobFiles(OneRegion(JobKind::Dump, region, c.file));
            EXPECT_EQ(Kinds(found), c.kinds);
            if (found.size() != 1)
                continue;
            EXPECT_EQ(found[0].region, region);
            EXPECT_EQ(found[0].path, c.path);
            EXPECT_EQ(found[0].other, c.other);
            EXPECT_TRUE(found[0].Blocking());
        }
    }
    EXPECT_EQ(test::ReadText(dir / "victim"), "keep");
    // Checking creates no file, partial or otherwise, in the folder.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "locked", "planted.part", "ro",
                                                       "sub", "victim"}));  // nothing created
    ::chmod((dir / "locked").c_str(), 0755);
}

TEST(JobCheckDumpTest, TwoRegionsIntoOneFile) {
    TempDir dir;
    ASSERT_EQ(::symlink("data.bin", (dir / "alias").c_str()), 0);
    Job job;
    job.kind = JobKind::Dump;
    job.regionMask = 7;
    // The same file by another spelling, and through a link.
    job.files = {dir / "data.bin", dir.Path().string() + "/./data.bin", dir / "alias"};
    const std::vector<JobProblem> found = CheckJobFiles(job);
    ASSERT_EQ(Kinds(found), "SameTarget SameTarget");
    // Each later region is reported against the first region that uses the file; region 0 itself
    // gets no problem.
    EXPECT_EQ(found[0].region, 1);
    EXPECT_EQ(found[0].otherRegion, 0);
    EXPECT_EQ(found[1].region, 2);
    EXPECT_EQ(found[1].otherRegion, 0);
    job.files = {dir / "a.bin", dir / "b.bin", dir / "c.bin"};
    EXPECT_EQ(Kinds(CheckJobFiles(job)), "");
}

// A loader resource file: nine header bytes, the image with its length, then blocks.
Bytes LoaderFile(std::uint16_t imageLength, const std::vector<std::uint16_t>& blocks) {
    Bytes b(9, 0xA5);
    auto add = [&](std::uint16_t n) {
        b.push_back(static_cast<std::uint8_t>(n));
        b.push_back(static_cast<std::uint8_t>(n >> 8));
        b.insert(b.end(), n, 0x5A);
    };
    add(imageLength);
    for (std::uint16_t n : blocks)
        add(n);
    return b;
}

// A flash's backup saves each region it writes, and the whole Data region when the Image file
// runs into it, named by region and local time; a folder given with or without its slash.
TEST(JobCheckBackupTest, RegionsAndNamesOfTheBackup) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const Job flash{JobKind::Flash, 0b010, {"s.bin", "i.bin", "d.bin"}};

    // The backup dumps the flashed regions into the folder, and each name is the region, a dash,
    // eight date digits, a dash and six time digits of local time.
    const Job plain = BackupJob(flash, false, "/saved", when);
    EXPECT_EQ(plain.kind, JobKind::Dump);
    EXPECT_EQ(plain.regionMask, 0b010u);
    EXPECT_EQ(plain.files,
              (std::array<std::string, 3>{"", "/saved/image-20260131-235958.bin", ""}));

    // An overrun adds Data to the mask, giving 0b110, and a trailing slash on the folder gives the
    // same names.
    const Job overrun = BackupJob(flash, true, "/saved/", when);
    EXPECT_EQ(overrun.regionMask, 0b110u);
    EXPECT_EQ(overrun.files, (std::array<std::string, 3>{"", "/saved/image-20260131-235958.bin",
                                                         "/saved/data-20260131-235958.bin"}));
}

TEST(JobCheckLoaderTest, LengthFieldsAgainstTheFileSize) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string kinds;
        std::uint64_t limit, bytesField;
    };
    // blockCut is 9 + 2 + 100 + 2 + 300 = 413 bytes cut to 412; imageCut ends one byte short of
    // its image; fieldCut is 133 whole bytes plus one byte of a next length.
    Bytes blockCut = LoaderFile(100, {300});
    blockCut.resize(blockCut.size() - 1);
    Bytes imageCut = LoaderFile(100, {});
    imageCut.resize(imageCut.size() - 1);
    Bytes fieldCut = LoaderFile(100, {20});
    fieldCut.push_back(0x01);  // one byte of a next length field
    // limit is the offset of the length field at fault and bytes the length it announced: the
    // 300-byte block's field sits at 9 + 2 + 100 = 111. Files that end before the image length is
    // complete report limit 9.
    const std::vector<Case> cases{
        {"ImageOnly", LoaderFile(100, {}), "", 0, 0},
        {"ImageAndBlocks", LoaderFile(4000, {300, 0, 65535}), "", 0, 0},
        {"EmptyImage", LoaderFile(0, {}), "", 0, 0},
        {"EndsInHeader", Bytes(5, 0), "LoaderTooShort", 9, 0},
        {"EndsInImageLength", Bytes(10, 0), "LoaderTooShort", 9, 0},
        {"ImageCut", imageCut, "LoaderBlockCut", 9, 100},
        {"EndsInALengthField", fieldCut, "LoaderFieldCut", 11 + 100 + 2 + 20, 0},
        {"BlockCut", blockCut, "LoaderBlockCut", 11 + 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "Quorlan.res";
        WriteFile(path, c.bytes);
        const std::vector<JobProblem> byName = CheckLoaderFile(path);
        EXPECT_EQ(Kinds(byName), c.kinds);
        // By descriptor: the same, and its offset is left where it was.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::lseek(fd, 3, SEEK_SET);
        const std::vector<JobProblem> byFd = CheckLoaderFile(fd, "given-name.res");
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
        ::close(fd);
        EXPECT_EQ(Kinds(byFd), c.kinds);
        if (byName.size() != 1 || byFd.size() != 1)
            continue;
        EXPECT_EQ(byName[0].path, path);
        EXPECT_EQ(byFd[0].path, "given-name.res");
        EXPECT_EQ(byName[0].region, -1);
        EXPECT_EQ(byName[0].size, c.bytes.size());
        EXPECT_EQ(byName[0].limit, c.limit);
        EXPECT_EQ(byName[0].bytes, c.bytesField);
    }
}

TEST(JobCheckLoaderTest, MissingFolderFifoAndUnreadable) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.res").c_str(), 0644), 0);
    EXPECT_EQ(Kinds(CheckLoaderFile(dir / "none.res")), "LoaderMissing");
    // A folder and a FIFO give the same kinds as they do for flash files.
    EXPECT_EQ(Kinds(CheckLoaderFile(dir.Path().string())), "FileIsFolder");
    EXPECT_EQ(Kinds(CheckLoaderFile(dir / "fifo.res")), "FileNotRegular");
    // A descriptor of -1 counts as unreadable, not as missing.
    EXPECT_EQ(Kinds(CheckLoaderFile(-1, "closed.res")), "LoaderUnreadable");
    ::chmod(dir.Path().c_str(), 0755);
    WriteFile(dir / "secret.res", LoaderFile(10, {}));
    ::chmod((dir / "secret.res").c_str(), 0);
    const auto seen =
        test::RunWherePermissionsBind([&] { return Kinds(CheckLoaderFile(dir / "secret.res")); });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, "LoaderUnreadable");
}

TEST(JobCheckLoaderTest, CheckJobPutsTheLoaderFirst) {
    TempDir dir;
    const Job job = OneRegion(JobKind::Flash, 1, dir / "missing.bin");
    // In CheckJob's list, loader problems come before job-file problems.
    EXPECT_EQ(Kinds(CheckJob(job, dir / "none.res")), "LoaderMissing FileMissing");
    WriteFile(dir / "ok.res", LoaderFile(10, {5}));
    EXPECT_EQ(Kinds(CheckJob(job, dir / "ok.res")), "FileMissing");
    EXPECT_TRUE(AnyBlocking(CheckJob(job, dir / "ok.res")));
    // A 6 MiB Image file runs 1 MiB into Data, which does not block.
    SizedFile(dir / "long.bin", 6 * MiB);
    const auto overrun = CheckJob(OneRegion(JobKind::Flash, 1, dir / "long.bin"), dir / "ok.res");
    EXPECT_EQ(Kinds(overrun), "ImageOverrun");
    EXPECT_FALSE(AnyBlocking(overrun));
}

using JobCheckMessageTest = EnglishTexts;

TEST_F(JobCheckMessageTest, MessagesNameFileRegionAndSizes) {
    auto make = [](K kind, int region, std::string path) {
        JobProblem p;
        p.kind = kind;
        p.region = region;
        p.path = std::move(path);
        return p;
    };
    JobProblem tooBig = make(K::FileTooBig, 2, "/x/data.bin");
    tooBig.size = 3 * MiB + 1;
    tooBig.limit = 3 * MiB;
    JobProblem overrun = make(K::ImageOverrun, 1, "/x/image.bin");
    overrun.size = 6 * MiB;
    overrun.limit = 5 * MiB;
    overrun.bytes = MiB;
    JobProblem folder = make(K::FolderMissing, 0, "/x/no/system.bin");
    folder.other = "/x/no";
    JobProblem same = make(K::SameTarget, 2, "/x/a.bin");
    same.otherRegion = 0;
    JobProblem cut = make(K::LoaderBlockCut, -1, "/opt/Quorlan.res");
    cut.bytes = 300;
    cut.limit = 111;
    cut.size = 412;
    JobProblem unreadable = make(K::FileUnreadable, 0, "/x/s.bin");
    unreadable.error = EACCES;
    JobProblem huge = make(K::FileTooBig, 0, "/x/huge.bin");
    // 5 GiB needs more than 32 bits, and the text must print it whole as 5368709120.
    huge.size = 5ull << 30;  // past 32 bits
    huge.limit = 8 * MiB;
    // Regions 0, 1 and 2 are named System, Image and Data BIN with their sizes; region -1 is the
    // loader file, named with no region.
    const std::pair<JobProblem, std::string> cases[] = {
        {tooBig,
         "Data BIN (3 Mb): /x/data.bin has 3145729 bytes; the region takes at most "
         "3145728 bytes"},
        {overrun,
         "Image BIN (5 Mb): /x/image.bin has 6291456 bytes, more than the region's "
         "5242880 bytes: flashing it overwrites the first 1048576 bytes of the Data region"},
        {folder,
         "System BIN (8 Mb): cannot write /x/no/system.bin: the folder /x/no does not "
         "exist"},
        {same,
         "Data BIN (3 Mb): /x/a.bin is also the file of System BIN (8 Mb); one dump would "
         "replace the other"},
        {cut,
         "The loader file /opt/Quorlan.res is damaged: the 300 bytes announced at byte 111 "
         "run past its end (the file has 412 bytes)"},
        {unreadable, "System BIN (8 Mb): cannot read /x/s.bin: Permission denied"},
        {huge,
         "System BIN (8 Mb): /x/huge.bin has 5368709120 bytes; the region takes at most "
         "8388608 bytes"},
    };
    for (const auto& [problem, text] : cases)
        EXPECT_EQ(DescribeProblem(problem), text);
}

TEST_F(JobCheckMessageTest, EveryKindHasItsOwnText) {
    // Each kind gives a message that says more than the region name, with its file in it.
    for (int k = 0; k <= static_cast<int>(K::LoaderBlockCut); ++k) {
        JobProblem p;
        p.kind = static_cast<K>(k);
        p.region = 1;
        p.path = "/some/file.bin";
        const std::string text = DescribeProblem(p);
        EXPECT_GT(text.size(), std::string("Image BIN (5 Mb): ").size() + 8) << KindName(p.kind);
        if (p.kind != K::NoFileName) {
            EXPECT_NE(text.find("/some/file.bin"), std::string::npos) << text;
        }
    }
    // A failed rename names the real target, the system text for ENOSPC, and the .part file that
    // keeps what arrived.
    DumpStatus rename{DumpFault::Rename, ENOSPC, "/x/real.bin"};
    EXPECT_EQ(DescribeDumpStatus(rename, "/x/link.bin", 0),
              "System BIN (8 Mb): cannot replace /x/real.bin with the dump: No space left on "
              "device; what arrived stays in /x/real.bin.part");
    DumpStatus link{DumpFault::PartIsLink, 0, "/x/real.bin.part"};
    EXPECT_EQ(DescribeDumpStatus(link, "/x/link.bin", 2),
              "Data BIN (3 Mb): the partial file /x/real.bin.part is a symbolic link and is not "
              "followed; remove it and start again");
    // A default DumpStatus gives an empty text.
    EXPECT_EQ(DescribeDumpStatus(DumpStatus{}, "/x/link.bin"), "");
}

}  // namespace
}  // namespace quorlan
