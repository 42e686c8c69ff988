// quorlan.exe under Wine, driven from this program as a person would use it: its windows and
// controls found by their template ids, their texts read, buttons pressed and menu items picked by
// their command ids. Each test starts the program in the current folder, which window_wine.sh
// prepares (the loader file, the settings file) and checks afterwards (the dumps against the
// phone's flash, the settings file as the program left it). The phone is quorlan-sim on the COM
// port QUORLAN_TEST_PORT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "WindowDriver.h"

namespace quorlan::driver {
namespace {

constexpr DWORD kStartMs = 30000;
constexpr DWORD kShortMs = 10000;
constexpr DWORD kBootMs = 90000;
constexpr DWORD kJobMs = 900000;
// A question or message that follows a press: the window may be busy with a job meanwhile.
constexpr DWORD kQuestionMs = 60000;
constexpr std::uint64_t kSystemBytes = 8u << 20;

constexpr int kConnect = 1041;
constexpr int kLog = 1018;
constexpr int kProgressBar = 1017;
constexpr int kProgressCounter = 1029;
constexpr int kProgressLabel = 1044;
constexpr int kTabs = 1042;
constexpr int kStart = 1049;
constexpr int kStatus = 1045;
constexpr int kMenuOptions = 32771;
constexpr int kMenuAbout = 32772;
constexpr int kMenuExit = 32774;
constexpr int kMenuRussian = 32779;
constexpr int kMenuEnglish = 32785;

std::wstring ProgramPath() {
    const char* exe = std::getenv("QUORLAN_WINDOW_EXE");
    return exe != nullptr ? Wide(exe) : std::wstring();
}

std::string CurrentFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return Utf8(folder);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

bool FileExists(const std::string& name) {
    return GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t FileSize(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(name).c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Log(HWND main) {
    return TextOf(GetDlgItem(main, kLog));
}

// The log's lines without their time prefixes ("[14:05:09] ").
std::vector<std::string> LogLines(HWND main) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : Log(main) + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (line.size() >= 11 && line[0] == '[' && line[9] == ']') {
            line.erase(0, 11);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        line.clear();
    }
    return lines;
}

std::string Status(HWND main) {
    return TextOf(GetDlgItem(main, kStatus));
}

// The status line during a transfer:
// "Image, 2 of 3 — 34% — 43.5 KiB/s — 1:06 left — 460800 bit/s — job 56%" (the rate and time left
// once known, the line's speed once the link has set it, the job's share when it has more than
// one transfer).
struct Progress {
    std::string name;
    int index = 0;
    int count = 0;
    int percent = 0;
    double rateKiB = -1;
    int secondsLeft = -1;
    int jobPercent = -1;
    int lineSpeed = -1;
};

std::optional<Progress> ParseStatus(const std::string& text) {
    static const std::regex form(
        "^(.+), (\\d+) of (\\d+) — (\\d+)%"
        "(?: — ([0-9.]+) (B|KiB|MiB)/s — (?:(\\d+):)?(\\d+):(\\d\\d) left)?(?: — (\\d+) bit/s)?"
        "(?: — job (\\d+)%)?$");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        return std::nullopt;
    }
    Progress p;
    p.name = m[1];
    p.index = std::stoi(m[2]);
    p.count = std::stoi(m[3]);
    p.percent = std::stoi(m[4]);
    if (m[5].matched) {
        const double scale = m[6] == "B" ? 1.0 / 1024 : m[6] == "MiB" ? 1024.0 : 1.0;
        p.rateKiB = std::stod(m[5]) * scale;
        p.secondsLeft =
            (m[7].matched ? std::stoi(m[7]) * 3600 : 0) + std::stoi(m[8]) * 60 + std::stoi(m[9]);
    }
    if (m[10].matched) {
        p.lineSpeed = std::stoi(m[10]);
    }
    if (m[11].matched) {
        p.jobPercent = std::stoi(m[11]);
    }
    return p;
}

// The line after the last line that holds `text`; empty when there is none.
std::string LineAfter(const std::vector<std::string>& lines, const std::string& text) {
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
    if (last == lines.rend() || last == lines.rbegin()) {
        return {};
    }
    return *std::prev(last);
}

// A stop question shows, titled as every message of the program, with No as its default.
HWND StopQuestion(Program& p) {
    HWND question = p.WaitMessageBox(kQuestionMs);
    EXPECT_NE(question, nullptr) << "no stop question";
    if (question == nullptr) {
        return nullptr;
    }
    EXPECT_EQ(TextOf(question), "Brindlemark/Dumper");
    const std::string asked = MessageText(question);
    EXPECT_EQ(asked.rfind("A dump is running (System, ", 0), 0u) << asked;
    EXPECT_TRUE(EndsWith(asked, "%). Stop it? What arrived stays in system.bin.part.")) << asked;
    EXPECT_NE(GetDlgItem(question, IDYES), nullptr);
    EXPECT_EQ(DefaultButton(question), IDNO) << "Enter would stop the dump";
    return question;
}

// The first number of the counter "done/total".
long Done(HWND main) {
    return std::strtol(TextOf(GetDlgItem(main, kProgressCounter)).c_str(), nullptr, 10);
}

// A started program's main window, with the test failed when it does not come.
HWND Main(Program& p) {
    EXPECT_TRUE(p.Started()) << "quorlan.exe did not start: " << GetLastError();
    HWND main = p.WaitMainWindow(kStartMs);
    EXPECT_NE(main, nullptr) << "no main window";
    return main;
}

// Connect: the connection warning (unless hidden), the boot, the serial-mode notice (unless
// hidden), which must leave the window usable, and the pages enabled.
void ConnectAndBoot(Program& p, HWND main, bool warnings) {
    Press(GetDlgItem(main, kConnect));
    if (warnings) {
        HWND warning = p.WaitDialog("Warning!!!", kShortMs);
        ASSERT_NE(warning, nullptr) << "no connection warning";
        EXPECT_EQ(TextOf(GetDlgItem(warning, 1000)).rfind("1. Switch OFF your phone!", 0), 0u);
        EXPECT_EQ(TextOf(GetDlgItem(warning, 1030)), "Hide");
        EXPECT_FALSE(Checked(GetDlgItem(warning, 1030)));
        PressEnter(warning);
        HWND notice = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                notice = p.DialogTitled("Warning!!!");
                return notice != nullptr &&
                       TextOf(GetDlgItem(notice, 1000)).find("SERIAL mode") != std::string::npos;
            },
            kBootMs))
            << "no serial-mode notice; log:\n"
            << Log(main);
        // The notice does not block the window.
        EXPECT_TRUE(IsWindowEnabled(main));
        PressEnter(notice);
    }
    ASSERT_TRUE(
        WaitUntil([&] { return IsWindowEnabled(Control(Page(main, 148), kStart)) != 0; }, kBootMs))
        << "the pages were not enabled; log:\n"
        << Log(main);
    EXPECT_EQ(TextOf(GetDlgItem(main, kConnect)), "Disconnect");
    // The link logs this line right after it enables the pages: wait for it too.
    EXPECT_TRUE(WaitUntil(
        [&] { return Log(main).find("Phone switched to serial mode!") != std::string::npos; },
        kShortMs))
        << Log(main);
}

