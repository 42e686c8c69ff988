/*
 * Drives another process's dialogs from outside. Program starts the executable, then finds its
 * visible top-level dialogs by enumerating every window owned by its process id. It tells the main
 * window, a titled dialog and a message box apart by whether the connect button is present. Texts,
 * states and list items are read through messages sent with a timeout, while clicks, menu picks
 * and closes are posted, so the caller never waits on the target's handlers. Waits poll every 20
 * ms through WaitUntil until a deadline, and strings cross as UTF-16 but are returned as UTF-8.
 */
#include "WindowDriver.h"

#include <commctrl.h>

namespace quorlan::driver {

namespace {

constexpr UINT kSendTimeoutMs = 5000;
constexpr int kConnectButton = 1041;
constexpr int kTabs = 1042;

// A hung target (SMTO_ABORTIFHUNG) or one that takes over 5 s makes this return 0, so callers see
// an empty length, count or state instead of blocking.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &result)) {
        return 0;
    }
    return static_cast<LRESULT>(result);
}

// GetClassNameW truncates names longer than 63 characters; the class names compared here are
// shorter.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct Search {
    DWORD pid;
    std::vector<HWND> found;
};

// The EnumWindows callback keeps visible windows of the dialog class owned by search->pid;
// returning TRUE lets the enumeration visit every top-level window.
BOOL CALLBACK CollectTop(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
        search->found.push_back(window);
    }
    return TRUE;
}

// EnumChildWindows visits descendants at every depth, so this also collects controls inside child
// dialogs such as tab pages.
BOOL CALLBACK CollectChildren(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

}  // namespace

// The explicit byte count leaves no trailing null in the result; empty input returns early because
// a zero length makes the conversion fail.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The length is asked first, then the buffer gets length+1 characters for the terminator. The text
// is cut to what WM_GETTEXT reports copied but never past length: with length 5 and 3 copied, 3
// characters are kept. If both sends time out, the result is empty.
std::string TextOf(HWND window) {
    if (window == nullptr) {
        return {};
    }
    const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    const auto got = static_cast<std::size_t>(
        Send(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
    text.resize(got < length + 1 ? got : length);
    return Utf8(text);
}

// ready is tested before the deadline, so a condition that already holds returns true even with
// timeoutMs 0.
bool WaitUntil(const std::function<bool()>& ready, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(20);
    }
}

// The path is quoted so that spaces in it stay one argument; arguments go in unquoted. On failure
// process_ is zeroed, so Started() is false and the other members see a null handle.
// WaitForInputIdle gives the program up to 10 s to reach its message loop.
Program::Program(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + exe + L"\"";
    if (!arguments.empty()) {
        line += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
        process_ = {};
        return;
    }
    WaitForInputIdle(process_.hProcess, 10000);
}

// A program still running here is terminated with exit code 99 and given 5 s to end before its
// handles close.
Program::~Program() {
    if (process_.hProcess != nullptr) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

// Also -1 for a program that never started.
int Program::WaitExit(DWORD timeoutMs) {
    if (process_.hProcess == nullptr ||
        WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

bool Program::Running() const {
    return process_.hProcess != nullptr &&
           WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

std::vector<HWND> Program::Dialogs() const {
    Search search{process_.dwProcessId, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Only the main window has the connect button 1041 as a direct child.
HWND Program::MainWindow() const {
    for (HWND d : Dialogs()) {
        if (GetDlgItem(d, kConnectButton) != nullptr) {
            return d;
        }
    }
    return nullptr;
}

HWND Program::DialogTitled(const std::string& title) const {
    for (HWND d : Dialogs()) {
        if (GetDlgItem(d, kConnectButton) == nullptr && TextOf(d) == title) {
            return d;
        }
    }
    return nullptr;
}

HWND Program::MessageBoxShown() const {
    for (HWND d : Dialogs()) {
        // 0xFFFF is -1 as a WORD, the id that static text without its own id carries, as a message
        // box's text does.
        if (GetDlgItem(d, kConnectButton) == nullptr && GetDlgItem(d, 0xFFFF) != nullptr) {
            return d;
        }
    }
    return nullptr;
}

// The lambda keeps each look's result, so found is the window from the look that ended the wait,
// or nullptr after a timeout.
HWND Program::WaitMainWindow(DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = MainWindow()) != nullptr; }, timeoutMs);
    return found;
}

HWND Program::WaitDialog(const std::string& title, DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = DialogTitled(title)) != nullptr; }, timeoutMs);
    return found;
}

HWND Program::WaitMessageBox(DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = MessageBoxShown()) != nullptr; }, timeoutMs);
    return found;
}

std::string MessageText(HWND box) {
    std::vector<HWND> children;
    EnumChildWindows(box, CollectChildren, reinterpret_cast<LPARAM>(&children));
    std::string text;
    for (HWND child : children) {
        if (ClassOf(child) == L"Static") {
            const std::string part = TextOf(child);
            if (!part.empty()) {
                text += (text.empty() ? "" : "\n") + part;
            }
        }
    }
    return text;
}

// GetDlgItem finds direct children only; the fallback walks all descendants and returns the first
// one with the id.
HWND Control(HWND dialog, int id) {
    if (HWND direct = GetDlgItem(dialog, id)) {
        return direct;
    }
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChildren, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        if (GetDlgCtrlID(child) == id) {
            return child;
        }
    }
    return nullptr;
}

// A page is a child of the tab control whose id equals its template number.
HWND Page(HWND mainWindow, int templateId) {
    return GetDlgItem(GetDlgItem(mainWindow, kTabs), templateId);
}

// The message is posted, so the caller does not wait for any job or box the click starts; the id
// and handle are packed as the button's own notification carries them.
void Press(HWND button) {
    PostMessageW(GetParent(button), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(button)), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

// The check state is set by a send first, so the handler already sees it when the posted click
// arrives.
void Tick(HWND box, bool checked) {
    Send(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    Press(box);
}

bool Checked(HWND box) {
    return Send(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Notification code 0 and no control handle make this look like a menu command.
void PickMenu(HWND window, int command) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

void PressEnter(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void PressEscape(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void CloseBox(HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
}

int TabCount(HWND tabs) {
    return static_cast<int>(Send(tabs, TCM_GETITEMCOUNT, 0, 0));
}

int SelectedTab(HWND tabs) {
    return static_cast<int>(Send(tabs, TCM_GETCURSEL, 0, 0));
}

// A negative length (LB_ERR) is treated as empty, and the buffer is cut to the characters
// LB_GETTEXT reports copied.
std::vector<std::string> ListItems(HWND list) {
    std::vector<std::string> items;
    const auto count = Send(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        const auto got =
            Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        items.push_back(Utf8(text));
    }
    return items;
}

}  // namespace quorlan::driver
