#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "SerialLink.h"

namespace quorlan::test {

// A link on a fast fake clock, wired to a recording observer and sound, whose port is a real
// POSIX port that fails only the steps a test names.
class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() {
        link = std::make_unique<SerialLink>(std::make_unique<FaultPortFactory>(faults), &clock);
        link->SetObserver(&obs);
        link->SetAlertSound(&sound);
    }
    int OpenPty() { return link->Open(pty.SlavePath(), 65558, 65558); }
    // Opens the port and forgets the lines of the opening.
    void OpenQuiet() {
        ASSERT_EQ(OpenPty(), 0);
        obs.Clear();
        sound.alerts = 0;
    }
    std::vector<std::string> Lines() const { return obs.Lines(); }

    std::shared_ptr<FaultConfig> faults = std::make_shared<FaultConfig>();
    FakeClock clock;
    RecordingObserver obs;
    RecordingSound sound;
    Pty pty;
    std::unique_ptr<SerialLink> link;  // last: destroyed first
};

inline Bytes Hex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes ReadFileBytes(const std::string& path) {
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

}  // namespace quorlan::test
