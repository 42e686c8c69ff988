#pragma once
// Small helpers every window of the Win32 front end uses: texts from the string table as UTF-16,
// control texts in UTF-8, message boxes with the program's title, the screen's scale, and the
// dialog procedure that hands each message to the C++ object of its dialog.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "app/Texts.h"

namespace quorlan::winui {

// The program's own module (its resources: the templates, the icon, the version record).
HINSTANCE ProgramInstance();

// UTF-8 inside, UTF-16 at every Win32 call.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The text with that id from the current language's table.
std::wstring TextW(int id, std::size_t capacity = TEXT_CAPACITY);
// A control's text: set from the string table, set from UTF-8, read as UTF-8.
void SetItemText(HWND dialog, int controlId, int textId, std::size_t capacity = TEXT_CAPACITY);
void SetItemUtf8(HWND dialog, int controlId, std::string_view text);
std::string ItemUtf8(HWND dialog, int controlId);
std::string WindowUtf8(HWND window);

// A message box with one OK button and the program's title (text 43), owned by `owner`.
void ShowMessage(HWND owner, std::string_view text);
// A Yes/No question with the same title; true for Yes. Enter takes the default button.
bool Ask(HWND owner, std::string_view text, bool defaultYes);

// The window's scale as dots per inch (96 at 100 %): the monitor's where the system tells it
// per window, else the system's.
int WindowDpi(HWND window);
// `value` drawn for 96 dots per inch, at `dpi`.
int Scale(int value, int dpi);

// Base of the program's dialogs: the dialog procedure finds the object in the window's user
// data (set at WM_INITDIALOG from the creation parameter) and hands it every message.
class Dialog {
public:
    virtual ~Dialog() = default;
    HWND Handle() const { return hwnd_; }

    // DialogBoxParam / CreateDialogParam with this object.
    INT_PTR RunModal(HWND owner, int templateId);
    HWND CreateModeless(HWND parent, int templateId);

protected:
    // TRUE when the message was handled (the dialog procedure's result).
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    HWND hwnd_ = nullptr;

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace quorlan::winui
