// quorlan-sim as a program: the resource file it makes, and a phone reached through --link.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Simulator.h"
#include "TestPc.h"

extern char** environ;

namespace quorlan::simtest {
namespace {

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "simprog_" + std::to_string(::getpid()) + "_" + name;
}

pid_t Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), QUORLAN_SIM_EXE);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, QUORLAN_SIM_EXE, nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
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

}  // namespace
}  // namespace quorlan::simtest
