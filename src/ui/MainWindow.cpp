#include "MainWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <ctime>
#include <filesystem>

#include "AboutDialog.h"
#include "Controls.h"
#include "FilePage.h"
#include "LinkBridge.h"
#include "LogLines.h"
#include "MenuBuilder.h"
#include "OptionsDialog.h"
#include "ProgramIcon.h"
#include "RegionSelector.h"
#include "TabControl.h"
#include "WarningDialog.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "devices/OpenProblem.h"
#include "devices/PortBinding.h"
#include "link/DumpFile.h"
#include "link/LinkCodec.h"

namespace quorlan::ui {

namespace {

constexpr const char* kLoaderFileName = "Quorlan.res";

}  // namespace

MainWindow::MainWindow(std::unique_ptr<SoundPlayer> sound, std::unique_ptr<SerialLink> link)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      sound_(sound ? std::move(sound) : MakeDesktopSound()),
      alert_(std::make_unique<AlertThroughPlayer>(*sound_)),
      bridge_(std::make_unique<LinkBridge>(*this)),
      link_(link ? std::move(link) : std::make_unique<SerialLink>()) {
    setObjectName(QStringLiteral("MainWindow"));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());

    // The menu bar sits above the client area, as on the platform the templates come from.
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    menuBar_->setNativeMenuBar(false);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    const Rect clientSize = DluToPixels({0, 0, 379, 230}, base);
    client_->setFixedSize(clientSize.w, clientSize.h);
    PlaceMenuBar();

