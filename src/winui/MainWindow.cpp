#include "MainWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <vector>

#include "Dialogs.h"
#include "LogView.h"
#include "ResourceIds.h"
#include "WindowBridge.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "link/LinkError.h"

namespace quorlan::winui {

namespace {

constexpr const char* kLoaderFileName = "Quorlan.res";
// The timer that looks for the worker's end while the connection's life awaits the join.
constexpr UINT_PTR kJoinTimer = 1;
// The timer that shows the status line anew while a job or the wait for the phone runs: a few
// times a second, however many blocks a second the line moves.
constexpr UINT_PTR kStatusTimer = 2;
constexpr UINT kStatusTimerMs = 250;

// The window whose tabs Ctrl+Tab switches (one main window a program).
MainWindow* g_keyboardWindow = nullptr;
HHOOK g_tabKeys = nullptr;

bool Within(HWND window, HWND ancestor) {
    return window == ancestor || IsChild(ancestor, window);
}

void AppendItems(HMENU menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItemKind::Popup: {
                HMENU popup = CreatePopupMenu();
                AppendItems(popup, item.children);
                AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                            Wide(item.text).c_str());
                break;
            }
            case MenuItemKind::Command:
                AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.command),
                            Wide(item.text).c_str());
                break;
            case MenuItemKind::Separator:
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
        }
    }
}

}  // namespace

MainWindow::MainWindow()
    : link_(std::make_unique<SerialLink>()),
      selector_([this](std::uint32_t mask) { SetRegionMask(mask); }),
      flasher_(true, [this](const std::string& a, const std::string& b,
                            const std::string& c) { RequestFlash(a, b, c); }),
      dumper_(false, [this](const std::string& a, const std::string& b, const std::string& c) {
          RequestDump(a, b, c);
      }) {}

