/*
 * Builds the Flasher and Dumper pages and the region selector as child dialogs, along with the
 * file and folder choosers they open. A FilePage keeps its three file names in names_. They are
 * loaded from the settings file at WM_INITDIALOG, replaced only through Browse, and handed to the
 * start callback when Start is clicked. On the Flasher page, the Verify and Backup boxes and the
 * backup folder are written through SaveOnChange when they are clicked or chosen. The
 * RegionSelector turns its three boxes into a mask and reports it on each click; ApplyRegionMask
 * enables each file row as ui::RowEnabled decides for a mask.
 */
#include "Pages.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "ResourceIds.h"
#include "UiLogic.h"
#include "app/TextIds.h"
#include "app/Utf8.h"
#include "link/LinkCodec.h"

namespace quorlan::winui {

namespace {

// Row i's edit box and browse button. The ids are not in row order (IDC_BROWSE2 is below
// IDC_BROWSE1), so rows map to ids through these tables rather than by arithmetic.
constexpr int kEdits[3] = {IDC_FILE1, IDC_FILE2, IDC_FILE3};
constexpr int kBrowse[3] = {IDC_BROWSE1, IDC_BROWSE2, IDC_BROWSE3};

// The chooser's flags, as one word each: overwrite question, no read-only box, the current folder
// kept, read-only files refused, explorer style, resizable; the Flasher page's file must exist.
constexpr DWORD kSaveFlags = 0x88800E;
constexpr DWORD kOpenFlags = 0x88900E;

// Browse callback that selects the starting folder once the dialog is ready. Here data is the wide
// path given as browse.lParam, and wParam TRUE tells BFFM_SETSELECTIONW that it is a path rather
// than an item list. A zero data leaves the dialog's own starting choice.
int CALLBACK StartInFolder(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED && data != 0) {
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    }
    return 0;
}

}  // namespace

// Returns false when FitsSettingsFile accepts the path. Otherwise it shows the refusal with the
// path, its Utf8Length and SETTING_TEXT_CAPACITY filled into the text, and returns true so the
// caller drops the choice.
bool RefuseLongPath(HWND owner, const std::string& path) {
    if (FitsSettingsFile(path)) {
        return false;
    }
    ShowMessage(owner, FormatText(LoadText(TEXT_PATH_TOO_LONG, TEXT_CAPACITY_LONG),
                                  {path, static_cast<unsigned>(Utf8Length(path)),
                                   static_cast<unsigned>(SETTING_TEXT_CAPACITY)}));
    return true;
}

bool ChooseFile(HWND owner, bool save, std::string& name) {
    // A 32768-unit buffer, zero-filled so the copied name ends with a terminator. A current name
    // that does not fit is not copied, and the chooser then opens with an empty name.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring current = Wide(name);
    if (current.size() < file.size()) {
        std::copy(current.begin(), current.end(), file.begin());
    }
    // Label and pattern pairs, each null-terminated, with the list ending in a second null. Index
    // 1 selects the .bin entry, and lpstrDefExt adds .bin to a typed name that has no extension.
    static const wchar_t kFilter[] = L"Binary files (*.bin)\0*.bin\0All files (*.*)\0*.*\0";
    OPENFILENAMEW chooser{};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = owner;
    chooser.lpstrFilter = kFilter;
    chooser.nFilterIndex = 1;
    chooser.lpstrFile = file.data();
    chooser.nMaxFile = static_cast<DWORD>(file.size());
    chooser.lpstrDefExt = L"bin";
    chooser.Flags = save ? kSaveFlags : kOpenFlags;
    const BOOL chosen = save ? GetSaveFileNameW(&chooser) : GetOpenFileNameW(&chooser);
    // Cancel or a chooser failure leaves name untouched.
    if (!chosen) {
        return false;
    }
    const std::string path = Utf8(file.data());
    // An over-long path is refused after the chooser has closed, and name keeps its old value.
    if (RefuseLongPath(owner, path)) {
        return false;
    }
    name = path;
    return true;
}

// ---- The pages

HWND FilePage::Create(HWND parent) {
    HWND page = CreateModeless(parent, flasher_ ? IDD_FLASHER : IDD_DUMPER);
    SetWindowLongPtrW(page, GWLP_ID, flasher_ ? IDD_FLASHER : IDD_DUMPER);
    return page;
}

