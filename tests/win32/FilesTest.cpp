// The Windows side of the file seam and what stands on it, in a folder with a Cyrillic name as a
// user's folder C:\Users\Иван\Quorlan has: dumps (.part, rename, .sha256, resume), the rules of a
// dump's target with Windows' meanings, the loader file, and the settings file read as UTF-8 or
// in the ANSI code page and written as UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"
#include "app/Profile.h"
#include "app/Startup.h"
#include "app/Texts.h"
#include "jobs/JobPlan.h"
#include "link/ChecksumFile.h"
#include "link/DumpFile.h"
#include "link/JobCheck.h"
#include "system/Environment.h"
#include "system/Files.h"
#include "system/win32/Wide.h"

namespace quorlan {
namespace {

using win32::Widen;

std::string Read(const std::string& path) {
    std::string text;
    EXPECT_EQ(ReadWholeFile(path, text), 0) << path;
    return text;
}

void Write(const std::string& path, const std::string& text) {
    File file;
    ASSERT_EQ(file.CreateEmpty(path), 0) << path;
    ASSERT_EQ(file.Write(text.data(), text.size()), 0);
    ASSERT_EQ(file.Close(), 0);
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

class CyrillicFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = JoinPath(temp_.Path().string(), "Иван");
        ASSERT_EQ(MakeFolder(folder_), 0);
        folder_ = JoinPath(folder_, "Quorlan");
        ASSERT_EQ(MakeFolder(folder_), 0);
    }
    std::string In(const std::string& name) const { return JoinPath(folder_, name); }

