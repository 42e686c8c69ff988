// The window program's command line and its per-user working folder.
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "app/Version.h"

namespace quorlan {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

// The vector is taken by value, so the program name is inserted into a copy. Position 0 is skipped
// as argv[0].
LaunchOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quorlan");
    return ParseLaunchOptions(static_cast<int>(args.size()), args.data());
}

TEST(LaunchOptions, OwnOptionsAreTakenAndEverythingElseIsLeftOver) {
    EXPECT_FALSE(Parse({}).userFolder);
    EXPECT_TRUE(Parse({}).unknown.empty());

    // Unrecognised arguments are kept in their order, and a value such as "offscreen" is kept as a
    // separate entry. Recognised ones are removed.
    LaunchOptions o = Parse({"-platform", "offscreen", "--user-folder", "--bogus"});
    EXPECT_TRUE(o.userFolder);
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.version);
    EXPECT_EQ(o.unknown, (std::vector<std::string>{"-platform", "offscreen", "--bogus"}));

    EXPECT_TRUE(Parse({"-h"}).help);
    // Help is recognised even when another option comes first.
    EXPECT_TRUE(Parse({"--user-folder", "--help"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
    // Near misses are not taken for the option.
    EXPECT_FALSE(Parse({"--user-folder=yes"}).userFolder);
    EXPECT_FALSE(Parse({"-user-folder"}).userFolder);
}

TEST(LaunchOptions, UsageNamesEveryOptionAndVersionLineTheRecord) {
    // Usage text must mention each of the three options.
    for (const char* option : {"--user-folder", "--help", "--version"}) {
        EXPECT_NE(LaunchUsageText().find(option), std::string::npos) << option;
    }
    EXPECT_EQ(VersionLine("quorlan"), "quorlan 1.0.5.5 (built Jul 13 2005)");
}

// The home folder from the password entry of the real user id, or empty when there is none.
std::string AccountHome() {
    const passwd* account = ::getpwuid(::getuid());
    return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

TEST(UserFolder, InTheHomeFolder) {
    struct Case {
        const char* home;  // nullptr: HOME not set
        std::string expected;
    };
    // The expected fallback mirrors the path rule: a home of "/" gives "/Quorlan", not
    // "//Quorlan".
    const std::string fallback = AccountHome() == "/" ? "/Quorlan" : AccountHome() + "/Quorlan";
    // A trailing slash is not doubled. An unset, empty or relative HOME falls back to the
    // account's home folder.
    for (const Case& c :
         {Case{"/home/anna", "/home/anna/Quorlan"}, Case{"/home/anna/", "/home/anna/Quorlan"},
          Case{"/", "/Quorlan"},
          // An unusable HOME: the account's home folder.
          Case{nullptr, fallback}, Case{"", fallback}, Case{"relative/home", fallback}}) {
        // Stands in for the environment: only HOME is answered, every other name is unset.
        auto environment = [&c](const char* name) -> const char* {
            return std::string(name) == "HOME" ? c.home : nullptr;
        };
        EXPECT_EQ(UserFolderPath(environment), c.expected) << (c.home ? c.home : "(unset)");
    }
}

// Keeps the current directory of the test process.
class KeepCurrentDirectory {
public:
    // EnterFolder changes the whole process's current folder. This restores it when the test ends,
    // so later tests keep their starting folder.
    KeepCurrentDirectory() : saved_(std::filesystem::current_path()) {}
    ~KeepCurrentDirectory() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// The first call creates and enters the folder, so a relative file name lands inside it. A second
// call from elsewhere enters the existing folder without clearing what is in it.
TEST(UserFolder, EnterCreatesTheFolderOnceAndKeepsWhatIsInIt) {
    KeepCurrentDirectory keep;
    TempDir home;
    const std::string folder = home.File("Quorlan");
    std::string error;
    ASSERT_TRUE(EnterFolder(folder, error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder));
    WriteFile("quorlan.ini", "[Settings]\nLanguage=0\n");

    std::filesystem::current_path(home.Path());
    ASSERT_TRUE(EnterFolder(folder, error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder));
    EXPECT_EQ(ReadText("quorlan.ini"), "[Settings]\nLanguage=0\n");
}

TEST(UserFolder, EnterFailsWithTheReasonAndStaysWhereItWas) {
    KeepCurrentDirectory keep;
    TempDir home;
    WriteFile(home.File("Quorlan"), "a file in the way");
    struct Case {
        std::string folder;
        std::string error;
    };
    // Failing cases: a regular file in the way, a missing parent (no parents are created) and an
    // empty path. Each gives the path plus the system's reason, or a fixed message for the empty
    // path.
    for (const Case& c : {Case{home.File("Quorlan"), home.File("Quorlan") + ": Not a directory"},
                          Case{home.File("gone/Quorlan"),
                               home.File("gone/Quorlan") + ": No such file or directory"},
                          Case{"", "no home folder is known (HOME is not set)"}}) {
        std::filesystem::current_path(home.Path());
        std::string error;
        EXPECT_FALSE(EnterFolder(c.folder, error)) << c.folder;
        EXPECT_EQ(error, c.error);
        // A failed enter leaves the current folder where it was.
        EXPECT_EQ(std::filesystem::current_path(), home.Path());
    }
    // The file in the way is neither replaced nor changed.
    EXPECT_EQ(ReadText(home.File("Quorlan")), "a file in the way");
}

}  // namespace
}  // namespace quorlan