INT_PTR FilePage::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            LoadFileNames();
            if (flasher_) {
                const std::string file = SettingsFileName();
                // Ticked only for a stored 1; any other value leaves the box clear.
                CheckDlgButton(hwnd_, IDC_VERIFY,
                               ReadSetting(file, SETTING_VERIFY_AFTER_FLASH) == 1 ? BST_CHECKED
                                                                                  : BST_UNCHECKED);
                backupFolder_ = ReadSetting(file, SETTING_BACKUP_FOLDER);
                // Backup shows ticked only when it is stored on and a folder is also stored, so at
                // start a ticked box always has a folder to write into.
                CheckDlgButton(
                    hwnd_, IDC_BACKUP,
                    ReadSetting(file, SETTING_BACKUP_FIRST) == 1 && !backupFolder_.empty()
                        ? BST_CHECKED
                        : BST_UNCHECKED);
                SetItemUtf8(hwnd_, IDC_BACKUP_FOLDER, backupFolder_);
            }
            Localize();
            return FALSE;  // the page takes no focus of its own
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // Only clicks are handled; other notifications, such as edit changes, go back as
            // unhandled (FALSE).
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            for (int row = 0; row < 3; ++row) {
                if (id == kBrowse[row]) {
                    Browse(row);
                    return TRUE;
                }
            }
            switch (id) {
                case IDC_START:
                    Start();
                    return TRUE;
                case IDC_VERIFY:
                    // Verify() reads the box as it stands after the click and saves that state.
                    SaveOnChange(SettingsFileName(), SETTING_VERIFY_AFTER_FLASH, Verify() ? 1 : 0);
                    return TRUE;
                case IDC_BACKUP:
                    OnBackupClicked();
                    return TRUE;
                case IDC_BACKUP_BROWSE:
                    ChooseBackupFolder();
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    return TRUE;  // a page never closes itself
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

void FilePage::LoadFileNames() {
    const std::string file = SettingsFileName();
    const StringSetting* keys = flasher_ ? SETTING_FLASHER_FILES : SETTING_DUMPER_FILES;
    for (int i = 0; i < 3; ++i) {
        names_[static_cast<std::size_t>(i)] = ReadSetting(file, keys[i]);
    }
    ShowNames();
}

void FilePage::ShowNames() {
    for (int i = 0; i < 3; ++i) {
        SetItemUtf8(hwnd_, kEdits[i], names_[static_cast<std::size_t>(i)]);
    }
}

void FilePage::Localize() {
    SetItemText(hwnd_, IDC_FILES_GROUP, TEXT_FILES);
    SetItemText(hwnd_, IDC_START, flasher_ ? TEXT_FLASH : TEXT_DUMP);
    if (flasher_) {
        SetItemText(hwnd_, IDC_VERIFY, TEXT_VERIFY_BOX);
        SetItemText(hwnd_, IDC_BACKUP, TEXT_BACKUP_BOX);
    }
}

void FilePage::SetEnabled(bool on) {
    enabled_ = on;
    for (int id : {IDC_START, IDC_FILES_GROUP, IDC_BROWSE1, IDC_BROWSE2, IDC_BROWSE3, IDC_FILE1,
                   IDC_FILE2, IDC_FILE3}) {
        EnableWindow(GetDlgItem(hwnd_, id), on);
    }
    if (flasher_) {
        for (int id : {IDC_VERIFY, IDC_BACKUP, IDC_BACKUP_FOLDER, IDC_BACKUP_BROWSE}) {
            EnableWindow(GetDlgItem(hwnd_, id), on);
        }
    }
    // Re-applies the stored mask after every control is switched. On enable, the rows the mask
    // does not select are disabled again; on disable, ApplyRegionMask returns early and every row
    // stays off.
    ApplyRegionMask(mask_);
}

void FilePage::ApplyRegionMask(std::uint32_t mask) {
    mask_ = mask;
    // While the page is disabled only the mask is kept, so a mask set then takes effect when
    // SetEnabled(true) re-applies it.
    if (!enabled_) {
        return;
    }
    for (int row = 0; row < 3; ++row) {
        const bool on = ui::RowEnabled(true, mask, row);
        EnableWindow(GetDlgItem(hwnd_, kEdits[row]), on);
        EnableWindow(GetDlgItem(hwnd_, kBrowse[row]), on);
    }
}

bool FilePage::Verify() const {
    return flasher_ && IsDlgButtonChecked(hwnd_, IDC_VERIFY) == BST_CHECKED;
}

bool FilePage::BackUpFirst() const {
    return flasher_ && IsDlgButtonChecked(hwnd_, IDC_BACKUP) == BST_CHECKED;
}

void FilePage::Browse(int row) {
    // Works on a copy, so a cancelled or refused choice leaves names_ and the edit boxes as they
    // were. The Dumper page opens a save chooser and the Flasher page an open chooser.
    std::string name = names_[static_cast<std::size_t>(row)];
    if (!ChooseFile(hwnd_, !flasher_, name)) {
        return;
    }
    names_[static_cast<std::size_t>(row)] = name;
    ShowNames();
}

void FilePage::Start() {
    if (start_) {
        // Hands over the names held in names_, as loaded or browsed; text in the edit boxes is not
        // read here. Without a callback the click does nothing.
        start_(names_[0], names_[1], names_[2]);
    }
}

void FilePage::OnBackupClicked() {
    // The box as it stands after the click: true means it has just been ticked.
    const bool on = BackUpFirst();
    // The folder is chosen once, when the box is first ticked; later ticks reuse it.
    if (on && backupFolder_.empty() && !ChooseBackupFolder()) {
        // No folder was chosen, so the tick is undone and the stored setting is left untouched.
        CheckDlgButton(hwnd_, IDC_BACKUP, BST_UNCHECKED);
        return;
    }
    // Saves the new state; a tick reaches this point only once a folder exists.
    SaveOnChange(SettingsFileName(), SETTING_BACKUP_FIRST, on ? 1 : 0);
}

// True only when a folder path was obtained, accepted by RefuseLongPath, saved and shown. The
// backup browse button ignores the result.
bool FilePage::ChooseBackupFolder() {
    const std::wstring title = TextW(TEXT_BACKUP_CHOOSER);
    // Starts at the stored folder, else at the process's current directory.
    std::wstring start = Wide(backupFolder_);
    if (start.empty()) {
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        start = current;
    }
    BROWSEINFOW browse{};
    browse.hwndOwner = hwnd_;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = StartInFolder;
    // start lives until after the modal SHBrowseForFolderW call, so the pointer StartInFolder
    // receives stays valid.
    browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr) {
        return false;
    }
    std::vector<wchar_t> path(32768, L'\0');
    const bool got = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()),
                                           GPFIDL_DEFAULT) != FALSE;
    // The item list is freed before any return.
    CoTaskMemFree(chosen);
    const std::string folder = got ? Utf8(path.data()) : std::string();
    // A folder with no file-system path (got false) comes back as false without a message.
    if (folder.empty() || RefuseLongPath(hwnd_, folder)) {
        return false;
    }
    backupFolder_ = folder;
    SaveOnChange(SettingsFileName(), SETTING_BACKUP_FOLDER, backupFolder_);
    SetItemUtf8(hwnd_, IDC_BACKUP_FOLDER, backupFolder_);
    return true;
}