    test::TempDir temp_;
    std::string folder_;
};

const PartRegion kRegion{0, 0x1000000, 4096, 1024};

std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

TEST_F(CyrillicFolder, DumpGoesThroughPartAndReplacesTheFileWithItsChecksumBeside) {
    const std::string target = In("дамп.bin");
    Write(target, "an earlier dump");
    DumpFile dump;
    ASSERT_TRUE(dump.Start(target, kRegion).Ok());
    EXPECT_TRUE(Exists(target + ".part"));
    const auto bytes = Pattern(4096, 1);
    ASSERT_TRUE(dump.Append(bytes.data(), 2048).Ok());
    EXPECT_EQ(Read(target), "an earlier dump");  // never touched before the end
    ASSERT_TRUE(dump.Append(bytes.data() + 2048, 2048).Ok());
    const DumpStatus committed = dump.Commit();
    ASSERT_TRUE(committed.Ok()) << static_cast<int>(committed.fault) << " " << committed.error;
    EXPECT_EQ(Read(target), std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(Exists(target + ".part"));
    EXPECT_FALSE(Exists(target + ".part.info"));
    EXPECT_EQ(Read(target + ".sha256"), dump.Checksum() + "  дамп.bin\n");
    const SumCheck check = CheckSha256File(target);
    EXPECT_EQ(check.state, SumState::Match);
}

TEST_F(CyrillicFolder, AbandonedDumpIsContinuedFromItsPart) {
    const std::string target = In("система.bin");
    const auto bytes = Pattern(4096, 3);
    {
        DumpFile dump;
        ASSERT_TRUE(dump.Start(target, kRegion).Ok());
        ASSERT_TRUE(dump.Append(bytes.data(), 3072).Ok());
        ASSERT_TRUE(dump.Abandon().Ok());
    }
    const ResumeProbe probe = ProbeResume(target, kRegion);
    ASSERT_TRUE(probe.Resumable());
    EXPECT_EQ(probe.record.stored, 3072u);
    DumpFile dump;
    ASSERT_TRUE(dump.Resume(target, kRegion).Resumable());
    ASSERT_TRUE(dump.KeepFirst(2048).Ok());
    std::uint8_t stored[16] = {};
    ASSERT_TRUE(dump.ReadStored(1024, stored, sizeof stored).Ok());
    EXPECT_EQ(stored[0], bytes[1024]);
    ASSERT_TRUE(dump.Append(bytes.data() + 2048, 2048).Ok());
    ASSERT_TRUE(dump.Commit().Ok());
    EXPECT_EQ(Read(target), std::string(bytes.begin(), bytes.end()));
}

TEST_F(CyrillicFolder, TargetRulesWithWindowsMeanings) {
    const std::string readOnly = In("только-чтение.bin");
    Write(readOnly, "x");
    ASSERT_TRUE(::SetFileAttributesW(Widen(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CheckDumpTarget(readOnly).fault, DumpFault::TargetReadOnly);
    EXPECT_EQ(CheckDumpTarget(folder_).fault, DumpFault::TargetIsFolder);
    EXPECT_EQ(CheckDumpTarget("NUL").fault, DumpFault::TargetNotRegular);
    // COM1 to COM9 are devices in every folder; higher ports only in the device namespace.
    EXPECT_EQ(CheckDumpTarget("COM9").fault, DumpFault::TargetNotRegular);
    EXPECT_EQ(CheckDumpTarget("\\\\.\\COM29").fault, DumpFault::TargetNotRegular);
    EXPECT_EQ(CheckDumpTarget(In("нет\\файла.bin")).fault, DumpFault::FolderMissing);
    EXPECT_TRUE(CheckDumpTarget(In("новый.bin")).Ok());
    // A .part that is a folder is refused, neither used nor removed.
    ASSERT_EQ(MakeFolder(In("новый.bin.part")), 0);
    EXPECT_EQ(CheckDumpTarget(In("новый.bin")).fault, DumpFault::PartNotRegular);
    ::SetFileAttributesW(Widen(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CyrillicFolder, FlashFilesAndTheLoaderFileAreChecked) {
    Job job{JobKind::Flash, 4, {}};
    job.files[2] = In("данные.bin");
    Write(job.files[2], std::string(1000, 'd'));
    EXPECT_TRUE(CheckJobFiles(job).empty());
    job.files[2] = In("пусто.bin");
    Write(job.files[2], "");
    const auto problems = CheckJobFiles(job);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, JobProblemKind::FileEmpty);

    // 9 bytes skipped, an image of 2 bytes, one block of 3 bytes.
    const std::string loader = In("Quorlan.res");
    Write(loader, std::string(9, '\0') + std::string("\x02\x00"
                                                     "ab"
                                                     "\x03\x00"
                                                     "xyz",
                                                     9));
    EXPECT_TRUE(CheckLoaderFile(loader).empty());
    Write(loader, std::string(9, '\0') + std::string("\x02\x00"
                                                     "ab"
                                                     "\x09\x00"
                                                     "xyz",
                                                     9));
    const auto cut = CheckLoaderFile(loader);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].kind, JobProblemKind::LoaderBlockCut);
}

TEST_F(CyrillicFolder, SettingsFileIsWrittenAsUtf8) {
    const std::string ini = In("quorlan.ini");
    ASSERT_TRUE(ProfileWriteString(ini, "Dumper", "FileName1", "C:\\Users\\Иван\\дамп.bin"));
    EXPECT_EQ(ProfileReadString(ini, "Dumper", "FileName1", ""), "C:\\Users\\Иван\\дамп.bin");
    EXPECT_EQ(Read(ini), "[Dumper]\nFileName1=C:\\Users\\Иван\\дамп.bin\n");
}

// A settings file the older program wrote in code page 1251 reads correctly where that is the
// ANSI code page (the run of this test sets a Russian locale), and a write turns it into UTF-8
// keeping every value.
TEST_F(CyrillicFolder, SettingsFileInTheAnsiCodePageReads) {
    if (AnsiCodePage() != 1251)
        GTEST_SKIP() << "the ANSI code page is " << AnsiCodePage() << ", not 1251";
    const std::string ini = In("quorlan.ini");
    // "C:\Иван\дамп.bin" in 1251.
    Write(ini, "[Dumper]\r\nFileName1=C:\\\xC8\xE2\xE0\xED\\\xE4\xE0\xEC\xEF.bin\r\n");
    EXPECT_EQ(ProfileReadString(ini, "Dumper", "FileName1", ""), "C:\\Иван\\дамп.bin");
    ASSERT_TRUE(ProfileWriteInt(ini, "Settings", "ComPort", 3));
    EXPECT_EQ(Read(ini),
              "[Dumper]\r\nFileName1=C:\\Иван\\дамп.bin\r\n\r\n[Settings]\r\nComPort=3\r\n");
}

// The first start chooses the language by the ANSI code page, stores it, and with 1251 loads
// Quorlan.lng from beside the program file.
TEST_F(CyrillicFolder, FirstStartChoosesTheLanguageOfTheCodePage) {
    const std::string ini = In("quorlan.ini");
    const int language = StartupLanguage(ini);
    EXPECT_EQ(language, AnsiCodePage() == 1251 ? 1251 : 0);
    EXPECT_EQ(ProfileReadInt(ini, "Settings", "Language", -1), language);
    if (language == 1251) {
        ASSERT_NE(CurrentTextModule(), nullptr);
        EXPECT_NE(CurrentTextModule(), &EnglishTextModule());
        EXPECT_NE(LoadText(41), EnglishTextModule().Find(41));
    }
    SelectTextModule(0);
}

TEST(WindowsPaths, NamesAndSeparators) {
    EXPECT_EQ(FolderOf("C:\\Users\\Иван\\дамп.bin"), "C:\\Users\\Иван");
    EXPECT_EQ(FolderOf("C:\\дамп.bin"), "C:\\");
    EXPECT_EQ(FolderOf("дамп.bin"), ".");
    EXPECT_EQ(FileNameOf("C:/Users/Иван/дамп.bin"), "дамп.bin");
    EXPECT_EQ(JoinPath("C:\\Users\\", "Quorlan"), "C:\\Users\\Quorlan");
    EXPECT_EQ(JoinPath("C:\\Users", "Quorlan"), "C:\\Users\\Quorlan");
    EXPECT_TRUE(IsAbsolutePath("C:\\x"));
    EXPECT_TRUE(IsAbsolutePath("\\\\server\\share"));
    EXPECT_FALSE(IsAbsolutePath("x\\y"));
    const std::string program = ProgramFilePath();
    EXPECT_NE(program.find("quorlan_win32_tests.exe"), std::string::npos) << program;
}

}  // namespace
}  // namespace quorlan
