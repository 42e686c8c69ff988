#include "LogView.h"

#include <richedit.h>

#include <ctime>
#include <string>
#include <vector>

#include "UiLogic.h"
#include "Win32Ui.h"

namespace quorlan::winui {

namespace {

std::string LocalTimePrefix() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::tm local{};
    local.tm_hour = now.wHour;
    local.tm_min = now.wMinute;
    local.tm_sec = now.wSecond;
    return ui::TimePrefix(local);
}

// RichEdit ends its paragraphs with a lone CR: every line break of the text becomes one.
std::wstring AsParagraphs(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += '\r';
        } else if (text[i] == '\n') {
            out += '\r';
        } else {
            out += text[i];
        }
    }
    out += '\r';
    return Wide(out);
}

// Whether the view shows the last line: its scroll bar is at the bottom, or it has none to use.
bool ShowsEnd(HWND log) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (!GetScrollInfo(log, SB_VERT, &info) || info.nPage == 0) {
        return true;
    }
    return info.nPos + static_cast<int>(info.nPage) > info.nMax;
}

}  // namespace

void PrepareLogView(HWND log) {
    // Long lines wrap: a horizontal bar would only take height from the lines. (Some rich edit
    // versions show a disabled one with ES_DISABLENOSCROLL, meant for the vertical bar only.)
    SendMessageW(log, EM_SHOWSCROLLBAR, SB_HORZ, FALSE);
    SendMessageW(log, EM_EXLIMITTEXT, 0, 64 * 1024 * 1024);
    SendMessageW(log, EM_SETUNDOLIMIT, 0, 0);
}

bool AppendLogLine(HWND log, std::string_view text, Colour colour) {
    const std::string line = ui::TrimLogText(text);
    if (line.empty()) {
        return false;
    }
    const bool following = ShowsEnd(log);
    CHARRANGE selection{};
    SendMessageW(log, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    POINT scrolled{};
    SendMessageW(log, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scrolled));

    SendMessageW(log, WM_SETREDRAW, FALSE, 0);
    CHARRANGE end{-1, -1};
    SendMessageW(log, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.dwEffects = 0;  // not the automatic colour
    format.crTextColor = RGB(COLOUR_R(colour), COLOUR_G(colour), COLOUR_B(colour));
    SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    const std::wstring inserted = AsParagraphs(LocalTimePrefix() + line);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(inserted.c_str()));
    // The user's selection back, and the view where the user left it.
    SendMessageW(log, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    if (!following) {
        SendMessageW(log, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scrolled));
    }
    SendMessageW(log, WM_SETREDRAW, TRUE, 0);
    if (following) {
        SendMessageW(log, WM_VSCROLL, SB_BOTTOM, 0);
    }
    InvalidateRect(log, nullptr, TRUE);
    return true;
}

std::string LogText(HWND log) {
    GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_USECRLF, 1200};
    const LRESULT count =
        SendMessageW(log, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    if (count <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(count) + 1);
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    get.flags = GT_USECRLF;
    get.codepage = 1200;
    const LRESULT got = SendMessageW(log, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                     reinterpret_cast<LPARAM>(buffer.data()));
    return Utf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(got > 0 ? got : 0)));
}

void ClearLogView(HWND log) {
    SetWindowTextW(log, L"");
}

}  // namespace quorlan::winui