// ---- The region selector

HWND RegionSelector::Create(HWND parent) {
    HWND panel = CreateModeless(parent, IDD_SELECTOR);
    SetWindowLongPtrW(panel, GWLP_ID, IDD_SELECTOR);
    return panel;
}

INT_PTR RegionSelector::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            Localize();
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_SYSTEM_BOX:
                case IDC_IMAGE_BOX:
                case IDC_DATA_BOX:
                    // Only clicks re-read the mask; other notifications from the boxes are taken
                    // as handled.
                    if (HIWORD(wParam) == BN_CLICKED) {
                        ReadMask();
                    }
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void RegionSelector::SetMask(std::uint32_t mask) {
    if ((mask & 1u) != 0) {
        CheckDlgButton(hwnd_, IDC_SYSTEM_BOX, BST_CHECKED);
    }
    if ((mask & 2u) != 0) {
        CheckDlgButton(hwnd_, IDC_IMAGE_BOX, BST_CHECKED);
    }
    if ((mask & 4u) != 0) {
        CheckDlgButton(hwnd_, IDC_DATA_BOX, BST_CHECKED);
    }
    // Reports through ReadMask even when no box changed, so the receiver gets the mask the boxes
    // show.
    ReadMask();
}

std::uint32_t RegionSelector::ReadMask() {
    const std::uint32_t mask =
        ui::MaskFromBoxes(IsDlgButtonChecked(hwnd_, IDC_SYSTEM_BOX) == BST_CHECKED,
                          IsDlgButtonChecked(hwnd_, IDC_IMAGE_BOX) == BST_CHECKED,
                          IsDlgButtonChecked(hwnd_, IDC_DATA_BOX) == BST_CHECKED);
    if (report_) {
        report_(mask);
    }
    return mask;
}

void RegionSelector::SetEnabled(bool on) {
    for (int id : {IDC_SYSTEM_BOX, IDC_IMAGE_BOX, IDC_DATA_BOX, IDC_SELECT_GROUP}) {
        EnableWindow(GetDlgItem(hwnd_, id), on);
    }
}

void RegionSelector::Localize() {
    SetItemText(hwnd_, IDC_SELECT_GROUP, TEXT_SELECT_BIN);
    SetItemText(hwnd_, IDC_SYSTEM_BOX, TEXT_SYSTEM_BIN);
    SetItemText(hwnd_, IDC_IMAGE_BOX, TEXT_IMAGE_BIN);
    SetItemText(hwnd_, IDC_DATA_BOX, TEXT_DATA_BIN);
}

}  // namespace quorlan::winui
