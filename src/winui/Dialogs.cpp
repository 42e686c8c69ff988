/*
 * Runs three dialogs on the Dialog base. Options maps its radio groups to indices and a live list
 * of serial devices to port numbers. About reads the file version from the program's own version
 * record. The warning shows one string with a Hide box that is written to the settings. In
 * Options, listPort_ holds a port picked from the list that has no button, ShowChosenPort keeps
 * the list selection and the chosen-port text in line with the checked button or listPort_, and
 * Read builds the result. The warning runs modal, or modeless with its own message loop that ends
 * when Finish sets closed_.
 */
#include "Dialogs.h"

#include <dbt.h>

#include <cstdio>
#include <vector>

#include "ResourceIds.h"
#include "UiLogic.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Version.h"

namespace quorlan::winui {

namespace {

// Button i stands for COM(i+1); ShowChosenPort and Read turn a checked index into a port number
// that way.
constexpr int kPortButtons[ui::OPTION_PORT_COUNT] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4,
                                                     IDC_COM5, IDC_COM6, IDC_COM7, IDC_COM8};
// The three speeds, then "Fastest" (ui::OPTION_FASTEST).
constexpr int kSpeedButtons[4] = {IDC_SPEED1, IDC_SPEED2, IDC_SPEED3, IDC_SPEED_FASTEST};
constexpr int kBlockButtons[4] = {IDC_BLOCK1, IDC_BLOCK2, IDC_BLOCK3, IDC_BLOCK4};

// The index of the first checked button in the group, or ui::OPTION_NONE when none is checked.
template <std::size_t N>
int CheckedIndex(HWND dialog, const int (&ids)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (IsDlgButtonChecked(dialog, ids[i]) == BST_CHECKED) {
            return static_cast<int>(i);
        }
    }
    return ui::OPTION_NONE;
}

template <std::size_t N>
void CheckIndex(HWND dialog, const int (&ids)[N], int index) {
    for (std::size_t i = 0; i < N; ++i) {
        // An index that matches no position leaves the whole group unchecked.
        CheckDlgButton(dialog, ids[i], static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED);
    }
}

}  // namespace

// ---- Options

OptionsDialog::OptionsDialog(int comPort, int comSpeed, int blockSize, DeviceSource devices,
                             bool fastest)
    : source_(std::move(devices)) {
    opening_.comPort = comPort;
    opening_.speedIndex = fastest ? ui::OPTION_FASTEST : ui::SpeedIndex(comSpeed);
    opening_.blockIndex = ui::BlockIndex(blockSize);
    result_ = opening_;
    // A port with no button is kept in listPort_, so that the list and Read still know it: COM12
    // has no PortIndex and 12 exceeds OPTION_PORT_COUNT.
    if (ui::PortIndex(comPort) == ui::OPTION_NONE && comPort > ui::OPTION_PORT_COUNT) {
        listPort_ = comPort;
    }
}

OptionsDialog::Choice OptionsDialog::Run(HWND owner) {
    // result_ starts as opening_, and Ok or Escape sets it before the dialog ends.
    RunModal(owner, IDD_OPTIONS);
    return result_;
}

int OptionsDialog::PortOfPath(const std::string& path) {
    // Needs the prefix "COM" or "com" and at least one more character, so "Com3" and "COM" both
    // give 0.
    if (path.size() < 4 || (path.compare(0, 3, "COM") != 0 && path.compare(0, 3, "com") != 0)) {
        return 0;
    }
    int n = 0;
    for (std::size_t i = 3; i < path.size(); ++i) {
        // Any non-digit gives 0, and the n > 100000 check stops before n * 10 could overflow an
        // int. Example: "COM12" gives 1 and then 12.
        if (path[i] < '0' || path[i] > '9' || n > 100000) {
            return 0;
        }
        n = n * 10 + (path[i] - '0');
    }
    return n;
}

std::string OptionsDialog::RowText(const SerialDevice& device) {
    std::string text = device.path;
    // The product name comes first; the manufacturer stands in when the product is empty.
    std::string about = device.product.empty() ? device.manufacturer : device.product;
    if (!about.empty()) {
        text += "  " + about;
    }
    if (device.IsUsb()) {
        text += "  (USB " + device.vendorId + ":" + device.productId + ")";
    }
    return text;
}

