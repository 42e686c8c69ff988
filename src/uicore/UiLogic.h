#pragma once
// The window's decisions that need no widget: progress arithmetic, the connect button's modes,
// the Options dialog's index conversions, the main window's layout rules, dialog units, the
// region mask and the log line form. The widgets only apply what these return.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "app/TextIds.h"

namespace quorlan::ui {

// ---- Control ids of the window templates; each control also carries its id as objectName().
inline constexpr int IDC_PROGRESS_BAR = 1017;
inline constexpr int IDC_LOG = 1018;
inline constexpr int IDC_PROGRESS_COUNTER = 1029;
inline constexpr int IDC_CONNECT = 1041;
inline constexpr int IDC_TABS = 1042;
inline constexpr int IDC_PROGRESS_LABEL = 1044;

// Queue sizes the window opens the port with.
inline constexpr std::uint32_t PORT_QUEUE_SIZE = 65558;

// ---- Progress panel.
// The bar's upper bound for a total counted in steps of `unit`: total / unit - 1, of which only
// the low 16 bits are kept. A unit of 0 counts as 1 (no division by zero).
int ProgressUpper(std::uint32_t total, std::uint32_t unit);
// The bar's position after `done` items: done / unit - 1, held inside 0..upper as a bar does
// (a position below the range shows an empty bar).
int ProgressPosition(std::uint32_t done, std::uint32_t unit, int upper);
// The counter text "%d/%d".
std::string ProgressCounterText(std::uint32_t done, std::uint32_t total);

// ---- Connect button.
inline constexpr int BUTTON_DISCONNECT = 0;
inline constexpr int BUTTON_CONNECT = 1;
struct ButtonModeInfo {
    int textId;           // the button's text
    bool optionsEnabled;  // whether "Options..." can be chosen
};
ButtonModeInfo ButtonModeTable(int mode);

// ---- Options dialog: indices of the radio groups and the values they stand for.
inline constexpr int OPTION_PORT_COUNT = 8;
inline constexpr int OPTION_NONE = -1;
// The speed group's fourth choice, "Fastest": SpeedFromIndex keeps the speed it had (the last
// fixed one) and the link finds the fastest the line carries.
inline constexpr int OPTION_FASTEST = 3;
int SpeedIndex(int speed);                   // 115200, 230400, 460800 -> 0, 1, 2; else -1
int BlockIndex(int blockSize);               // 1024, 2048, 4096, 8192 -> 0..3; else -1
int PortIndex(int comPort);                  // 1..8 -> 0..7; else -1
int SpeedFromIndex(int index, int current);  // -1 (or out of range) keeps `current`
int BlockFromIndex(int index, int current);  // -1 (or out of range) keeps `current`
int PortFromIndex(int index, int current);   // index + 1; -1 (or out of range) keeps `current`
int SpeedAt(int index);                      // the fixed label values
int BlockAt(int index);

// ---- Main window layout, in pixels of the client area.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
struct MainLayout {
    bool pageArea = false;  // tab 0 or 1: log, region selector and page visible
    Rect tabs;
    Rect log;       // only with pageArea
    Rect page;      // only with pageArea; in the tab control's coordinates
    Rect selector;  // only with pageArea; in the tab control's coordinates
};
// W, H: client size; logClientHeight: the log's current client height; selectorWidth: the
// region selector's client width. The tab control's client area is the whole control.
// The rule's distances are pixels of a screen at 96 dots per inch: at another `dpi` they grow with
// it, so that the tabs never reach into the header or the pages into the tab headers.
// `logFrame` is what the log's frame adds to its client height, which the log keeps.
MainLayout ComputeMainLayout(int tabIndex, int W, int H, int logClientHeight, int selectorWidth,
                             int dpi = 96, int logFrame = 2);

// ---- Dialog units: x * (average character width) / 4, y * (character height) / 8, rounded.
struct DialogBase {
    int cx = 6;
    int cy = 13;
};
Rect DluToPixels(const Rect& dlu, const DialogBase& base);
int DluX(int x, const DialogBase& base);
int DluY(int y, const DialogBase& base);

// ---- Region mask.
inline constexpr std::uint32_t REGION_ALL = 7;
std::uint32_t MaskFromBoxes(bool system, bool image, bool data);
bool RowEnabled(bool pageEnabled, std::uint32_t mask, int row);  // row 0..2

// ---- Log lines.
// White space at both ends removed (space, tab, CR, LF, VT, FF).
std::string TrimLogText(std::string_view text);
// "[%H:%M:%S] " of a local time.
std::string TimePrefix(const std::tm& local);

// ---- Names.
std::string PortName(int comPort);  // "COM%d"
// A text of the string table filled as a printf format with the given values, but only when
// its conversions are exactly the expected ones ("%s%d%d%s" for the connect line); a text whose
// placeholders differ (a damaged language module) is shown as it stands, never formatted.
std::string FormatConnectLine(const std::string& format, const std::string& port, int speed,
                              int block, const std::string& version);
// The conversions of a printf format in order, e.g. "sdds"; "%%" is skipped; an unknown or
// flagged conversion gives "?".
std::string FormatConversions(std::string_view format);
// A text with one "%s" filled with `value`; a text with other placeholders is shown as it stands.
std::string FormatOneString(const std::string& format, const std::string& value);
// The message box when the loader file is missing: text 71, then on a line of its own text 100
// with the full path where the file is expected.
std::string MissingLoaderMessage(const std::string& text71, const std::string& text100,
                                 const std::string& expectedPath);

}  // namespace quorlan::ui