// The first close while connected only disconnects; the second saves and ends.
void CloseTwice(Program& p, HWND main) {
    CloseBox(main);
    // The worker gives the button back, then closes the port and says so.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TextOf(GetDlgItem(main, kConnect)) == "Switch to SERIAL" &&
                   Log(main).find("Com port closed") != std::string::npos;
        },
        kBootMs))
        << "the first close did not disconnect; log:\n"
        << Log(main);
    EXPECT_TRUE(p.Running()) << "the first close ended the program";
    CloseBox(main);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

// Starts a job with a page's start button and waits until the log shows `finished` `count`
// times and the page is usable again.
void RunJob(HWND main, int page, const std::string& finished, std::size_t count) {
    Press(Control(Page(main, page), kStart));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Count(Log(main), finished) >= count &&
                   IsWindowEnabled(Control(Page(main, page), kStart)) != 0;
        },
        kJobMs))
        << "the job did not end; log:\n"
        << Log(main);
}

TEST(WindowStart, WithoutTheLoaderFileSaysWhereItIsExpectedAndSavesTheSettings) {
    Program p(ProgramPath());
    ASSERT_TRUE(p.Started());
    HWND box = p.WaitMessageBox(kStartMs);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_EQ(TextOf(box), "Brindlemark/Dumper");
    const std::string text = MessageText(box);
    EXPECT_NE(text.find("Error opening quorlan.res!"), std::string::npos) << text;
    EXPECT_NE(text.find(CurrentFolder() + "\\Quorlan.res"), std::string::npos) << text;
    EXPECT_EQ(p.MainWindow(), nullptr) << "the main window showed";
    PressEnter(box);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

TEST(WindowControls, TemplatesShowTheirTextsByIdAndDialogsOpenFromTheMenu) {
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(TextOf(main), "Brindlemark/Dumper");
    EXPECT_EQ(TextOf(GetDlgItem(main, kConnect)), "Switch to SERIAL");
    for (int id : {kProgressBar, kProgressCounter, kProgressLabel}) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, id))) << id;
    }
    HWND tabs = GetDlgItem(main, kTabs);
    EXPECT_EQ(TabCount(tabs), 2);
    EXPECT_EQ(SelectedTab(tabs), 0);
    HWND flasher = Page(main, 102);
    HWND dumper = Page(main, 148);
    HWND selector = Page(main, 147);
    ASSERT_NE(flasher, nullptr);
    ASSERT_NE(dumper, nullptr);
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(IsWindowVisible(flasher));
    EXPECT_FALSE(IsWindowVisible(dumper));
    EXPECT_TRUE(IsWindowVisible(selector));
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1033)), "Files:");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, kStart)), "FLASH !!!");
    EXPECT_EQ(TextOf(GetDlgItem(dumper, kStart)), "DUMP !!!");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1000)), "dump1.bin");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1001)), "dump2.bin");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1002)), "dump3.bin");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1051)), "...");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1060)), "Verify after flashing");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1061)), "Back up first");
    EXPECT_EQ(TextOf(GetDlgItem(selector, 1048)), "Select bin:");
    EXPECT_EQ(TextOf(GetDlgItem(selector, 1021)), "System BIN (8 Mb)");
    EXPECT_EQ(TextOf(GetDlgItem(selector, 1022)), "Image BIN (5 Mb)");
    EXPECT_EQ(TextOf(GetDlgItem(selector, 1023)), "Data BIN (3 Mb)");
    EXPECT_TRUE(Checked(GetDlgItem(selector, 1021)));
    EXPECT_FALSE(Checked(GetDlgItem(selector, 1022)));
    EXPECT_FALSE(Checked(GetDlgItem(selector, 1023)));
    // Nothing can be started before a phone is connected.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(flasher, kStart)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(selector, 1021)));

    // Enter and Escape do nothing to the main window; the About box that follows them shows it
    // handled them first.
    PressEnter(main);
    PressEscape(main);
    PickMenu(main, kMenuAbout);
    HWND about = p.WaitDialog("About", kShortMs);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(TextOf(GetDlgItem(about, 1033)), "1.0.5.5");
    EXPECT_EQ(TextOf(GetDlgItem(about, 1034)), "Jul 13 2005");
    EXPECT_EQ(TextOf(GetDlgItem(about, 1064)), "Version:");
    EXPECT_EQ(TextOf(GetDlgItem(about, 1065)), "Build on:");
    EXPECT_EQ(TextOf(GetDlgItem(about, 1066)), "Made by:");
    EXPECT_EQ(TextOf(GetDlgItem(about, 1067)), "Send your thanks via Webmoney:");
    EXPECT_EQ(TextOf(GetDlgItem(about, IDOK)), "Close");
    PressEnter(about);
    ASSERT_TRUE(WaitUntil([&] { return p.DialogTitled("About") == nullptr; }, kShortMs));

    // Options: Escape keeps what it opened with.
    PickMenu(main, kMenuOptions);
    HWND options = p.WaitDialog("Options", kShortMs);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(options, 1038)), "COM port:");
    EXPECT_EQ(TextOf(GetDlgItem(options, 1039)), "Speed:");
    EXPECT_EQ(TextOf(GetDlgItem(options, 1040)), "Block:");
    EXPECT_EQ(TextOf(GetDlgItem(options, IDOK)), "Ok");
    EXPECT_TRUE(Checked(GetDlgItem(options, 1001)));
    EXPECT_TRUE(Checked(GetDlgItem(options, 1010)));
    EXPECT_TRUE(Checked(GetDlgItem(options, 1056)));
    Tick(GetDlgItem(options, 1001), false);
    Tick(GetDlgItem(options, 1006), true);
    PressEscape(options);
    ASSERT_TRUE(WaitUntil([&] { return p.DialogTitled("Options") == nullptr; }, kShortMs));

    // Options again: COM1 still; a port above COM8 is chosen from the ports present, and every
    // COM button goes out.
    PickMenu(main, kMenuOptions);
    options = p.WaitDialog("Options", kShortMs);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(Checked(GetDlgItem(options, 1001)));
    EXPECT_FALSE(Checked(GetDlgItem(options, 1006)));
    const std::vector<std::string> rows = ListItems(GetDlgItem(options, 1102));
    int row = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].rfind("COM23", 0) == 0) {
            row = static_cast<int>(i);
        }
    }
    ASSERT_GE(row, 0) << "COM23 is not among the ports present (" << rows.size() << " rows)";
    SendMessageW(GetDlgItem(options, 1102), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    PostMessageW(options, WM_COMMAND, MAKEWPARAM(1102, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(options, 1102)));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(GetDlgItem(options, 1103)).rfind("COM23", 0) == 0; },
                          kShortMs));
    for (int id : {1001, 1002, 1004, 1005, 1006, 1007, 1008, 1009}) {
        EXPECT_FALSE(Checked(GetDlgItem(options, id))) << id;
    }
    Tick(GetDlgItem(options, 1012), true);  // 460800
    Tick(GetDlgItem(options, 1010), false);
    PressEnter(options);
    ASSERT_TRUE(WaitUntil([&] { return p.DialogTitled("Options") == nullptr; }, kShortMs));

    // Russian from the language module, and back.
    PickMenu(main, kMenuRussian);
    ASSERT_TRUE(
        WaitUntil([&] { return TextOf(GetDlgItem(main, kConnect)) == "Подключиться"; }, kShortMs));
    EXPECT_EQ(TextOf(main), "Brindlemark/Dumper");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, 1033)), "Файлы:");
    EXPECT_EQ(TextOf(GetDlgItem(flasher, kStart)), "ФЛЕШИМ !!!");
    EXPECT_EQ(TextOf(GetDlgItem(dumper, kStart)), "ДАМПИМ !!!");
    EXPECT_EQ(TextOf(GetDlgItem(selector, 1048)), "Выберите бин:");
    EXPECT_EQ(TextOf(GetDlgItem(selector, 1021)), "Системный (8 Мб)");
    PickMenu(main, kMenuAbout);
    about = p.WaitDialog("О программе", kShortMs);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(about, 1064)), "Версия:");
    EXPECT_EQ(TextOf(GetDlgItem(about, IDOK)), "Закрыть");
    EXPECT_EQ(TextOf(GetDlgItem(about, 1033)), "1.0.5.5");
    PressEscape(about);
    ASSERT_TRUE(WaitUntil([&] { return p.DialogTitled("О программе") == nullptr; }, kShortMs));
    PickMenu(main, kMenuEnglish);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(GetDlgItem(main, kConnect)) == "Switch to SERIAL"; },
                          kShortMs));

    // Exit: not connected, so the settings are saved and the program ends.
    PickMenu(main, kMenuExit);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