MainWindow::~MainWindow() {
    // Normally the worker has ended long before (the window ends only with the port closed). If
    // not, it is asked to stop; its calls find no window any more and return at once.
    if (bridge_) {
        bridge_->Close();
    }
    if (link_->WorkerRunning()) {
        link_->RequestStop();
        const ULONGLONG deadline = GetTickCount64() + 10000;
        while (link_->WorkerRunning() && GetTickCount64() < deadline) {
            Sleep(5);
        }
    }
    if (!link_->WorkerRunning()) {
        link_->JoinWorker();
    }
    link_->SetObserver(nullptr);
    link_->SetAlertSound(nullptr);
    link_.reset();
    CloseLoaderFile();
    if (menu_ != nullptr) {
        DestroyMenu(menu_);
    }
    for (HICON icon : {bigIcon_, smallIcon_}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

int MainWindow::Run() {
    return static_cast<int>(RunModal(nullptr, IDD_MAIN));
}

bool MainWindow::Start() {
    dpi_ = WindowDpi(hwnd_);
    bigIcon_ =
        static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(IDI_PROGRAM),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

    // The pages live inside the tab control, which passes the keyboard on to them.
    tabs_ = GetDlgItem(hwnd_, IDC_MAIN_TABS);
    log_ = GetDlgItem(hwnd_, IDC_MAIN_LOG);
    SetWindowLongPtrW(tabs_, GWL_EXSTYLE,
                      GetWindowLongPtrW(tabs_, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    PrepareLogView(log_);
    selectorWindow_ = selector_.Create(tabs_);
    flasherWindow_ = flasher_.Create(tabs_);
    dumperWindow_ = dumper_.Create(tabs_);
    // The pages take the tab control's own background in the system's visual style.
    for (HWND page : {selectorWindow_, flasherWindow_, dumperWindow_}) {
        EnableThemeDialogTexture(page, ETDT_ENABLETAB);
    }
    // The tab headers are no tab stop (the pages inside them are): Ctrl+Tab and Ctrl+Page Down
    // switch tabs, as in every tabbed dialog of the system.
    g_keyboardWindow = this;
    g_tabKeys = SetWindowsHookExW(WH_MSGFILTER, TabKeys, nullptr, GetCurrentThreadId());
    // The status line of our own shows once the core has a status to show (a job's progress,
    // the wait for the phone, the last job's summary); until then the template's size stands.
    ShowWindow(GetDlgItem(hwnd_, IDC_MAIN_STATUS), SW_HIDE);

    // The link reports to this window from here on, and the layout has its pages to place.
    bridge_ = std::make_unique<WindowBridge>(*this, hwnd_);
    link_->SetObserver(bridge_.get());
    link_->SetAlertSound(&alert_);
    observerSet_ = true;
    LoadSettings();
    RebuildTabs();
    OnProgressEnd(nullptr, COLOUR_BLACK);
    // No phone can be booted without the loader resource file: the window says so and ends.
    if (!OpenLoaderFile()) {
        OnClose();
        return false;
    }
    SelectTab(lastTab_);
    ApplyLayout(lastTab_);
    OnBusy();
    return true;
}

// ---- Settings

void MainWindow::LoadSettings() {
    const std::string file = SettingsFileName();
    selector_.SetMask(static_cast<std::uint32_t>(ReadSetting(file, SETTING_STATE)));
    comPort_ = ReadSetting(file, SETTING_COM_PORT);
    comSpeed_ = ReadSetting(file, SETTING_COM_SPEED);
    fastest_ = ReadSetting(file, SETTING_FASTEST_SPEED) == 1;
    blockSize_ = ReadSetting(file, SETTING_BLOCK_SIZE);
    lastTab_ = ReadSetting(file, SETTING_LAST_TAB);
    ApplyLanguage(ReadSetting(file, SETTING_LANGUAGE));
}

void MainWindow::SaveSettings() {
    ClosingSettings values;
    values.state = selector_.ReadMask();
    values.comPort = comPort_;
    values.comSpeed = comSpeed_;
    values.blockSize = blockSize_;
    values.lastTab = CurrentTab();
    values.flasherFiles = flasher_.FileNames();
    values.dumperFiles = dumper_.FileNames();
    SaveOnClose(SettingsFileName(), values);
}

std::string MainWindow::LoaderName() const {
    // The full path, for messages: the user learns where the file is expected. Wide, so that a
    // folder with letters outside the ANSI code page is named as it is.
    std::vector<wchar_t> full(32768, L'\0');
    const DWORD length = GetFullPathNameW(Wide(kLoaderFileName).c_str(),
                                          static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return kLoaderFileName;
    }
    return Utf8(full.data());
}

bool MainWindow::OpenLoaderFile() {
    // Looked at once here, as the window starts; each connection opens it again (Connect), so a
    // file the user replaced meanwhile is the one the phone gets.
    File loader;
    if (loader.OpenRead(kLoaderFileName) != 0) {
        ShowMessage(hwnd_,
                    ui::MissingLoaderMessage(LoadText(TEXT_NO_LOADER_FILE, TEXT_CAPACITY_LONG),
                                             LoadText(TEXT_LOADER_EXPECTED_AT), LoaderName()));
        return false;
    }
    loader.Close();
    SetButtonMode(ui::BUTTON_CONNECT);
    return true;
}

void MainWindow::CloseLoaderFile() {
    if (loaderFile_.IsOpen()) {
        loaderFile_.Close();
    }
}

// ---- Layout, tabs, language

SIZE MainWindow::TemplateClient() const {
    RECT r{0, 0, 379, 230};
    MapDialogRect(hwnd_, &r);
    return {r.right, r.bottom};
}

void MainWindow::PlaceStatusLine() {
    // The window grows by the strip below the template's client area that holds the status line.
    RECT strip{0, 0, 0, 262};
    MapDialogRect(hwnd_, &strip);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int grow = strip.bottom - client.bottom;
    if (grow == 0) {
        return;
    }
    RECT window{};
    GetWindowRect(hwnd_, &window);
    SetWindowPos(hwnd_, nullptr, 0, 0, window.right - window.left,
                 window.bottom - window.top + grow, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int MainWindow::CurrentTab() const {
    return static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
}

void MainWindow::SelectTab(int index) {
    SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

LRESULT CALLBACK MainWindow::TabKeys(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg != nullptr && msg->message == WM_KEYDOWN &&
        g_keyboardWindow != nullptr && Within(msg->hwnd, g_keyboardWindow->hwnd_) &&
        (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        const bool back = msg->wParam == VK_PRIOR ||
                          (msg->wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        if (msg->wParam == VK_TAB || msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR) {
            g_keyboardWindow->StepTab(back ? -1 : 1);
            return TRUE;
        }
    }
    return CallNextHookEx(g_tabKeys, code, wParam, lParam);
}

void MainWindow::StepTab(int step) {
    const int count = static_cast<int>(SendMessageW(tabs_, TCM_GETITEMCOUNT, 0, 0));
    if (count <= 0) {
        return;
    }
    const int current = CurrentTab();
    const int next = ((current < 0 ? 0 : current) + step + count) % count;
    SelectTab(next);
    ApplyLayout(next);  // OnTabChanged
    SetFocus(tabs_);
}

void MainWindow::ApplyLayout(int tabIndex) {
    if (!observerSet_) {
        return;
    }
    HWND pageSlots[3] = {flasherWindow_, dumperWindow_, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (pageSlots[i] != nullptr) {
            ShowWindow(pageSlots[i], i == tabIndex ? SW_SHOWNA : SW_HIDE);
        }
    }
    const SIZE client = TemplateClient();
    RECT logClient{};
    GetClientRect(log_, &logClient);
    RECT logWindow{};
    GetWindowRect(log_, &logWindow);
    RECT selectorClient{};
    GetClientRect(selectorWindow_, &selectorClient);
    const int logFrame = (logWindow.bottom - logWindow.top) - logClient.bottom;
    const ui::MainLayout l = ui::ComputeMainLayout(tabIndex, client.cx, client.cy, logClient.bottom,
                                                   selectorClient.right, dpi_, logFrame);
    MoveWindow(tabs_, l.tabs.x, l.tabs.y, l.tabs.w, l.tabs.h, TRUE);
    if (l.pageArea) {
        MoveWindow(log_, l.log.x, l.log.y, l.log.w, l.log.h, TRUE);
        MoveWindow(flasherWindow_, l.page.x, l.page.y, l.page.w, l.page.h, TRUE);
        MoveWindow(dumperWindow_, l.page.x, l.page.y, l.page.w, l.page.h, TRUE);
        MoveWindow(selectorWindow_, l.selector.x, l.selector.y, l.selector.w, l.selector.h, TRUE);
        ShowWindow(selectorWindow_, SW_SHOWNA);
        ShowWindow(log_, SW_SHOWNA);
    } else {
        ShowWindow(selectorWindow_, SW_HIDE);
        ShowWindow(log_, SW_HIDE);
    }
}

void MainWindow::RebuildTabs() {
    const int selected = CurrentTab();
    SendMessageW(tabs_, TCM_DELETEALLITEMS, 0, 0);
    for (int textId : {TEXT_FLASHER, TEXT_DUMPER}) {
        std::wstring title = TextW(textId, TEXT_CAPACITY_LONG);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = title.data();
        const int count = static_cast<int>(SendMessageW(tabs_, TCM_GETITEMCOUNT, 0, 0));
        SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(count),
                     reinterpret_cast<LPARAM>(&item));
    }
    SelectTab(selected);
    ApplyLayout(selected);
}

void MainWindow::BuildMenu() {
    const TextModule* module = CurrentTextModule();
    if (module == nullptr) {
        module = &EnglishTextModule();
    }
    HMENU menu = CreateMenu();
    AppendItems(menu, module->Menu(MENU_MAIN));
    HMENU old = GetMenu(hwnd_);
    SetMenu(hwnd_, menu);
    // The template's menu and each earlier one go; only the current one is kept.
    if (old != nullptr) {
        DestroyMenu(old);
    }
    menu_ = nullptr;
    DrawMenuBar(hwnd_);
}

void MainWindow::ApplyLanguage(int languageCode) {
    languageCode_ = languageCode;
    SetWindowTextW(hwnd_, TextW(TEXT_TITLE, TEXT_CAPACITY_LONG).c_str());
    const std::wstring buttonText =
        TextW(ui::ButtonModeTable(buttonMode_).textId, TEXT_CAPACITY_LONG);
    BuildMenu();
    SaveOnChange(SettingsFileName(), SETTING_LANGUAGE, languageCode);
    HMENU menu = GetMenu(hwnd_);
    CheckMenuItem(menu, IDM_ENGLISH,
                  MF_BYCOMMAND | (languageCode == LANGUAGE_ENGLISH ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, IDM_RUSSIAN,
                  MF_BYCOMMAND | (languageCode != LANGUAGE_ENGLISH ? MF_CHECKED : MF_UNCHECKED));
    // "Options..." follows the connect button in the new menu as well.
    EnableMenuItem(
        menu, IDM_OPTIONS,
        MF_BYCOMMAND | (ui::ButtonModeTable(buttonMode_).optionsEnabled ? MF_ENABLED : MF_GRAYED));
    SetDlgItemTextW(hwnd_, IDC_MAIN_CONNECT, buttonText.c_str());
    flasher_.Localize();
    dumper_.Localize();
    selector_.Localize();
    RebuildTabs();
    RefreshStatus();
}

void MainWindow::SetButtonMode(int mode) {
    previousButtonMode_ = buttonMode_;
    buttonMode_ = mode;
    const ui::ButtonModeInfo info = ui::ButtonModeTable(mode);
    EnableMenuItem(GetMenu(hwnd_), IDM_OPTIONS,
                   MF_BYCOMMAND | (info.optionsEnabled ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hwnd_);
    SetDlgItemTextW(hwnd_, IDC_MAIN_CONNECT, TextW(info.textId).c_str());
}

// ---- Log and progress

void MainWindow::AppendLog(const std::string& text, Colour colour) {
    if (!AppendLogLine(log_, text, colour)) {
        return;
    }
    if (CurrentTab() == 0) {
        ApplyLayout(0);
        SelectTab(0);
    }
}

void MainWindow::OnLog(const char* text, Colour colour) {
    AppendLog(text != nullptr ? text : "", colour);
}

void MainWindow::ShowProgressPanel(bool shown) {
    for (int id : {IDC_MAIN_PROGRESS_BAR, IDC_MAIN_PROGRESS_LABEL, IDC_MAIN_PROGRESS_COUNTER}) {
        ShowWindow(GetDlgItem(hwnd_, id), shown ? SW_SHOWNA : SW_HIDE);
    }
}

void MainWindow::RefreshStatus() {
    if (const std::optional<std::string> text = job_.StatusText()) {
        ShowStatus(*text);
    }
    const bool moving = job_.Moving();
    if (moving && !statusTimer_) {
        SetTimer(hwnd_, kStatusTimer, kStatusTimerMs, nullptr);
    } else if (!moving && statusTimer_) {
        KillTimer(hwnd_, kStatusTimer);
    }
    statusTimer_ = moving;
}

void MainWindow::ShowStatus(const std::string& text) {
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    SetItemUtf8(hwnd_, IDC_MAIN_STATUS, text);
    // The first status grows the window by the line's strip; from then on the line stays, so the
    // window does not jump with each job.
    if (!statusShown_ && !text.empty()) {
        statusShown_ = true;
        PlaceStatusLine();
        ShowWindow(GetDlgItem(hwnd_, IDC_MAIN_STATUS), SW_SHOWNA);
    }
}

void MainWindow::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                 std::uint32_t unit, Colour colour) {
    job_.TransferBegin(total);
    RefreshStatus();
    progressTotal_ = total;
    progressUpper_ = ui::ProgressUpper(total, unit);
    HWND bar = GetDlgItem(hwnd_, IDC_MAIN_PROGRESS_BAR);
    SendMessageW(bar, PBM_SETRANGE32, 0, progressUpper_ > 0 ? progressUpper_ : 1);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    SetItemUtf8(hwnd_, IDC_MAIN_PROGRESS_LABEL, caption != nullptr ? caption : "");
    SetItemUtf8(hwnd_, IDC_MAIN_PROGRESS_COUNTER, ui::ProgressCounterText(0, total));
    if (startText != nullptr) {
        AppendLog(startText, colour);
    }
    ShowProgressPanel(true);
}

void MainWindow::OnProgressStep(std::uint32_t done, std::uint32_t unit) {
    job_.TransferStep(done);
    SendDlgItemMessageW(hwnd_, IDC_MAIN_PROGRESS_BAR, PBM_SETPOS,
                        static_cast<WPARAM>(ui::ProgressPosition(done, unit, progressUpper_)), 0);
    SetItemUtf8(hwnd_, IDC_MAIN_PROGRESS_COUNTER, ui::ProgressCounterText(done, progressTotal_));
}

void MainWindow::OnProgressEnd(const char* endText, Colour colour) {
    if (endText != nullptr) {
        AppendLog(endText, colour);
    }
    // A transfer a stop or a pulled cable cut short: what became of the job, right under its end.
    if (const std::string summary = job_.TransferEnd(); !summary.empty()) {
        AppendLog(summary, COLOUR_BLACK);
    }
    RefreshStatus();
    ShowProgressPanel(false);
}

// ---- The connection's calls

void MainWindow::SetPagesEnabled(bool on) {
    selector_.SetEnabled(on);
    dumper_.SetEnabled(on);
    flasher_.SetEnabled(on);
    ApplyLayout(CurrentTab());
}

void MainWindow::OnConnected() {
    SetPagesEnabled(true);
    PlayProgramSound(ProgramSound::Success);
}

void MainWindow::OnBusy() {
    SetPagesEnabled(false);
}

void MainWindow::OnWorkerEnded() {
    if (const std::string summary = job_.WorkerEnded(); !summary.empty()) {
        AppendLog(summary, COLOUR_BLACK);
    }
    RefreshStatus();
    SetButtonMode(previousButtonMode_);
    SetPagesEnabled(false);
    // The worker still closes the port and logs its last line; it is joined once it has ended.
    HandleConnection(ui::ConnectionEvent::WorkerEnded);
}

void MainWindow::SetRegionMask(std::uint32_t mask) {
    if (flasher_.Handle() != nullptr) {
        flasher_.ApplyRegionMask(mask);
    }
    if (dumper_.Handle() != nullptr) {
        dumper_.ApplyRegionMask(mask);
    }
    regionMask_ = mask;
}

// ---- Menu commands

void MainWindow::OnOptions() {
    if (link_->PortOpen()) {
        return;
    }
    OptionsDialog dialog(comPort_, comSpeed_, blockSize_, devices_, fastest_);
    const OptionsDialog::Choice c = dialog.Run(hwnd_);
    comSpeed_ = ui::SpeedFromIndex(c.speedIndex, comSpeed_);
    // No speed checked keeps the choice as it was; a fixed speed turns "Fastest" off.
    const bool fastest = c.speedIndex == ui::OPTION_FASTEST || (fastest_ && c.speedIndex < 0);
    if (fastest != fastest_) {
        fastest_ = fastest;
        SaveOnChange(SettingsFileName(), SETTING_FASTEST_SPEED, fastest_ ? 1 : 0);
    }
    comPort_ = c.comPort;
    blockSize_ = ui::BlockFromIndex(c.blockIndex, blockSize_);
}

void MainWindow::OnAbout() {
    AboutDialog dialog;
    dialog.Run(hwnd_);
}

void MainWindow::OnLanguage(int languageCode) {
    SelectTextModule(languageCode);
    ApplyLanguage(languageCode);
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
        case IDC_MAIN_CONNECT:
            if (code == BN_CLICKED) {
                OnConnectButton();
            }
            break;
        case IDM_EXIT:
            OnClose();
            break;
        case IDM_OPTIONS:
            OnOptions();
            break;
        case IDM_ABOUT:
            OnAbout();
            break;
        case IDM_ENGLISH:
            OnLanguage(LANGUAGE_ENGLISH);
            break;
        case IDM_RUSSIAN:
            OnLanguage(LANGUAGE_RUSSIAN);
            break;
        default:
            break;  // Enter and Escape (IDOK, IDCANCEL) do nothing here
    }
}

INT_PTR MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            if (!Start()) {
                return TRUE;
            }
            return TRUE;  // the default focus
        case WM_QUORLAN_CALL:
            WindowBridge::RunCarried(lParam);
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
                ApplyLayout(CurrentTab());  // OnTabChanged
                SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_TIMER:
            if (wParam == kJoinTimer) {
                WatchWorkerEnd();
                return TRUE;
            }
            if (wParam == kStatusTimer) {
                RefreshStatus();
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(bigIcon_);
        case WM_DPICHANGED: {
            // Each screen its own scale: the system has scaled the dialog's controls; the layout
            // rule follows.
            dpi_ = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyLayout(CurrentTab());
            return TRUE;
        }
        case WM_DESTROY:
            if (bridge_) {
                bridge_->Close();
            }
            if (g_tabKeys != nullptr) {
                UnhookWindowsHookEx(g_tabKeys);
                g_tabKeys = nullptr;
            }
            g_keyboardWindow = nullptr;
            KillTimer(hwnd_, kJoinTimer);
            KillTimer(hwnd_, kStatusTimer);
            statusTimer_ = false;
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace quorlan::winui
