// Pictures of quorlan.exe for the README, taken under Wine by scripts/windows-screenshots.sh (not a
// test of CTest: these only put the window into a state and keep what the screen shows). Each
// writes <name>.bmp of the current folder; QUORLAN_SHOTS names the pictures to take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WindowDriver.h"

namespace quorlan::driver {
namespace {

// Two minutes, used for every wait in these pictures.
constexpr DWORD kWaitMs = 120000;

std::wstring ProgramPath() {
    const char* exe = std::getenv("QUORLAN_WINDOW_EXE");
    return exe != nullptr ? Wide(exe) : std::wstring();
}

// The window as the screen shows it, frame and caption included, as a 24-bit BMP file.
bool Capture(HWND window, const std::string& name) {
    // Let the window finish painting before the screen is read.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    RECT r{};
    // The window rectangle in screen coordinates includes the frame. The screen pixels under it
    // are copied, so anything covering the window would be captured too.
    GetWindowRect(window, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    // The bitmap is deselected first because GetDIBits needs a bitmap that is not selected into a
    // device context.
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    // A positive height makes the rows come out bottom-up, which is the order a BMP file stores
    // them in.
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to four bytes. For example, w = 101 gives 303 bytes, padded to 304.
    const int stride = ((w * 3 + 3) / 4) * 4;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) *
                                      static_cast<std::size_t>(h));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels start right after the two headers, which are written back to back below.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(Wide(name + ".bmp").c_str(), L"wb");
    if (out == nullptr) {
        return false;
    }
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    // Returns false when the file cannot be opened or does not close cleanly. The screen grab
    // itself is not checked.
    return std::fclose(out) == 0;
}

// The connect button says connect again, in either language: the connection has ended.
bool Unconnected(HWND main) {
    // The connect button shows one of these texts only when not connected, in English or Russian.
    const std::string text = TextOf(GetDlgItem(main, 1041));
    return text == "Switch to SERIAL" || text == "Подключиться";
}

bool Wanted(const char* shot) {
    const char* list = std::getenv("QUORLAN_SHOTS");
    // With QUORLAN_SHOTS unset, every picture is taken. Otherwise a picture is taken when its name
    // appears anywhere in the list, as a substring.
    return list == nullptr || std::string(list).find(shot) != std::string::npos;
}

HWND Connected(Program& p) {
    HWND main = p.WaitMainWindow(kWaitMs);
    if (main == nullptr) {
        return nullptr;
    }
    // Connects, then waits until the dump page's start button is enabled, which happens once the
    // phone has booted.
    Press(GetDlgItem(main, 1041));
    WaitUntil([&] { return IsWindowEnabled(Control(Page(main, 148), 1049)) != 0; }, kWaitMs);
    return main;
}

TEST(WindowScreens, Take) {
    // Each picture starts its own program and ends it, so the pictures do not depend on one
    // another.
    if (Wanted("options")) {
        Program p(ProgramPath());
        HWND main = p.WaitMainWindow(kWaitMs);
        ASSERT_NE(main, nullptr);
        // Command 32771 opens the dialog titled Options.
        PostMessageW(main, WM_COMMAND, 32771, 0);
        HWND options = p.WaitDialog("Options", kWaitMs);
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(Capture(options, "options"));
        PressEscape(options);
        WaitUntil([&] { return p.DialogTitled("Options") == nullptr; }, kWaitMs);
        CloseBox(main);
        p.WaitExit(kWaitMs);
    }
    if (Wanted("warning")) {
        Program p(ProgramPath());
        HWND main = p.WaitMainWindow(kWaitMs);
        ASSERT_NE(main, nullptr);
        Press(GetDlgItem(main, 1041));
        HWND warning = nullptr;
        WaitUntil(
            [&] {
                // The warning may show as a message box or as a dialog titled in either language,
                // so all three are tried.
                return (warning = p.MessageBoxShown()) != nullptr ||
                       (warning = p.DialogTitled("Warning!!!")) != nullptr ||
                       (warning = p.DialogTitled("Внимание!!!")) != nullptr;
            },
            kWaitMs);
        ASSERT_NE(warning, nullptr);
        EXPECT_TRUE(Capture(warning, "warning"));
        PressEnter(warning);
        // While connected, the first close only disconnects. The wait for the button text confirms
        // that before the second close ends the program.
        CloseBox(main);
        WaitUntil([&] { return Unconnected(main); }, kWaitMs);
        CloseBox(main);
        p.WaitExit(kWaitMs);
    }
    if (Wanted("about")) {
        Program p(ProgramPath());
        HWND main = p.WaitMainWindow(kWaitMs);
        ASSERT_NE(main, nullptr);
        // Command 32772 opens the About box, which may be titled in either language.
        PostMessageW(main, WM_COMMAND, 32772, 0);
        HWND about = nullptr;
        WaitUntil(
            [&] {
                return (about = p.DialogTitled("About")) != nullptr ||
                       (about = p.DialogTitled("О программе")) != nullptr;
            },
            kWaitMs);
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(Capture(about, "about"));
        PressEscape(about);
        CloseBox(main);
        p.WaitExit(kWaitMs);
    }
    if (Wanted("main-idle")) {
        Program p(ProgramPath());
        HWND main = p.WaitMainWindow(kWaitMs);
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(Capture(main, "main-idle"));
        CloseBox(main);
        p.WaitExit(kWaitMs);
    }
    if (Wanted("main-dump") || Wanted("main-flasher")) {
        // A paced phone: the dump runs as long as on a real cable, so it is caught half-way.
        Program p(ProgramPath());
        HWND main = Connected(p);
        ASSERT_NE(main, nullptr);
        if (Wanted("main-flasher")) {
            // The flasher picture is taken right after connecting, before any dump is started.
            EXPECT_TRUE(Capture(main, "main-flasher"));
        }
        if (Wanted("main-dump")) {
            Press(Control(Page(main, 148), 1049));
            WaitUntil(
                [&] {
                    const long done =
                        std::strtol(TextOf(GetDlgItem(main, 1029)).c_str(), nullptr, 10);
                    // The counter's first number is the bytes done. Waiting for more than 1200 ×
                    // 1024 = 1,228,800 bytes catches the dump partway through.
                    return done > 1200 * 1024;
                },
                kWaitMs);
            EXPECT_TRUE(Capture(main, "main-dump"));
        }
        // The first close disconnects, and the program ends only at the second close, after the
        // button shows it is unconnected.
        CloseBox(main);
        WaitUntil([&] { return Unconnected(main); }, kWaitMs);
        CloseBox(main);
        p.WaitExit(kWaitMs);
    }
}

}  // namespace
}  // namespace quorlan::driver
