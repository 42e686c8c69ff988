// The shared table of job requests (tests/jobs/PlanCases.h) through quorlan.exe under Wine: the
// window shows exactly the problems and asks exactly the questions the job plan gives for the
// same request, and with every question answered Yes the job ends as the plan's steps go. One case
// a run (QUORLAN_PLAN_CASE), in a folder of that name below the current one; window_wine.sh starts
// quorlan-sim with the flash images flash1.img and flash2.img of the current folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "PlanCases.h"
#include "WindowDriver.h"
#include "jobs/JobPlan.h"
#include "link/JobCheck.h"
#include "link/LinkTypes.h"

namespace quorlan::driver {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kStartMs = 30000;
constexpr DWORD kJobMs = 600000;

void Ini(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    ASSERT_TRUE(test::WriteFile("quorlan.ini", text));
}

std::string Without(std::string text, char c) {
    std::erase(text, c);
    return text;
}

TEST(WindowPlan, ShowsThePlanAndEndsAsItGoes) {
    const char* name = std::getenv("QUORLAN_PLAN_CASE");
    const char* port = std::getenv("QUORLAN_TEST_PORT");
    const char* exe = std::getenv("QUORLAN_WINDOW_EXE");
    ASSERT_TRUE(name != nullptr && port != nullptr && exe != nullptr);
    const std::string flash1 = test::ReadText("flash1.img");
    const std::string flash2 = test::ReadText("flash2.img");
    ASSERT_GE(flash1.size(), 3072u);
    test::PlanCase c{};
    for (const test::PlanCase& each : test::PlanCases(flash1.substr(0, 3072))) {
        if (std::string(each.name) == name) {
            c = each;
        }
    }
    ASSERT_NE(c.name, nullptr) << "no case " << name;
    const fs::path dir = fs::absolute(name);
    fs::create_directories(dir);
    c.setup(dir);
    const JobRequest request = test::RequestOf(c, dir);
    const JobPlan plan = PlanJob(request);

    const bool flash = c.kind == JobKind::Flash;
    std::vector<std::string> ini = {"[Settings]",
                                    "Language=0",
                                    "State=" + std::to_string(c.mask),
                                    "ComPort=" + std::string(port + 3),
                                    "ComSpeed=460800",
                                    "BlockSize=8192",
                                    std::string("LastTab=") + (flash ? "0" : "1"),
                                    flash ? "[Flasher]" : "[Dumper]"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!request.files[i].empty()) {
            ini.push_back("FileName" + std::to_string(i + 1) + "=" + request.files[i]);
        }
    }
    ini.insert(ini.end(), {"[Warning]", "Hide4=1", "Hide6=1", "[Quorlan]"});
    ini.push_back(std::string("VerifyAfterFlash=") + (request.verify ? "1" : "0"));
    if (request.backup) {
        ini.push_back("BackupFirst=1");
        ini.push_back("BackupFolder=" + request.backupFolder);
    }
    Ini(ini);

    Program p(Wide(exe));
    HWND main = p.WaitMainWindow(kStartMs);
    ASSERT_NE(main, nullptr);
    const int pageId = flash ? 102 : 148;
    HWND start = Control(Page(main, pageId), 1049);
    Press(GetDlgItem(main, 1041));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(start) != 0; }, kJobMs))
        << TextOf(GetDlgItem(main, 1018));
    Press(start);

    // Every box the plan calls for, answered as a person who wants the job done: Yes to every
    // question, OK to the list of problems.
    std::vector<std::string> shown;
    const std::size_t boxes = plan.Refused() ? 1 : plan.questions.size();
    for (std::size_t i = 0; i < boxes; ++i) {
        HWND box = p.WaitMessageBox(kStartMs);
        ASSERT_NE(box, nullptr) << "box " << i << " did not come";
        EXPECT_EQ(TextOf(box), "Brindlemark/Dumper");
        shown.push_back(Without(MessageText(box), '\r'));
        HWND yes = GetDlgItem(box, IDYES);
        EXPECT_EQ(yes != nullptr, !plan.Refused()) << "a question has Yes and No, a refusal OK";
        if (yes != nullptr) {
            Press(yes);
        } else {
            PressEnter(box);
        }
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, kStartMs));
    }

    if (plan.Refused()) {
        for (const JobProblem& problem : plan.problems) {
            EXPECT_NE(shown[0].find(DescribeProblem(problem)), std::string::npos) << shown[0];
        }
        // Nothing started: no further box, and the page stays usable.
        EXPECT_TRUE(IsWindowEnabled(start));
    } else {
        for (std::size_t i = 0; i < plan.questions.size(); ++i) {
            EXPECT_EQ(shown[i], plan.questions[i].question);
        }
        const std::string finished = flash ? "Flash finished!" : "Receive finished!";
        ASSERT_TRUE(WaitUntil(
            [&] {
                return TextOf(GetDlgItem(main, 1018)).find(finished) != std::string::npos &&
                       IsWindowEnabled(start) != 0;
            },
            kJobMs))
            << TextOf(GetDlgItem(main, 1018));
        JobPlan answered = plan;
        for (JobQuestion& q : answered.questions) {
            q.answer = true;
        }
        for (const PlanStep& s : answered.Steps()) {
            if (s.kind != StepKind::Dump) {
                continue;  // flashed bytes: window_wine.sh's flash case compares them
            }
            const Region& region = RegionTable[static_cast<std::size_t>(s.region)];
            const bool second = region.address >= WINDOW2_BASE;
            const std::string& image = second ? flash2 : flash1;
            const std::size_t offset = region.address - (second ? WINDOW2_BASE : WINDOW1_BASE);
            EXPECT_EQ(test::ReadText(s.file), image.substr(offset, region.dumpSize))
                << "the dump of region " << s.region;
        }
    }
    EXPECT_EQ(p.MessageBoxShown(), nullptr) << "a box more than the plan gives";
    CloseBox(main);
    ASSERT_TRUE(
        WaitUntil([&] { return TextOf(GetDlgItem(main, 1041)) == "Switch to SERIAL"; }, kJobMs));
    CloseBox(main);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

}  // namespace
}  // namespace quorlan::driver