INT_PTR OptionsDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // A port with no button checks none of them here; FillList's ShowChosenPort then
            // selects its row through listPort_.
            CheckIndex(hwnd_, kPortButtons, ui::PortIndex(opening_.comPort));
            CheckIndex(hwnd_, kSpeedButtons, opening_.speedIndex);
            CheckIndex(hwnd_, kBlockButtons, opening_.blockIndex);
            SetWindowTextW(hwnd_, TextW(TEXT_OPTIONS).c_str());
            SetItemText(hwnd_, IDC_SPEED_GROUP, TEXT_SPEED);
            SetItemText(hwnd_, IDC_SPEED_FASTEST, TEXT_SPEED_FASTEST);
            SetItemText(hwnd_, IDC_PORT_GROUP, TEXT_COM_PORT);
            SetItemText(hwnd_, IDC_BLOCK_GROUP, TEXT_BLOCK);
            SetItemText(hwnd_, IDC_PORTS_LABEL, TEXT_DEVICES_PRESENT);
            FillList();
            return TRUE;
        case WM_DEVICECHANGE:
            // A cable plugged in or pulled while the dialog is open.
            if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
                FillList();
            }
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                result_ = Read();
                EndDialog(hwnd_, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL) {
                // Escape or the close box throws away the edits.
                result_ = opening_;
                EndDialog(hwnd_, IDCANCEL);
                return TRUE;
            }
            // Only a change of selection counts, not the list's other notifications.
            if (id == IDC_PORT_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
                OnRowChosen();
                return TRUE;
            }
            // A click on a COM button drops any port chosen from the list alone, so that the
            // button wins.
            for (int button : kPortButtons) {
                if (id == button && HIWORD(wParam) == BN_CLICKED) {
                    OnPortButton();
                    return TRUE;
                }
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

void OptionsDialog::FillList() {
    // With no find function set, the list is emptied instead.
    devices_ = source_.find ? source_.find() : std::vector<SerialDevice>{};
    HWND list = GetDlgItem(hwnd_, IDC_PORT_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const SerialDevice& device : devices_) {
        // The temporary wide string lives until the end of the full expression, which covers the
        // SendMessageW call.
        SendMessageW(list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Wide(RowText(device)).c_str()));
    }
    // The rows were rebuilt, so the selection has to be set again.
    ShowChosenPort();
}

// The port Ok would keep: its button, or a port above COM8 from the list; the list's row of it.
void OptionsDialog::ShowChosenPort() {
    const int index = CheckedIndex(hwnd_, kPortButtons);
    // A checked button gives its port (index 2 gives COM3); otherwise listPort_, which is 0 when
    // nothing has been chosen.
    const int port = index != ui::OPTION_NONE ? index + 1 : listPort_;
    int row = -1;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // If two devices share a port number, the last matching row wins; port 0 never matches a
        // row.
        if (port > 0 && PortOfPath(devices_[i].path) == port) {
            row = static_cast<int>(i);
        }
    }
    // Row -1 clears the selection when the port is not present.
    SendDlgItemMessageW(hwnd_, IDC_PORT_LIST, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    if (port <= 0) {
        SetItemText(hwnd_, IDC_PORT_CHOSEN, TEXT_NO_PORT_CHOSEN);
    } else if (row >= 0) {
        SetItemUtf8(hwnd_, IDC_PORT_CHOSEN, RowText(devices_[static_cast<std::size_t>(row)]));
    } else {
        SetItemUtf8(hwnd_, IDC_PORT_CHOSEN, ui::PortName(port) + "  " + LoadText(TEXT_NOT_PRESENT));
    }
}

void OptionsDialog::OnRowChosen() {
    const LRESULT row = SendDlgItemMessageW(hwnd_, IDC_PORT_LIST, LB_GETCURSEL, 0, 0);
    // A negative LB_ERR when nothing is selected, and a row past devices_, are both ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= devices_.size()) {
        return;
    }
    const int port = PortOfPath(devices_[static_cast<std::size_t>(row)].path);
    // A row whose path is not a COM name cannot be chosen as a port.
    if (port <= 0) {
        return;
    }
    CheckIndex(hwnd_, kPortButtons, ui::PortIndex(port));
    // A port with a button is carried by that button, so listPort_ becomes 0; a port above COM8
    // unchecks every button and lives in listPort_.
    listPort_ = ui::PortIndex(port) == ui::OPTION_NONE ? port : 0;
    ShowChosenPort();
}

void OptionsDialog::OnPortButton() {
    listPort_ = 0;
    ShowChosenPort();
}

OptionsDialog::Choice OptionsDialog::Read() const {
    Choice c;
    c.speedIndex = CheckedIndex(hwnd_, kSpeedButtons);
    c.blockIndex = CheckedIndex(hwnd_, kBlockButtons);
    const int index = CheckedIndex(hwnd_, kPortButtons);
    // The checked button comes first, then a port from the list, and otherwise the port the dialog
    // opened with.
    c.comPort =
        index != ui::OPTION_NONE ? index + 1 : (listPort_ > 0 ? listPort_ : opening_.comPort);
    return c;
}

// ---- About