TEST(WindowRussian, TheRussianModuleGivesTheRussianTexts) {
    // The settings file says 1251: the window starts in Russian.
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(main, kConnect)), "Подключиться");
    EXPECT_EQ(TextOf(GetDlgItem(Page(main, 148), kStart)), "ДАМПИМ !!!");
    EXPECT_EQ(TextOf(GetDlgItem(Page(main, 147), 1023)), "Данные (3 Мб)");
    PickMenu(main, kMenuOptions);
    HWND options = p.WaitDialog("Опции", kShortMs);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(options, 1039)), "Скорость:");
    EXPECT_EQ(TextOf(GetDlgItem(options, 1038)), "COM порт:");
    EXPECT_EQ(TextOf(GetDlgItem(options, 1001)), "COM1");
    PressEscape(options);
    ASSERT_TRUE(WaitUntil([&] { return p.DialogTitled("Опции") == nullptr; }, kShortMs));
    CloseBox(main);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

TEST(WindowConnect, APortThatIsNotThereAndALoaderFileThatWentAreSaidWithTheirNames) {
    // The settings name COM29, which this machine does not have.
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    Press(GetDlgItem(main, kConnect));
    ASSERT_TRUE(WaitUntil([&] { return Log(main).find("(Serial") != std::string::npos; }, kShortMs))
        << Log(main);
    EXPECT_NE(Log(main).find("COM29"), std::string::npos) << Log(main);
    EXPECT_EQ(TextOf(GetDlgItem(main, kConnect)), "Switch to SERIAL");
    EXPECT_EQ(p.DialogTitled("Warning!!!"), nullptr) << "a warning for a port that did not open";

    // The loader file taken away after the start: the connect says where it is expected.
    ASSERT_TRUE(DeleteFileW(L"Quorlan.res"));
    Press(GetDlgItem(main, kConnect));
    HWND box = p.WaitMessageBox(kShortMs);
    ASSERT_NE(box, nullptr) << "no message for the missing loader file";
    EXPECT_NE(MessageText(box).find(CurrentFolder() + "\\Quorlan.res"), std::string::npos)
        << MessageText(box);
    PressEnter(box);
    ASSERT_TRUE(WaitUntil([&] { return p.MessageBoxShown() == nullptr; }, kShortMs));
    EXPECT_EQ(TextOf(GetDlgItem(main, kConnect)), "Switch to SERIAL");
    PickMenu(main, kMenuExit);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

TEST(WindowLink, DumpsAllThreeRegionsAndTheSecondCloseSaves) {
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    ASSERT_NO_FATAL_FAILURE(ConnectAndBoot(p, main, true));
    Press(Control(Page(main, 148), kStart));
    // The progress panel shows while the regions arrive.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return IsWindowVisible(GetDlgItem(main, kProgressCounter)) && Done(main) > 0 &&
                   TextOf(GetDlgItem(main, kProgressLabel)) == "Receiving...";
        },
        kBootMs))
        << Log(main);
    // The status line names the transfer, its place in the job and the whole job's share: past
    // System, 8 of the 16 MiB are done (Image: 50 %), past Image 13 (Data: 81 %).
    std::optional<Progress> later;
    ASSERT_TRUE(WaitUntil(
        [&] {
            later = ParseStatus(Status(main));
            return later && later->index >= 2;
        },
        kJobMs))
        << Status(main) << "\n"
        << Log(main);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, kStatus)));
    EXPECT_EQ(later->count, 3);
    EXPECT_EQ(later->name, later->index == 2 ? "Image" : "Data");
    EXPECT_GE(later->jobPercent, later->index == 2 ? 50 : 81);
    EXPECT_LE(later->jobPercent, 100);
    EXPECT_LE(later->percent, 100);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Count(Log(main), "Receive finished!") >= 3 &&
                   IsWindowEnabled(Control(Page(main, 148), kStart)) != 0;
        },
        kJobMs))
        << "the dump did not end; log:\n"
        << Log(main);
    EXPECT_EQ(Log(main).find("(Serial"), std::string::npos) << "a failure report:\n" << Log(main);
    // One summary after the job's own lines, in the log and in the status line.
    ASSERT_TRUE(WaitUntil([&] { return Count(Log(main), "Done: ") >= 1; }, kQuestionMs))
        << Log(main);
    const std::vector<std::string> lines = LogLines(main);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Done: 3 regions, 16 MiB in ", 0), 0u) << Log(main);
    EXPECT_TRUE(EndsWith(lines.back(), ", SHA-256 beside each file")) << lines.back();
    EXPECT_EQ(Count(Log(main), "Done: "), 1u) << Log(main);
    EXPECT_EQ(Status(main), lines.back());
    ASSERT_NO_FATAL_FAILURE(CloseTwice(p, main));
}

