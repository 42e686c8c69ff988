/*
 * Implements the front end's shared Win32 helpers: UTF-8 to UTF-16 conversion at each call,
 * string-table texts placed into controls, message boxes titled with TEXT_TITLE, a DPI lookup, and
 * the Dialog base. Dialog passes itself as the creation parameter. Procedure stores that pointer
 * at WM_INITDIALOG and clears it after WM_NCDESTROY, and only between the two does a message reach
 * HandleMessage.
 */
#include "Win32Ui.h"

#include <vector>

#include "app/TextIds.h"
#include "system/win32/Wide.h"

namespace quorlan::winui {

HINSTANCE ProgramInstance() {
    return GetModuleHandleW(nullptr);
}

std::wstring Wide(std::string_view utf8) {
    return win32::Widen(utf8);
}

std::string Utf8(std::wstring_view wide) {
    return win32::Narrow(wide);
}

std::wstring TextW(int id, std::size_t capacity) {
    return Wide(LoadText(id, capacity));
}

void SetItemText(HWND dialog, int controlId, int textId, std::size_t capacity) {
    SetDlgItemTextW(dialog, controlId, TextW(textId, capacity).c_str());
}

void SetItemUtf8(HWND dialog, int controlId, std::string_view text) {
    SetDlgItemTextW(dialog, controlId, Wide(text).c_str());
}

std::string WindowUtf8(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // An empty control, or a failed length query, yields an empty string without a buffer.
    if (length <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int got = GetWindowTextW(window, buffer.data(), length + 1);
    // The reported length can exceed what is copied, so only the got units are converted; a failed
    // read gives an empty string.
    return Utf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(got > 0 ? got : 0)));
}

std::string ItemUtf8(HWND dialog, int controlId) {
    return WindowUtf8(GetDlgItem(dialog, controlId));
}

void ShowMessage(HWND owner, std::string_view text) {
    MessageBoxW(owner, Wide(text).c_str(), TextW(TEXT_TITLE).c_str(), MB_OK);
}

bool Ask(HWND owner, std::string_view text, bool defaultYes) {
    // Default button 1 is Yes and button 2 is No, so Enter answers as defaultYes says.
    const UINT type = MB_YESNO | (defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    return MessageBoxW(owner, Wide(text).c_str(), TextW(TEXT_TITLE).c_str(), type) == IDYES;
}

int WindowDpi(HWND window) {
    // GetDpiForWindow exists from Windows 10 (1607) on: looked up, so the program still starts
    // on older systems, where the system's scale is the only one.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once, on the first call, and kept for every later window.
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = dpiForWindow(window);
        if (dpi > 0) {
            return static_cast<int>(dpi);
        }
    }
    HDC dc = GetDC(nullptr);
    // Without a screen DC, or with a non-positive value, 96 (100 %) is used.
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr) {
        ReleaseDC(nullptr, dc);
    }
    return dpi > 0 ? dpi : 96;
}

int Scale(int value, int dpi) {
    // MulDiv rounds to the nearest value: 10 at 144 dpi gives 15, and 7 at 120 gives 8.75, rounded
    // to 9.
    return MulDiv(value, dpi, 96);
}

INT_PTR Dialog::RunModal(HWND owner, int templateId) {
    return DialogBoxParamW(ProgramInstance(), MAKEINTRESOURCEW(templateId), owner, Procedure,
                           reinterpret_cast<LPARAM>(this));
}

HWND Dialog::CreateModeless(HWND parent, int templateId) {
    return CreateDialogParamW(ProgramInstance(), MAKEINTRESOURCEW(templateId), parent, Procedure,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self = nullptr;
    // Messages sent before WM_INITDIALOG find no object and go back as FALSE (unhandled).
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (self == nullptr) {
        return FALSE;
    }
    const INT_PTR result = self->HandleMessage(message, wParam, lParam);
    // HandleMessage still sees WM_NCDESTROY. After it, the link is cut so no later message reaches
    // the object, and hwnd_ no longer names the destroyed window.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

}  // namespace quorlan::winui