std::string AboutDialog::VersionFromRecord() {
    // 32768 wide characters covers the longest extended path. A length equal to the buffer size
    // means the path was cut, so it gives an empty result, as 0 does.
    std::vector<wchar_t> program(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length >= program.size()) {
        return {};
    }
    DWORD ignored = 0;
    // Size 0 means the program file has no version record.
    const DWORD size = GetFileVersionInfoSizeW(program.data(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<unsigned char> record(size, 0);
    if (!GetFileVersionInfoW(program.data(), 0, size, record.data())) {
        return {};
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    // The root query "\\" gives the fixed file info; its size is checked before its fields are
    // read.
    if (!VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) ||
        info == nullptr || infoSize < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    char text[64];
    // Four 16-bit parts, high then low word of the MS half, then of the LS half. Example: MS
    // 0x00010000 and LS 0x00050005 give 1.0.5.5.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u",
                  static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionLS)));
    return text;
}

INT_PTR AboutDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetItemUtf8(hwnd_, IDC_VERSION_TEXT, VersionFromRecord());
            SetItemUtf8(hwnd_, IDC_BUILD_TEXT, BuildDateText());
            SetItemUtf8(hwnd_, IDC_MAKER1,
                        "The Quorlan developers\r\nflash service for the target phone");
            SetItemUtf8(
                hwnd_, IDC_MAKER2,
                "No payment needed.\r\nReport faults and ideas\r\nto the project's issue list.");
            SetWindowTextW(hwnd_, TextW(TEXT_ABOUT).c_str());
            SetItemText(hwnd_, IDOK, TEXT_CLOSE);
            // Relies on four consecutive label ids from IDC_VERSION_LABEL and four consecutive
            // text ids from TEXT_VERSION.
            for (int i = 0; i < 4; ++i) {
                SetItemText(hwnd_, IDC_VERSION_LABEL + i, TEXT_VERSION + i);
            }
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                // Escape also ends with IDOK, because About has no other result.
                EndDialog(hwnd_, IDOK);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// ---- Warning

bool WarningDialog::IsHidden(int stringId) {
    return WarningHidden(SettingsFileName(), stringId);
}

void WarningDialog::Run(HWND owner) {
    // A hidden warning returns before any window is made.
    if (IsHidden(stringId_)) {
        return;
    }
    RunModal(owner, IDD_WARNING);
}

void WarningDialog::RunModeless(HWND owner) {
    if (IsHidden(stringId_)) {
        return;
    }
    // Set before the window is created, so that Finish hides it instead of calling EndDialog,
    // which belongs to modal dialogs.
    modeless_ = true;
    HWND dialog = CreateModeless(owner, IDD_WARNING);
    if (dialog == nullptr) {
        return;
    }
    ShowWindow(dialog, SW_SHOW);
    MSG msg;
    // Runs the thread's messages until Finish sets closed_, from Ok, Escape or Close.
    while (!closed_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 an error; the loop stops in both cases.
        if (got <= 0) {
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
            }
            break;
        }
        // The warning's keys first, then those of the window it belongs to.
        if (hwnd_ != nullptr && IsDialogMessageW(hwnd_, &msg)) {
            continue;
        }
        if (owner != nullptr && IsDialogMessageW(owner, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Finish only hid the modeless window, so it is destroyed here, also when WM_QUIT ended the
    // loop.
    if (hwnd_ != nullptr) {
        DestroyWindow(hwnd_);
    }
}

void WarningDialog::Close() {
    // Has no effect before the window exists or once it is closed, so a second Close, or a Close
    // after Ok, does nothing.
    if (hwnd_ != nullptr && !closed_) {
        Finish(true);
    }
}

void WarningDialog::Localize() {
    SetWindowTextW(hwnd_, TextW(TEXT_WARNING_TITLE).c_str());
    SetItemText(hwnd_, IDC_HIDE, TEXT_HIDE);
    SetItemText(hwnd_, IDC_WARNING_TEXT, stringId_);
}

void WarningDialog::Finish(bool ok) {
    // The Hide box is saved only on Ok; after Escape the warning still shows next time.
    if (ok && IsDlgButtonChecked(hwnd_, IDC_HIDE) == BST_CHECKED) {
        HideWarning(SettingsFileName(), stringId_);
    }
    closed_ = true;
    if (modeless_) {
        ShowWindow(hwnd_, SW_HIDE);
    } else {
        EndDialog(hwnd_, ok ? IDOK : IDCANCEL);
    }
}

INT_PTR WarningDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // The box starts unticked each time the warning opens.
            CheckDlgButton(hwnd_, IDC_HIDE, BST_UNCHECKED);
            Localize();
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                Finish(true);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                Finish(false);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace quorlan::winui