// "Fastest" (kept in [Quorlan]) on a line that garbles every block above 230400 from the 70th
// block of a transfer on: Options shows it checked, the window connects at 460800, and the dump
// steps down once and ends (window_wine.sh compares it with the phone's flash).
TEST(WindowLink, FastestStepsDownAndTheDumpEnds) {
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    PickMenu(main, kMenuOptions);
    HWND options = p.WaitDialog("Options", kShortMs);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(options, 1013)), "Fastest");
    EXPECT_TRUE(Checked(GetDlgItem(options, 1013)));
    EXPECT_FALSE(Checked(GetDlgItem(options, 1010)));
    PressEscape(options);
    ASSERT_TRUE(WaitUntil([&] { return p.DialogTitled("Options") == nullptr; }, kShortMs));

    ASSERT_NO_FATAL_FAILURE(ConnectAndBoot(p, main, false));
    EXPECT_NE(Log(main).find("speed 460800, block 1024 bytes"), std::string::npos) << Log(main);
    EXPECT_NE(Log(main).find("Port speed 460800"), std::string::npos) << Log(main);
    Press(Control(Page(main, 148), kStart));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Log(main).find("line errors at 460800 bit/s: continuing at 230400") !=
                       std::string::npos &&
                   Count(Log(main), "Receive finished!") >= 2 &&
                   IsWindowEnabled(Control(Page(main, 148), kStart)) != 0;
        },
        kJobMs))
        << "the dump did not step down and end; log:\n"
        << Log(main);
    ASSERT_NO_FATAL_FAILURE(CloseTwice(p, main));
}