    auto* line = new QFrame(client_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Place(line, {0, 0, 379, 1}, base);

    connectButton_ = new QPushButton(QStringLiteral("..."), client_);
    SetControlId(connectButton_, IDC_CONNECT, "ConnectButton");
    connectButton_->setAutoDefault(false);
    Place(connectButton_, {4, 4, 80, 18}, base);
    connect(connectButton_, &QPushButton::clicked, this, &MainWindow::OnConnectButton);

    log_ = new QTextEdit(client_);
    SetControlId(log_, IDC_LOG, "LogView");
    log_->setReadOnly(true);
    log_->setUndoRedoEnabled(false);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    log_->setLineWidth(1);
    Place(log_, {4, 142, 366, 84}, base);

    progressBar_ = new QProgressBar(client_);
    SetControlId(progressBar_, IDC_PROGRESS_BAR, "ProgressBar");
    progressBar_->setTextVisible(false);
    Place(progressBar_, {88, 13, 286, 8}, base);

    progressCounter_ = new QLabel(QStringLiteral("0/0"), client_);
    SetControlId(progressCounter_, IDC_PROGRESS_COUNTER, "ProgressCounter");
    progressCounter_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Place(progressCounter_, {297, 4, 76, 8}, base);

    progressLabel_ = new QLabel(QStringLiteral("..."), client_);
    SetControlId(progressLabel_, IDC_PROGRESS_LABEL, "ProgressLabel");
    progressLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(progressLabel_, {88, 4, 112, 8}, base);

    // The tab control comes last so that it is painted after its siblings.
    tabs_ = new TabControl(client_);
    SetControlId(tabs_, IDC_TABS, "Tabs");
    Place(tabs_, {4, 26, 370, 112}, base);
    connect(tabs_, &TabControl::SelectionChanged, this, [this](int index) {
        ApplyLayout(index);  // OnTabChanged
    });

    joinTimer_.setInterval(5);
    connect(&joinTimer_, &QTimer::timeout, this, &MainWindow::WatchWorkerEnd);
}

MainWindow::~MainWindow() {
    // Normally the worker has ended long before (the window ends only with the port closed).
    // If not, ask it to stop and keep serving its observer calls until it has ended, so that
    // neither thread waits for the other.
    if (link_->WorkerRunning()) {
        link_->RequestStop();
        const QDeadlineTimer deadline(10000);
        while (link_->WorkerRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    if (!link_->WorkerRunning()) {
        link_->JoinWorker();
    }
    // A worker still running gets no more calls carried to this window, and one waiting for its
    // call to run is let go.
    bridge_->Close();
    link_->SetObserver(nullptr);
    link_->SetAlertSound(nullptr);
    link_.reset();
    if (loaderFile_ >= 0) {
        ::close(loaderFile_);
        loaderFile_ = -1;
    }
}

bool MainWindow::Start() {
    setWindowIcon(ProgramIcon());
    // The pages live inside the tab control; the layout shows the selected one.
    selector_ = new RegionSelector(tabs_, [this](std::uint32_t mask) { SetRegionMask(mask); });
    flasher_ = new FlasherPage(tabs_, [this](const std::string& a, const std::string& b,
                                             const std::string& c) { RequestFlash(a, b, c); });
    dumper_ = new DumperPage(tabs_, [this](const std::string& a, const std::string& b,
                                           const std::string& c) { RequestDump(a, b, c); });
    selector_->hide();
    flasher_->hide();
    dumper_->hide();
    // The link reports to this window from here on, and the layout has its pages to place.
    link_->SetObserver(bridge_.get());
    link_->SetAlertSound(alert_.get());
    observerSet_ = true;
    // The saved language names the menu and the tabs; the progress panel starts hidden.
    LoadSettings();
    RebuildTabs();
    OnProgressEnd(nullptr, COLOUR_BLACK);
    // No phone can be booted without the loader resource file: the window says so and ends.
    if (!OpenLoaderFile()) {
        OnClose();
        return false;
    }
    // The tab of the last run again; its pages stay disabled until a loader is up.
    tabs_->SetCurrentIndex(lastTab_);
    ApplyLayout(lastTab_);
    OnBusy();
    return true;
}

int MainWindow::Run() {
    if (!Start()) {
        return 0;
    }
    return exec();
}

// ---- Settings

void MainWindow::LoadSettings() {
    const std::string file = SettingsFileName();
    selector_->SetMask(static_cast<std::uint32_t>(ReadSetting(file, SETTING_STATE)));
    comPort_ = ReadSetting(file, SETTING_COM_PORT);
    comSpeed_ = ReadSetting(file, SETTING_COM_SPEED);
    blockSize_ = ReadSetting(file, SETTING_BLOCK_SIZE);
    lastTab_ = ReadSetting(file, SETTING_LAST_TAB);
    ApplyLanguage(ReadSetting(file, SETTING_LANGUAGE));
}

void MainWindow::SaveSettings() {
    const std::string file = SettingsFileName();
    WriteSetting(file, SETTING_STATE, static_cast<int>(selector_->ReadMask()));
    WriteSetting(file, SETTING_COM_PORT, comPort_);
    WriteSetting(file, SETTING_COM_SPEED, comSpeed_);
    WriteSetting(file, SETTING_BLOCK_SIZE, blockSize_);
    WriteSetting(file, SETTING_LAST_TAB, tabs_->CurrentIndex());
}

bool MainWindow::OpenLoaderFile() {
    const int fd = ::open(kLoaderFileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Text 71, then where the file is expected, so the user knows where to put it.
        std::error_code error;
        const std::filesystem::path expected = std::filesystem::absolute(kLoaderFileName, error);
        ShowMessage(QString::fromStdString(MissingLoaderMessage(
            LoadText(TEXT_NO_LOADER_FILE, TEXT_CAPACITY_LONG), LoadText(TEXT_LOADER_EXPECTED_AT),
            error ? kLoaderFileName : expected.string())));
        return false;
    }
    loaderFile_ = fd;
    SetButtonMode(BUTTON_CONNECT);
    return true;
}

// ---- Layout, tabs, language

void MainWindow::ApplyLayout(int tabIndex) {
    if (!observerSet_) {
        return;
    }
    QWidget* pageSlots[3] = {flasher_, dumper_, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (pageSlots[i] != nullptr) {
            pageSlots[i]->setVisible(i == tabIndex);
        }
    }
    const MainLayout l = ComputeMainLayout(tabIndex, client_->width(), client_->height(),
                                           log_->contentsRect().height(), selector_->width());
    tabs_->setGeometry(l.tabs.x, l.tabs.y, l.tabs.w, l.tabs.h);
    if (l.pageArea) {
        log_->setGeometry(l.log.x, l.log.y, l.log.w, l.log.h);
        flasher_->setGeometry(l.page.x, l.page.y, l.page.w, l.page.h);
        dumper_->setGeometry(l.page.x, l.page.y, l.page.w, l.page.h);
        selector_->setGeometry(l.selector.x, l.selector.y, l.selector.w, l.selector.h);
        selector_->show();
        log_->show();
    } else {
        selector_->hide();
        log_->hide();
    }
}

void MainWindow::RebuildTabs() {
    QTabBar* bar = tabs_->Bar();
    const int selected = tabs_->CurrentIndex();
    {
        const QSignalBlocker block(bar);
        while (bar->count() > 0) {
            bar->removeTab(0);
        }
        bar->addTab(Text(TEXT_FLASHER, TEXT_CAPACITY_LONG));
        bar->addTab(Text(TEXT_DUMPER, TEXT_CAPACITY_LONG));
        tabs_->SetCurrentIndex(selected);
    }
    tabs_->update();
    ApplyLayout(selected);
}

void MainWindow::BuildMenu() {
    const TextModule* module = CurrentTextModule();
    if (module == nullptr) {
        module = &EnglishTextModule();
    }
    BuildMenuBar(menuBar_, module->Menu(MENU_MAIN), this,
                 [this](int command) { OnMenuCommand(command); });
    PlaceMenuBar();
}

void MainWindow::OnMenuCommand(int command) {
    switch (command) {
        case MENU_EXIT:
            OnClose();
            break;
        case MENU_OPTIONS:
            OnOptions();
            break;
        case MENU_ABOUT:
            OnAbout();
            break;
        case MENU_LANGUAGE_ENGLISH:
            OnLanguageEnglish();
            break;
        case MENU_LANGUAGE_RUSSIAN:
            OnLanguageRussian();
            break;
        default:
            break;
    }
}

void MainWindow::PlaceMenuBar() {
    // The menu bar above, the client area of the template below it; the window keeps its size
    // fixed around both.
    const int menuHeight = menuBar_->actions().isEmpty() ? 0 : menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, client_->width(), menuHeight);
    client_->move(0, menuHeight);
    setFixedSize(client_->width(), client_->height() + menuHeight);
}

void MainWindow::ApplyLanguage(int languageCode) {
    languageCode_ = languageCode;
    setWindowTitle(Text(TEXT_TITLE, TEXT_CAPACITY_LONG));
    const QString buttonText = Text(ButtonModeTable(buttonMode_).textId, TEXT_CAPACITY_LONG);
    BuildMenu();
    WriteSetting(SettingsFileName(), SETTING_LANGUAGE, languageCode);
    QAction* english = FindMenuAction(menuBar_, MENU_LANGUAGE_ENGLISH);
    QAction* russian = FindMenuAction(menuBar_, MENU_LANGUAGE_RUSSIAN);
    if (english != nullptr) {
        english->setCheckable(true);
        english->setChecked(languageCode == LANGUAGE_ENGLISH);
    }
    if (russian != nullptr) {
        russian->setCheckable(true);
        russian->setChecked(languageCode != LANGUAGE_ENGLISH);
    }
    // "Options..." follows the connect button in the new menu as well: it cannot be chosen
    // while a port is open.
    if (QAction* options = FindMenuAction(menuBar_, MENU_OPTIONS)) {
        options->setEnabled(ButtonModeTable(buttonMode_).optionsEnabled);
    }
    connectButton_->setText(buttonText);
    flasher_->Localize();
    dumper_->Localize();
    selector_->Localize();
    RebuildTabs();
}

void MainWindow::SetButtonMode(int mode) {
    previousButtonMode_ = buttonMode_;
    buttonMode_ = mode;
    const ButtonModeInfo info = ButtonModeTable(mode);
    const QString text = Text(info.textId);
    if (QAction* options = FindMenuAction(menuBar_, MENU_OPTIONS)) {
        options->setEnabled(info.optionsEnabled);
    }
    connectButton_->setText(text);
}

// ---- Log and messages

void MainWindow::ClearLog() {
    log_->clear();
}

void MainWindow::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

void MainWindow::AppendLog(const std::string& text, Colour colour) {
    if (!AppendLogLine(log_, text, colour)) {
        return;
    }
    if (tabs_->CurrentIndex() == 0) {
        ApplyLayout(0);
        tabs_->SetCurrentIndex(0);
    }
}

// ---- LinkObserver

void MainWindow::OnLog(const char* text, Colour colour) {
    AppendLog(text != nullptr ? text : "", colour);
}

void MainWindow::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                 std::uint32_t unit, Colour colour) {
    progressTotal_ = total;
    progressUpper_ = ProgressUpper(total, unit);
    // A range of 0..0 would make the bar a busy indicator; an empty bar is meant.
    progressBar_->setRange(0, progressUpper_ > 0 ? progressUpper_ : 1);
    progressBar_->setValue(0);
    progressLabel_->setText(QString::fromUtf8(caption != nullptr ? caption : ""));
    progressCounter_->setText(QString::fromStdString(ProgressCounterText(0, total)));
    if (startText != nullptr) {
        AppendLog(startText, colour);
    }
    progressBar_->show();
    progressLabel_->show();
    progressCounter_->show();
}

void MainWindow::OnProgressStep(std::uint32_t done, std::uint32_t unit) {
    progressBar_->setValue(ProgressPosition(done, unit, progressUpper_));
    progressCounter_->setText(QString::fromStdString(ProgressCounterText(done, progressTotal_)));
}

void MainWindow::OnProgressEnd(const char* endText, Colour colour) {
    if (endText != nullptr) {
        AppendLog(endText, colour);
    }
    progressBar_->hide();
    progressLabel_->hide();
    progressCounter_->hide();
}

void MainWindow::SetPagesEnabled(bool on) {
    if (on) {
        selector_->SetEnabled(true);
        dumper_->SetEnabled(true);
        flasher_->SetEnabled(true);
    } else {
        selector_->SetEnabled(false);
        dumper_->SetEnabled(false);
        flasher_->SetEnabled(false);
    }
    ApplyLayout(tabs_->CurrentIndex());
}

void MainWindow::OnConnected() {
    // Between a backup and its flash the pages stay disabled: the flash follows at once.
    if (!pending_) {
        SetPagesEnabled(true);
    }
    sound_->Play(SOUND_SUCCESS);
}

void MainWindow::OnBusy() {
    SetPagesEnabled(false);
}

void MainWindow::OnWorkerEnded() {
    pending_.reset();
    SetButtonMode(previousButtonMode_);
    SetPagesEnabled(false);
    // The worker still closes the port and logs its last line; it is joined once it has ended.
    HandleConnection(ConnectionEvent::WorkerEnded);
}

void MainWindow::OnShowWarning(int stringId) {
    // The worker waits until the warning is closed; the window stays usable meanwhile.
    WarningDialog dialog(stringId, this);
    notice_ = &dialog;
    dialog.RunModeless();
    notice_ = nullptr;
}

void MainWindow::CloseNotice() {
    if (notice_ != nullptr && notice_->isVisible()) {
        notice_->accept();  // as its Ok: a ticked Hide box is kept
    }
}

void MainWindow::OnRegionResult(int region, bool flash, int errorCode) {
    if (pending_ && !flash && region >= 0 && region < 3 && errorCode == ERR_NONE) {
        pending_->saved[static_cast<std::size_t>(region)] = true;
    }
}

void MainWindow::OnJobResult(int errorCode) {
    if (!pending_) {
        return;
    }
    const PendingFlash pending = std::move(*pending_);
    pending_.reset();
    bool saved = errorCode == ERR_NONE;
    for (int i = 0; i < 3; ++i) {
        if ((pending.backup.regionMask & RegionTable[i].maskBit) != 0 &&
            !pending.saved[static_cast<std::size_t>(i)]) {
            saved = false;
        }
    }
    // The flash starts only when every range it overwrites is saved; nothing else may start
    // between the two.
    if (saved) {
        for (int i = 0; i < 3; ++i) {
            if ((pending.backup.regionMask & RegionTable[i].maskBit) != 0) {
                AppendLog(FormatText(LoadText(TEXT_BACKUP_SAVED, TEXT_CAPACITY_LONG),
                                     {LoadText(RegionTable[i].nameTextId),
                                      pending.backup.files[static_cast<std::size_t>(i)]}),
                          COLOUR_BLACK);
            }
        }
        if (link_->Submit(pending.flash)) {
            return;
        }
    }
    AppendLog(LoadText(TEXT_BACKUP_FAILED, TEXT_CAPACITY_LONG), COLOUR_BLACK);
    if (link_->LoaderReady()) {
        SetPagesEnabled(true);
    }
}

// ---- Requests of the pages and the selector

void MainWindow::RequestDump(const std::string& f1, const std::string& f2, const std::string& f3) {
    // All three names go with the job, whatever the mask; the link uses the selected ones.
    Job job{JobKind::Dump, regionMask_, {f1, f2, f3}};
    // Without a loader nothing can start: that is said first, files or not.
    if (!link_->LoaderReady()) {
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    if (RefuseJob(CheckJob(job, loaderFile_, LoaderName()))) {
        return;
    }
    AskResume(job);
    SubmitJob(job);
}

void MainWindow::RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3) {
    Job job{JobKind::Flash, regionMask_, {f1, f2, f3}};
    job.verify = flasher_->Verify();
    if (!link_->LoaderReady()) {
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    const std::vector<JobProblem> problems = CheckJob(job, loaderFile_, LoaderName());
    if (RefuseJob(problems)) {
        return;
    }
    // An Image file longer than its region overwrites the start of the Data region: only when
    // the user agrees.
    bool overrun = false;
    for (const JobProblem& p : problems) {
        if (p.kind == JobProblemKind::ImageOverrun) {
            if (!Ask(QString::fromStdString(DescribeProblem(p)) + QStringLiteral("\n\n") +
                     Text(TEXT_ASK_OVERRUN, TEXT_CAPACITY_LONG))) {
                return;
            }
            overrun = true;
        }
    }
    // A file changed since its dump (or damaged) may be flashed, but never without a word.
    for (int i = 0; i < 3; ++i) {
        const std::string& file = job.files[static_cast<std::size_t>(i)];
        if ((job.regionMask & RegionTable[i].maskBit) == 0 || file.empty()) {
            continue;
        }
        const SumCheck sum = CheckSha256File(file);
        if (sum.state == SumState::Mismatch || sum.state == SumState::Unreadable) {
            if (!Ask(QString::fromStdString(DescribeSumCheck(sum, file)) + QStringLiteral("\n\n") +
                     Text(TEXT_ASK_SUM, TEXT_CAPACITY_LONG))) {
                return;
            }
        }
    }
    if (flasher_->BackUpFirst()) {
        StartBackup(job, overrun);
        return;
    }
    SubmitJob(job);
}

std::string MainWindow::LoaderName() const {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(kLoaderFileName, error);
    return error ? std::string(kLoaderFileName) : path.string();
}

bool MainWindow::RefuseJob(const std::vector<JobProblem>& problems) {
    QString text;
    for (const JobProblem& p : problems) {
        if (p.Blocking()) {
            text += QStringLiteral("\n") + QString::fromStdString(DescribeProblem(p));
        }
    }
    if (text.isEmpty()) {
        return false;
    }
    ShowMessage(Text(TEXT_JOB_REFUSED, TEXT_CAPACITY_LONG) + QStringLiteral("\n") + text);
    return true;
}

bool MainWindow::Ask(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::AskResume(Job& job) {
    for (int i = 0; i < 3; ++i) {
        const std::string& file = job.files[static_cast<std::size_t>(i)];
        const Region& r = RegionTable[i];
        if ((job.regionMask & r.maskBit) == 0 || file.empty()) {
            continue;
        }
        const ResumeProbe probe = ProbeResume(
            file, PartRegion{i, r.address, r.dumpSize, static_cast<std::uint32_t>(blockSize_)});
        if (!probe.Resumable()) {
            continue;  // the dump starts the region over, as it always has
        }
        job.resume[static_cast<std::size_t>(i)] = Ask(QString::fromStdString(
            FormatText(LoadText(TEXT_ASK_RESUME, TEXT_CAPACITY_LONG),
                       {LoadText(r.nameTextId), probe.part,
                        static_cast<unsigned long>(probe.record.stored), r.dumpSize})));
    }
}

bool MainWindow::StartBackup(const Job& flash, bool overrun) {
    const std::string& folder = flasher_->BackupFolder();
    if (folder.empty()) {
        ShowMessage(Text(TEXT_BACKUP_NO_FOLDER, TEXT_CAPACITY_LONG));
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(folder.c_str(), W_OK) != 0) {
        ShowMessage(QString::fromStdString(
            FormatText(LoadText(TEXT_BACKUP_UNUSABLE, TEXT_CAPACITY_LONG), {folder})));
        return false;
    }
    // Each region the flash writes, and the whole Data region when the Image file runs into it.
    Job backup{JobKind::Dump, flash.regionMask | (overrun ? RegionTable[2].maskBit : 0u), {}};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    for (int i = 0; i < 3; ++i) {
        if ((backup.regionMask & RegionTable[i].maskBit) != 0) {
            backup.files[static_cast<std::size_t>(i)] = BackupFileName(folder, i, local);
        }
    }
    if (RefuseJob(CheckJobFiles(backup))) {
        return false;
    }
    AppendLog(FormatText(LoadText(TEXT_BACKUP_START, TEXT_CAPACITY_LONG), {folder}), COLOUR_BLACK);
    pending_ = PendingFlash{flash, backup, {}};
    CloseNotice();
    if (!link_->Submit(backup)) {
        pending_.reset();
        ShowMessage(Text(TEXT_NOT_READY));
        return false;
    }
    return true;
}

void MainWindow::SubmitJob(const Job& job) {
    // A job started while the serial-mode notice shows has answered it: the worker goes on.
    CloseNotice();
    if (!link_->Submit(job)) {
        ShowMessage(Text(TEXT_NOT_READY));
    }
}

void MainWindow::SetRegionMask(std::uint32_t mask) {
    if (flasher_ != nullptr) {
        flasher_->ApplyRegionMask(mask);
    }
    if (dumper_ != nullptr) {
        dumper_->ApplyRegionMask(mask);
    }
    regionMask_ = mask;
}

// ---- Handlers

void MainWindow::OnConnectButton() {
    Request(buttonMode_ == BUTTON_DISCONNECT ? ConnectionEvent::DisconnectPressed
                                             : ConnectionEvent::ConnectPressed);
}

void MainWindow::OnClose() {
    Request(ConnectionEvent::CloseRequested);
}

void MainWindow::Request(ConnectionEvent event) {
    HandleConnection(event);
    // A worker that has ended already is joined now rather than at the timer's next tick, so
    // that a request waiting for the join acts at once.
    WatchWorkerEnd();
}

void MainWindow::HandleConnection(ConnectionEvent event) {
    const ConnectionAction action = life_.Handle(event);
    // Set before the action: starting a connection shows a modal warning, during which no join
    // is to be looked for.
    if (!life_.AwaitingJoin()) {
        joinTimer_.stop();
    } else if (!joinTimer_.isActive()) {
        joinTimer_.start();
    }
    switch (action) {
        case ConnectionAction::None:
            break;
        case ConnectionAction::StartConnection:
            Connect();
            break;
        case ConnectionAction::RequestStop:
            CloseNotice();  // the worker may be waiting on it
            link_->RequestStop();
            break;
        case ConnectionAction::CloseWindow:
            EndRun();
            break;
    }
}

void MainWindow::WatchWorkerEnd() {
    if (!life_.AwaitingJoin() || link_->WorkerRunning()) {
        return;
    }
    link_->JoinWorker();
    HandleConnection(ConnectionEvent::WorkerJoined);
}

void MainWindow::Connect() {
    ClearLog();
    const std::string port = PortName(comPort_);
    const std::string line = FormatConnectLine(LoadText(TEXT_USING, TEXT_CAPACITY), port, comSpeed_,
                                               blockSize_, VersionText());
    OnLog(line.c_str(), COLOUR_BLACK);
    // A port without a device of its own on a machine with one USB adapter is bound to it here,
    // at the connect, so that an adapter plugged in after the start counts and the note stands
    // below the connect line (the connect clears the log). The next line names the device.
    const std::string file = SettingsFileName();
    const std::vector<SerialDevice> devices =
        devices_.find ? devices_.find() : std::vector<SerialDevice>{};
    const FirstStartBinding binding = BindFirstStart(file, comPort_, devices);
    LinkSettings settings;
    settings.device = binding.outcome == FirstStartBinding::Outcome::Bound
                          ? binding.device
                          : PortDevicePath(file, port);
    OnLog(DeviceLogLine(settings.device, devices).c_str(), COLOUR_BLACK);
    if (!binding.note.empty()) {
        OnLog(binding.note.c_str(), COLOUR_BLACK);
    }
    if (!binding.failure.empty()) {
        OnLog(binding.failure.c_str(), COLOUR_RED);
    }
    settings.speed = static_cast<std::uint32_t>(comSpeed_);
    settings.blockSize = static_cast<std::uint32_t>(blockSize_);
    settings.loaderFile = loaderFile_;
    settings.queueSize = PORT_QUEUE_SIZE;
    if (const LinkError opened = link_->Open(settings); opened != ERR_NONE) {
        // Why it did not open, and what to do about it, below the red line.
        if (opened == ERR_OPEN_PORT && link_->OpenErrno() != 0) {
            OnLog(DescribeOpenFailure(settings.device, link_->OpenErrno()).c_str(), COLOUR_BLACK);
        }
        HandleConnection(ConnectionEvent::ConnectFailed);
        return;
    }
    WarningDialog warning(TEXT_WARNING_CONNECT, this);
    warning.Run();
    if (link_->StartWorker() != ERR_NONE) {
        // No worker to close the port: close it here, so the window does not stay connected.
        link_->Close();
        HandleConnection(ConnectionEvent::ConnectFailed);
        return;
    }
    SetButtonMode(BUTTON_DISCONNECT);
}

void MainWindow::EndRun() {
    link_->JoinWorker();
    SaveSettings();
    flasher_->SaveFileNames();
    dumper_->SaveFileNames();
    ended_ = true;
    done(0);
}

void MainWindow::OnOptions() {
    if (link_->PortOpen()) {
        return;
    }
    const std::string file = SettingsFileName();
    OptionsDialog::PortDevices ports;
    for (int n = 1; n <= OPTION_PORT_COUNT; ++n) {
        ports[static_cast<std::size_t>(n - 1)] = PortDevicePath(file, PortName(n));
    }
    OptionsDialog dialog(comPort_, comSpeed_, blockSize_, ports, devices_, this);
    dialog.exec();
    const OptionsChoice c = dialog.Choice();
    comSpeed_ = SpeedFromIndex(c.speedIndex, comSpeed_);
    comPort_ = PortFromIndex(c.portIndex, comPort_);
    blockSize_ = BlockFromIndex(c.blockIndex, blockSize_);
    // A device chosen for a port is stored at once, not at the window's close: the command line
    // and a window started meanwhile read the same file.
    for (const PortBindingChoice& b : c.bindings) {
        if (!WritePortDevice(file, b.port, b.path)) {
            const std::string failure =
                FormatText(LoadText(TEXT_PORT_NOT_SAVED, TEXT_CAPACITY_LONG), {file, b.port});
            OnLog(failure.c_str(), COLOUR_RED);
        }
    }
}

void MainWindow::OnAbout() {
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::OnLanguageEnglish() {
    SelectTextModule(LANGUAGE_ENGLISH);
    ApplyLanguage(LANGUAGE_ENGLISH);
}

void MainWindow::OnLanguageRussian() {
    SelectTextModule(LANGUAGE_RUSSIAN);
    ApplyLanguage(LANGUAGE_RUSSIAN);
}

// ---- Platform events

void MainWindow::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    OnClose();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    wasShown_ = true;
    QDialog::showEvent(event);
}

}  // namespace quorlan::ui
