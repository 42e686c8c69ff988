// The processor time quorlan.exe takes for a dump, for bench/window_wine.sh (a benchmark: nothing
// here fails on a time). The window connects, then dumps what its settings name while this program
// takes the window's process times at the press of DUMP and at the job's end. The files
// "dump-started" and "dump-ended" mark the two moments for the script, which reads the Wine
// server's processor time at each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WindowDriver.h"

namespace quorlan::driver {
namespace {

constexpr DWORD kWaitMs = 900000;

double Milliseconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 10000.0;
}

struct Times {
    double user = 0, system = 0;
};

Times ProcessTimes(HANDLE process) {
    FILETIME created, exited, kernel, user;
    Times t;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        t.user = Milliseconds(user);
        t.system = Milliseconds(kernel);
    }
    return t;
}

void Mark(const char* name) {
    FILE* f = std::fopen(name, "w");
    if (f != nullptr) {
        std::fclose(f);
    }
}

TEST(WindowBench, DumpProcessorTime) {
    const char* exe = std::getenv("QUORLAN_WINDOW_EXE");
    ASSERT_NE(exe, nullptr);
    Program p(Wide(exe));
    HWND main = p.WaitMainWindow(kWaitMs);
    ASSERT_NE(main, nullptr);
    Press(GetDlgItem(main, 1041));
    HWND start = Control(Page(main, 148), 1049);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(start) != 0; }, kWaitMs));
    const Times before = ProcessTimes(p.Process());
    LARGE_INTEGER frequency, t0, t1;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    Mark("dump-started");
    Press(start);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(start) == 0; }, kWaitMs));
    // Looked at twice a second only: every look is a call into the window's process, whose
    // time is what is measured.
    const ULONGLONG deadline = GetTickCount64() + kWaitMs;
    while (!(IsWindowEnabled(start) != 0 &&
             TextOf(GetDlgItem(main, 1018)).find("Receive finished!") != std::string::npos)) {
        ASSERT_LT(GetTickCount64(), deadline) << "the dump did not end";
        Sleep(500);
    }
    QueryPerformanceCounter(&t1);
    Mark("dump-ended");
    const Times after = ProcessTimes(p.Process());
    const double seconds =
        static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("quorlan.exe dump: %.1f s, user %.0f ms, system %.0f ms\n", seconds,
                after.user - before.user, after.system - before.system);
    CloseBox(main);
    WaitUntil([&] { return TextOf(GetDlgItem(main, 1041)) == "Switch to SERIAL"; }, kWaitMs);
    CloseBox(main);
    EXPECT_EQ(p.WaitExit(kWaitMs), 0);
}

}  // namespace
}  // namespace quorlan::driver