TEST(WindowLink, FlashesWithVerifyAfterABackup) {
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    HWND flasher = Page(main, 102);
    EXPECT_TRUE(Checked(GetDlgItem(flasher, 1060)));
    EXPECT_TRUE(Checked(GetDlgItem(flasher, 1061)));
    ASSERT_NO_FATAL_FAILURE(ConnectAndBoot(p, main, false));
    ASSERT_NO_FATAL_FAILURE(RunJob(main, 102, "Flash finished!", 1));
    const std::string log = Log(main);
    EXPECT_NE(log.find("Backup:"), std::string::npos) << log;
    EXPECT_NE(log.find("OK"), std::string::npos) << log;
    EXPECT_EQ(log.find("(Serial"), std::string::npos) << "a failure report:\n" << log;
    ASSERT_NO_FATAL_FAILURE(CloseTwice(p, main));
}

TEST(WindowLink, StopQuestionDuringADumpThenYesKeepsWhatArrived) {
    // The phone sends at the line's speed here, so the dump runs for minutes.
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    ASSERT_NO_FATAL_FAILURE(ConnectAndBoot(p, main, false));
    Press(Control(Page(main, 148), kStart));
    // The status line: the region, its percent, the rate the line allows, a time left that agrees
    // with them and the line's speed; one transfer, so no job share.
    std::optional<Progress> s;
    ASSERT_TRUE(WaitUntil(
        [&] {
            s = ParseStatus(Status(main));
            return s && s->rateKiB >= 0 && s->percent >= 2;
        },
        kJobMs))
        << Status(main) << "\n"
        << Log(main);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, kStatus)));
    EXPECT_EQ(s->name, "System");
    EXPECT_EQ(s->index, 1);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->jobPercent, -1);
    EXPECT_EQ(s->lineSpeed, 460800) << Status(main);
    // 460800 bit/s at 10 bits a byte is 45 KiB/s, less the blocks' frames and answers.
    EXPECT_GT(s->rateKiB, 20.0);
    EXPECT_LE(s->rateKiB, 45.0);
    const double left =
        static_cast<double>(kSystemBytes) * (100 - s->percent) / 100.0 / (s->rateKiB * 1024);
    EXPECT_NEAR(s->secondsLeft, left, left * 0.1 + 5) << Status(main);

    // The close box during the dump asks first; No keeps the dump running.
    CloseBox(main);
    HWND question = StopQuestion(p);
    ASSERT_NE(question, nullptr);
    Press(GetDlgItem(question, IDNO));
    ASSERT_TRUE(WaitUntil([&] { return p.MessageBoxShown() == nullptr; }, kQuestionMs));
    const long before = Done(main);
    ASSERT_TRUE(WaitUntil([&] { return Done(main) > before + 32 * 1024; }, kJobMs))
        << "the dump did not go on; log:\n"
        << Log(main);
    EXPECT_TRUE(p.Running());
    EXPECT_EQ(TextOf(GetDlgItem(main, kConnect)), "Disconnect");
    EXPECT_EQ(Count(Log(main), "Stopped"), 0u) << Log(main);

    // Disconnect asks the same; Yes stops the dump. What arrived stays in the .part, said right
    // under the transfer's end, once.
    Press(GetDlgItem(main, kConnect));
    question = StopQuestion(p);
    ASSERT_NE(question, nullptr);
    Press(GetDlgItem(question, IDYES));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TextOf(GetDlgItem(main, kConnect)) == "Switch to SERIAL" &&
                   Log(main).find("Com port closed") != std::string::npos;
        },
        kBootMs))
        << Log(main);
    const std::string stopped = LineAfter(LogLines(main), "Receive finished!");
    static const std::regex kept(
        "^Stopped: System, ([0-9,]+) bytes kept in system\\.bin\\.part — DUMP continues it$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stopped, m, kept)) << Log(main);
    std::string digits = m[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    EXPECT_EQ(std::stoull(digits), FileSize("system.bin.part"));
    EXPECT_GT(FileSize("system.bin.part"), 0u);
    EXPECT_LT(FileSize("system.bin.part"), kSystemBytes);
    EXPECT_EQ(Count(Log(main), "Stopped: "), 1u) << Log(main);
    EXPECT_EQ(Status(main), stopped);
    EXPECT_FALSE(FileExists("system.bin"));
    // Not connected any more: the close saves and ends.
    CloseBox(main);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

TEST(WindowLink, TheStoppedDumpResumesToItsEnd) {
    const std::uint64_t kept = FileSize("system.bin.part");
    ASSERT_GT(kept, 0u) << "no .part to continue";
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    ASSERT_NO_FATAL_FAILURE(ConnectAndBoot(p, main, false));
    Press(Control(Page(main, 148), kStart));
    HWND question = p.WaitMessageBox(kQuestionMs);
    ASSERT_NE(question, nullptr) << "no resume question";
    EXPECT_NE(MessageText(question).find("system.bin.part"), std::string::npos)
        << MessageText(question);
    EXPECT_EQ(DefaultButton(question), IDYES) << "Enter would throw the kept part away";
    Press(GetDlgItem(question, IDYES));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Count(Log(main), "Receive finished!") >= 1 &&
                   IsWindowEnabled(Control(Page(main, 148), kStart)) != 0;
        },
        kJobMs))
        << Log(main);
    EXPECT_NE(Log(main).find("resumed at"), std::string::npos) << Log(main);
    ASSERT_TRUE(WaitUntil([&] { return Count(Log(main), "Done: ") >= 1; }, kQuestionMs))
        << Log(main);
    const std::vector<std::string> lines = LogLines(main);
    EXPECT_EQ(lines.back().rfind("Done: System, 8 MiB in ", 0), 0u) << Log(main);
    EXPECT_TRUE(EndsWith(lines.back(), ", SHA-256 beside the file")) << lines.back();
    ASSERT_NO_FATAL_FAILURE(CloseTwice(p, main));
}

