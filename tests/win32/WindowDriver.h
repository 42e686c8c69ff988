#pragma once
// Drives quorlan.exe from another process as a person at the keyboard would: it starts the
// program, finds its windows and their controls by their template ids, reads their texts and
// states, presses buttons and picks menu items by their command ids. Every wait has a deadline.
//
// Under Wine a program cannot read another program's menu (GetMenu gives error 1456), so menu
// items are picked by their command ids and the menu's texts are read from the resources.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace quorlan::driver {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The text of any window, also of a control in another process (WM_GETTEXT), as UTF-8.
std::string TextOf(HWND window);

// Waits until `ready` holds, looking every 20 ms; false when `timeoutMs` passed first.
bool WaitUntil(const std::function<bool()>& ready, DWORD timeoutMs);

class Program {
public:
    // Starts `exe` with `arguments` in the current folder.
    explicit Program(const std::wstring& exe, const std::wstring& arguments = L"");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    // The exit code once the program has ended within `timeoutMs`; -1 when it has not.
    int WaitExit(DWORD timeoutMs);
    bool Running() const;
    HANDLE Process() const { return process_.hProcess; }

    // Its visible top-level dialogs.
    std::vector<HWND> Dialogs() const;
    // The main window (the dialog with the connect button); nullptr until it shows.
    HWND MainWindow() const;
    // A visible dialog of the program, other than the main window, with this title.
    HWND DialogTitled(const std::string& title) const;
    // A message box: a dialog with a text but no connect button; nullptr when none shows.
    HWND MessageBoxShown() const;
    // Waits for one; nullptr when none came within `timeoutMs`.
    HWND WaitMainWindow(DWORD timeoutMs) const;
    HWND WaitDialog(const std::string& title, DWORD timeoutMs) const;
    HWND WaitMessageBox(DWORD timeoutMs) const;

private:
    PROCESS_INFORMATION process_{};
};

// The text of a message box (every static text it holds, joined by newlines).
std::string MessageText(HWND box);

// A control of `dialog` by its id, looked for among the dialog's children and the children of its
// children (the pages inside the tab control).
HWND Control(HWND dialog, int id);
// A child dialog of the tab control by its template number (102 Flasher, 148 Dumper, 147 the
// region selector).
HWND Page(HWND mainWindow, int templateId);

// Presses a push button as its click does: the parent hears BN_CLICKED.
void Press(HWND button);
// A check box or radio button clicked: its state flips (or is set), then BN_CLICKED.
void Tick(HWND box, bool checked);
bool Checked(HWND box);
// A menu command, as choosing the item does.
void PickMenu(HWND window, int command);
// Enter and Escape as the dialog manager turns them into commands.
void PressEnter(HWND dialog);
void PressEscape(HWND dialog);
// The window's close box (WM_CLOSE).
void CloseBox(HWND window);

int TabCount(HWND tabs);
int SelectedTab(HWND tabs);
std::vector<std::string> ListItems(HWND list);

}  // namespace quorlan::driver
