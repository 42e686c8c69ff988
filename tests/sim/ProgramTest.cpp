// quorlan-sim as a program: the resource file it makes, and a phone reached through --link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Simulator.h"
#include "TestPc.h"

extern char** environ;

namespace quorlan::simtest {
namespace {

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "simprog_" + std::to_string(::getpid()) + "_" + name;
}

// Starts quorlan-sim; its standard error goes to errPath when one is given.
pid_t Spawn(std::vector<std::string> args, const std::string& errPath = "") {
    args.insert(args.begin(), QUORLAN_SIM_EXE);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!errPath.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, QUORLAN_SIM_EXE, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits at most 5 s for quorlan-sim to make its link.
bool WaitForLink(const std::string& link) {
    auto deadline = Clock::now() + 5s;
    struct stat st {};
    while (::lstat(link.c_str(), &st) != 0 && Clock::now() < deadline) {
        pollfd none{};
        ::poll(&none, 0, 5);
    }
    return ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int WaitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgram, MakeResWritesALoaderAndTwoBlocks) {
    std::string path = Temp("made.res");
    pid_t pid = Spawn({"--make-res", path});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitExit(pid), 0);
    sim::LoaderResource res;
    std::string error;
    ASSERT_TRUE(sim::ReadResourceFile(path, res, &error)) << error;
    EXPECT_FALSE(res.image.empty());
    EXPECT_EQ(res.blocks.size(), 2u);
    std::remove(path.c_str());
}

TEST(SimProgram, LinkServesThePhoneUntilTerminated) {
    std::string link = Temp("phone");
    std::string events = Temp("events.jsonl");
    pid_t pid = Spawn({"--link", link, "--events", events, "--no-ok", "--repeat-faults"});
    ASSERT_GT(pid, 0);
    // The link appears once the pty is up.
    auto deadline = Clock::now() + 5s;
    struct stat st {};
    while (::lstat(link.c_str(), &st) != 0 && Clock::now() < deadline) {
        pollfd none{};
        ::poll(&none, 0, 5);
    }
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    {
        TestPc pc;
        ASSERT_TRUE(pc.Open(link));
        ASSERT_TRUE(pc.WaitFor(0x81));
        pc.WriteByte(0x7E);
        pc.Write("AT\r");
        // An offer sent before the phone took our 0x7E may come first.
        std::string echo = pc.ReadUntil("AT\r");
        echo.erase(0, echo.find_first_not_of('\x81'));
        EXPECT_EQ(echo, "AT\r");
        EXPECT_EQ(pc.ReadUntil("OK\r\n", 300ms), "");  // --no-ok
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind";
    std::ifstream in(events);
    std::string line;
    bool handshake = false, fault = false;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        handshake |= j["event"] == "handshake";
        fault |= j["event"] == "fault" && j["text"] == "no_ok";
    }
    EXPECT_TRUE(handshake);
    EXPECT_TRUE(fault);
    std::remove(events.c_str());
}

// A harness outside the process learns of a speed mismatch from the exit status and one line.
TEST(SimProgram, FailOnSpeedMismatchEndsWithStatus3AndSaysWhere) {
    struct Case {
        const char* name;
        speed_t pcSpeed;  // of the PC's 0x7E and its AT line; the boot ROM is at 38400
        int status;
    } cases[] = {{"PC at the phone's speed", B38400, 0}, {"PC at 115200", B115200, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = Temp("mismatch_phone");
        const std::string err = Temp("mismatch_err");
        pid_t pid = Spawn({"--link", link, "--fail-on-speed-mismatch"}, err);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForLink(link));
        {
            TestPc pc;
            // The PC keeps its speed until it has the answer: the phone takes the speed of the
            // PC's side as it reads, not as the PC writes.
            ASSERT_TRUE(pc.Open(link, c.pcSpeed));
            ASSERT_TRUE(pc.WaitFor(0x81));
            pc.WriteByte(0x7E);
            pc.Write("AT\r");
            // The echo shows that the phone took the 0x7E.
            EXPECT_NE(pc.ReadUntil("AT\r"), "");
        }
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid), c.status);
        std::ifstream in(err);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.status != 0) {
            EXPECT_NE(text.find("speed mismatch: the PC's side was at 115200 bit/s, the phone at "
                                "38400, at byte 1 from the PC (boot offer)"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("speed mismatch"), std::string::npos) << text;
        }
        std::remove(err.c_str());
    }
}

}  // namespace
}  // namespace quorlan::simtest