TEST(WindowStatus, TheWaitForThePhoneCountsUpUntilDisconnect) {
    // Nothing answers on the port: the status line says how long it has waited and what to do.
    Program p(ProgramPath());
    HWND main = Main(p);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, kStatus))) << "a status before there is one";
    Press(GetDlgItem(main, kConnect));
    ASSERT_TRUE(WaitUntil([&] { return Status(main).rfind("Waiting for the phone… 0:0", 0) == 0; },
                          kBootMs))
        << Status(main) << "\n"
        << Log(main);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, kStatus)));
    EXPECT_NE(Status(main).find("Switch the phone off, connect the cable"), std::string::npos)
        << Status(main);
    // It counts up by itself.
    ASSERT_TRUE(WaitUntil([&] { return Status(main).rfind("Waiting for the phone… 0:02", 0) == 0; },
                          kBootMs))
        << Status(main);
    // Without a job, Disconnect asks nothing and the wait ends.
    Press(GetDlgItem(main, kConnect));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(GetDlgItem(main, kConnect)) == "Switch to SERIAL"; },
                          kBootMs))
        << Log(main);
    EXPECT_EQ(p.MessageBoxShown(), nullptr);
    EXPECT_EQ(Status(main).find("Waiting"), std::string::npos) << Status(main);
    PickMenu(main, kMenuExit);
    EXPECT_EQ(p.WaitExit(kStartMs), 0);
}

}  // namespace
}  // namespace quorlan::driver
