/*
 * Pure helpers the widgets call for numbers and strings: progress bar bounds, option-index
 * lookups, the main window's rectangles, dialog-unit conversion, the region mask and checked
 * filling of string-table formats. Pixel conversions round through the local MulDiv, to the
 * nearest with halves away from zero. The format helpers first reduce a format to its conversion
 * letters with FormatConversions and fill it only when that sequence is exactly the expected one.
 */
#include "UiLogic.h"

#include "link/LinkTypes.h"

#include <array>
#include <cstdio>

namespace quorlan::ui {

namespace {

constexpr const auto& kSpeeds = LINK_SPEEDS;
constexpr const auto& kBlocks = BLOCK_SIZES;

template <std::size_t N>
int IndexIn(const std::array<std::uint32_t, N>& values, int v) {
    for (std::size_t i = 0; i < N; ++i) {
        // A value of zero or below matches no entry and ends as OPTION_NONE.
        if (v > 0 && values[i] == static_cast<std::uint32_t>(v)) {
            return static_cast<int>(i);
        }
    }
    return OPTION_NONE;
}

// The rounding of the platform's MulDiv(a, b, c): to the nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    // Half of c is added on the side of the sign before the truncating division: MulDiv(7, 3, 2) =
    // (21 + 1) / 2 = 11 and MulDiv(-7, 3, 2) = -11.
    long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

int ProgressUpper(std::uint32_t total, std::uint32_t unit) {
    if (unit == 0) {
        unit = 1;
    }
    // Unsigned arithmetic: total 8192 with unit 1024 gives 7, while total 0 gives 0xFFFFFFFF,
    // whose low 16 bits make 65535.
    std::uint32_t upper = total / unit - 1u;
    return static_cast<int>(upper & 0xFFFFu);
}

int ProgressPosition(std::uint32_t done, std::uint32_t unit, int upper) {
    if (unit == 0) {
        unit = 1;
    }
    // Signed as the bar sees it: done < unit gives -1, below the range.
    auto pos = static_cast<std::int32_t>(done / unit - 1u);
    // Done 5120 with unit 1024 gives 4; done 0 wraps to 0xFFFFFFFF, reads as -1 and becomes 0.
    if (pos < 0) {
        return 0;
    }
    return pos > upper ? upper : pos;
}

std::string ProgressCounterText(std::uint32_t done, std::uint32_t total) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d", static_cast<int>(done), static_cast<int>(total));
    return buf;
}

ButtonModeInfo ButtonModeTable(int mode) {
    // Any mode other than BUTTON_CONNECT gets the disconnect text with Options locked.
    if (mode == BUTTON_CONNECT) {
        return {TEXT_SWITCH_TO_SERIAL, true};
    }
    return {TEXT_DISCONNECT, false};
}

int SpeedIndex(int speed) {
    return IndexIn(kSpeeds, speed);
}
int BlockIndex(int blockSize) {
    return IndexIn(kBlocks, blockSize);
}
int PortIndex(int comPort) {
    return comPort >= 1 && comPort <= OPTION_PORT_COUNT ? comPort - 1 : OPTION_NONE;
}

int SpeedFromIndex(int index, int current) {
    return index >= 0 && index < static_cast<int>(kSpeeds.size())
               ? static_cast<int>(kSpeeds[static_cast<std::size_t>(index)])
               : current;
}
int BlockFromIndex(int index, int current) {
    return index >= 0 && index < static_cast<int>(kBlocks.size())
               ? static_cast<int>(kBlocks[static_cast<std::size_t>(index)])
               : current;
}
int PortFromIndex(int index, int current) {
    return index >= 0 && index < OPTION_PORT_COUNT ? index + 1 : current;
}
// at() throws std::out_of_range for an index outside the table, where the FromIndex functions fall
// back instead.
int SpeedAt(int index) {
    return static_cast<int>(kSpeeds.at(static_cast<std::size_t>(index)));
}
int BlockAt(int index) {
    return static_cast<int>(kBlocks.at(static_cast<std::size_t>(index)));
}

MainLayout ComputeMainLayout(int tabIndex, int W, int H, int logClientHeight, int selectorWidth,
                             int dpi, int logFrame) {
    // At 96 dpi the distances are used as given; at 120, px(5) is (600 + 48) / 96 = 6.
    const auto px = [dpi](int at96) { return dpi == 96 ? at96 : MulDiv(at96, dpi, 96); };
    MainLayout l;
    if (tabIndex == 0 || tabIndex == 1) {
        const int L = logClientHeight;
        const int S = selectorWidth;
        l.pageArea = true;
        // The log's outer height is L + logFrame (L + 2 at the spacing the rule was made for).
        l.tabs = {px(5), px(40), W - px(10), H - L - logFrame - px(50)};
        // The log sits 5 pixels above the bottom and the tabs end 5 pixels above the log: at 96
        // dpi with W 600, H 400, L 100 and frame 2, the tabs are {5, 40, 590, 248} and the log {5,
        // 293, 590, 102}.
        l.log = {px(5), H - L - logFrame - px(5), W - px(10), L + logFrame};
        const int TW = l.tabs.w;
        const int TH = l.tabs.h;
        // Selector and page share a strip from 22 pixels below the tab control's top to 5 above
        // its bottom; the page starts where the selector's S pixels end.
        l.page = {px(2) + S, px(22), TW - px(7) - S, TH - px(27)};
        l.selector = {px(2), px(22), S, TH - px(27)};
    } else {
        // Without a log the tab control reaches down to 5 pixels above the client bottom.
        l.tabs = {px(5), px(40), W - px(10), H - px(45)};
    }
    return l;
}

int DluX(int x, const DialogBase& base) {
    return MulDiv(x, base.cx, 4);
}
int DluY(int y, const DialogBase& base) {
    return MulDiv(y, base.cy, 8);
}

Rect DluToPixels(const Rect& d, const DialogBase& base) {
    // Edges are converted, not sizes, so that neighbouring controls meet exactly.
    const int left = DluX(d.x, base);
    const int top = DluY(d.y, base);
    const int right = DluX(d.x + d.w, base);
    const int bottom = DluY(d.y + d.h, base);
    return {left, top, right - left, bottom - top};
}

std::uint32_t MaskFromBoxes(bool system, bool image, bool data) {
    return (system ? 1u : 0u) | (image ? 2u : 0u) | (data ? 4u : 0u);
}

bool RowEnabled(bool pageEnabled, std::uint32_t mask, int row) {
    // A row outside 0..2 is never enabled, so no shift goes past the mask's three bits.
    return pageEnabled && row >= 0 && row < 3 && (mask & (1u << row)) != 0;
}

std::string TrimLogText(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    // All-white input leaves b equal to e and yields an empty string.
    while (b < e && IsSpace(text[b])) {
        ++b;
    }
    while (e > b && IsSpace(text[e - 1])) {
        --e;
    }
    return std::string(text.substr(b, e - b));
}

std::string TimePrefix(const std::tm& local) {
    char buf[32];
    // The buffer holds the 11 characters of "[HH:MM:SS] " with room to spare.
    std::strftime(buf, sizeof buf, "[%H:%M:%S] ", &local);
    return buf;
}

std::string PortName(int comPort) {
    return "COM" + std::to_string(comPort);
}

std::string FormatConversions(std::string_view f) {
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            continue;
        }
        // A doubled percent is literal text and adds no letter.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        // A lone percent at the very end counts as '?' and ends the scan.
        if (i + 1 >= f.size()) {
            out += '?';
            break;
        }
        const char c = f[i + 1];
        // Only the character right after the percent is read, so "%5d" or "%ld" gives '?' and the
        // format is refused.
        out += (c == 's' || c == 'd' || c == 'x') ? c : '?';
        ++i;
    }
    return out;
}

std::string FormatConnectLine(const std::string& format, const std::string& port, int speed,
                              int block, const std::string& version) {
    if (FormatConversions(format) != "sdds") {
        return format;
    }
    // The call with a null buffer only measures; n excludes the terminator, so one more byte is
    // allocated and the resize cuts it off again.
    const int n =
        std::snprintf(nullptr, 0, format.c_str(), port.c_str(), speed, block, version.c_str());
    // A negative count means snprintf failed, and the format is shown as it stands.
    if (n < 0) {
        return format;
    }
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), port.c_str(), speed, block,
                  version.c_str());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string FormatOneString(const std::string& format, const std::string& value) {
    if (FormatConversions(format) != "s") {
        return format;
    }
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // With the conversions exactly "s", every other percent pair here is "%%", which becomes a
        // single '%'.
        if (format[i] == '%' && i + 1 < format.size()) {
            out += format[i + 1] == 's' ? value : "%";
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string MissingLoaderMessage(const std::string& text71, const std::string& text100,
                                 const std::string& expectedPath) {
    return text71 + "\n" + FormatOneString(text100, expectedPath);
}

}  // namespace quorlan::ui
