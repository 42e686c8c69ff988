/*
 * SetUp writes a loader resource into each test's temporary folder; StartSim starts a simulator on
 * it, and Args aims a command line at that simulator's device, so StartSim must run before Args.
 * REGIONS gives each dump option its flash address and size for comparing against the simulator's
 * flash, and LogTexts drops the time prefix so checks match only the log text.
 */
#pragma once
// The real quorlan-cli program against the phone simulator over a real pseudo-terminal: the
// fixture and the helpers that read its output.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Files.h"
#include "ProcessRunner.h"
#include "Simulator.h"
#include "TempDir.h"

namespace quorlan::cli {

using namespace std::chrono_literals;
using test::Process;
using test::ReadText;
using test::RunCli;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

struct RegionInfo {
    const char* option;
    std::uint32_t address;
    std::uint32_t size;
};
// Indexed 0 to 2 in the order system, image, data; tests pair index i with the option at that
// index.
inline constexpr RegionInfo REGIONS[3] = {
    {"--system", 0x1000000, 0x800000},
    {"--image", 0x2000000, 0x500000},
    {"--data", 0x2500000, 0x300000},
};

inline std::string Bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

// The log lines of stdout without their time prefix.
inline std::vector<std::string> LogTexts(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        // A log line carries a bracketed prefix with '[' at 0 and ']' at 9, and its text starts at
        // 11; other lines, such as the plain warnings, are skipped.
        if (line.size() > 11 && line[0] == '[' && line[9] == ']') {
            lines.push_back(line.substr(11));
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    return lines;
}

// A run ends the window's way: "Thread exit normally", then "Com port closed" as the last line.
inline void ExpectCleanEnd(const RunResult& r) {
    std::vector<std::string> lines = LogTexts(r.out);
    // A failed ASSERT here returns from this helper only, not from the test.
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines.back(), "Com port closed") << r.out;
    EXPECT_EQ(lines[lines.size() - 2], "Thread exit normally") << r.out;
}

class CliAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim::MakeResourceFile(dir_ / "Quorlan.res", 1, &error)) << error;
    }

    void StartSim(sim::SimConfig config = {}) {
        // These overwrite any seed or resource file the caller set.
        config.seed = 7;
        config.resourceFile = dir_ / "Quorlan.res";
        sim_ = std::make_unique<sim::Simulator>(config);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    std::vector<std::string> Args(std::vector<std::string> rest) {
        std::vector<std::string> args = {"--port", sim_->DevicePath(), "--wait", "30"};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    TempDir dir_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace quorlan::cli
