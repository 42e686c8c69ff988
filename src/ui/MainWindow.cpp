#include "MainWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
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
#include "QtTranslations.h"
#include "RegionSelector.h"
#include "TabControl.h"
#include "WarningDialog.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "jobs/JobReport.h"
#include "jobs/UserFiles.h"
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

    // A line of our own under the template's client area: the job's progress as a person reads
    // it, the wait for the phone, and how the last job ended.
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName(QStringLiteral("StatusLine"));
    statusLine_->setWordWrap(true);
    statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLine_->setFocusPolicy(Qt::NoFocus);

    joinTimer_.setInterval(5);
    connect(&joinTimer_, &QTimer::timeout, this, &MainWindow::WatchWorkerEnd);
    job_ = WindowJob([this] { return clock_(); });
    statusTimer_.setInterval(1000);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::RefreshStatus);
    logTimer_.setSingleShot(true);
    connect(&logTimer_, &QTimer::timeout, this, &MainWindow::FlushLog);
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
    CloseLoaderFile();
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
    fastest_ = ReadSetting(file, SETTING_FASTEST_SPEED) == 1;
    blockSize_ = ReadSetting(file, SETTING_BLOCK_SIZE);
    lastTab_ = ReadSetting(file, SETTING_LAST_TAB);
    ApplyLanguage(ReadSetting(file, SETTING_LANGUAGE));
}

void MainWindow::SaveSettings() {
    ClosingSettings values;
    values.state = selector_->ReadMask();
    values.comPort = comPort_;
    values.comSpeed = comSpeed_;
    values.blockSize = blockSize_;
    values.lastTab = tabs_->CurrentIndex();
    values.flasherFiles = flasher_->TakeFileNames();
    values.dumperFiles = dumper_->TakeFileNames();
    SaveOnClose(SettingsFileName(), values);
}

bool MainWindow::OpenLoaderFile() {
    // Looked at once here, as the window starts; each connection opens it again (Connect), so a
    // file the user replaced meanwhile is the one the phone gets.
    const int fd = ::open(kLoaderFileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Text 71, then where the file is expected, so the user knows where to put it.
        std::error_code error;
        const std::filesystem::path expected = std::filesystem::absolute(kLoaderFileName, error);
        const QString message = QString::fromStdString(MissingLoaderMessage(
            LoadText(TEXT_NO_LOADER_FILE, TEXT_CAPACITY_LONG), LoadText(TEXT_LOADER_EXPECTED_AT),
            error ? kLoaderFileName : expected.string()));
        if (!OfferLoaderFile(message)) {
            return false;
        }
    } else {
        ::close(fd);
    }
    SetButtonMode(BUTTON_CONNECT);
    return true;
}

bool MainWindow::OfferLoaderFile(const QString& message) {
    // The message as it stands, then where the file comes from and the offer to choose it.
    const std::string folder = std::filesystem::current_path().string();
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setInformativeText(QString::fromStdString(
        FormatText(LoadText(TEXT_LOADER_OFFER, TEXT_CAPACITY_LONG), {folder})));
    QPushButton* choose = box.addButton(Text(TEXT_LOADER_CHOOSE), QMessageBox::ActionRole);
    choose->setObjectName(QStringLiteral("ChooseLoaderButton"));
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() != choose) {
        return false;
    }
    QFileDialog chooser(this, Text(TEXT_LOADER_CHOOSER, TEXT_CAPACITY_LONG));
    chooser.setObjectName(QStringLiteral("LoaderChooser"));
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return false;
    }
    const std::string from = chooser.selectedFiles().front().toStdString();
    const std::string failure = InstallLoaderFile(from, LoaderName());
    if (!failure.empty()) {
        ShowMessage(QString::fromStdString(failure));
        return false;
    }
    return true;
}

void MainWindow::OnSaveLog() {
    FlushLog();
    QFileDialog chooser(this, Text(TEXT_SAVE_LOG));
    chooser.setObjectName(QStringLiteral("SaveLogChooser"));
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setDefaultSuffix(QStringLiteral("txt"));
    chooser.setNameFilters({Text(TEXT_LOG_FILES), QStringLiteral("*")});
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    const std::string path = chooser.selectedFiles().front().toStdString();
    const std::string failure = WriteWholeFile(path, log_->toPlainText().toStdString() + "\n");
    if (!failure.empty()) {
        ShowMessage(QString::fromStdString(
            FormatText(LoadText(TEXT_SAVE_LOG_FAILED, TEXT_CAPACITY_LONG), {path, failure})));
    }
}

void MainWindow::SetClock(MillisecondClock clock) {
    clock_ = std::move(clock);
}

void MainWindow::ShowStatus(const std::string& text) {
    // The timer redraws it every second: a text that did not change is not set again.
    if (statusShown_.Change(text)) {
        statusLine_->setText(QString::fromStdString(text));
    }
}

void MainWindow::RefreshStatus() {
    if (const std::optional<std::string> text = job_.StatusText()) {
        ShowStatus(*text);
    }
    const bool moving = job_.Moving();
    if (moving && !statusTimer_.isActive()) {
        statusTimer_.start();
    } else if (!moving) {
        statusTimer_.stop();
    }
}

void MainWindow::CloseLoaderFile() {
    if (loaderFile_ >= 0) {
        ::close(loaderFile_);
        loaderFile_ = -1;
    }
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
    // "Save log..." of our own, beside the module's items, above "Exit".
    if (QAction* exit = FindMenuAction(menuBar_, MENU_EXIT)) {
        if (auto* file = qobject_cast<QMenu*>(exit->parent())) {
            auto* save = new QAction(Text(TEXT_SAVE_LOG), file);
            save->setObjectName(QStringLiteral("MenuSaveLog"));
            file->insertAction(exit, save);
            file->insertSeparator(exit);
            connect(save, &QAction::triggered, this, &MainWindow::OnSaveLog);
        }
    }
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
    // The menu bar above, the client area of the template below it, the status line under that;
    // the window keeps its size fixed around them.
    const int menuHeight = menuBar_->actions().isEmpty() ? 0 : menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, client_->width(), menuHeight);
    client_->move(0, menuHeight);
    int statusHeight = 0;
    if (statusLine_ != nullptr) {
        // Three lines: the hint after a minute of waiting is the longest it shows.
        statusHeight = QFontMetrics(statusLine_->font()).lineSpacing() * 3 + 6;
        statusLine_->setGeometry(4, menuHeight + client_->height(), client_->width() - 8,
                                 statusHeight);
        statusHeight += 4;
    }
    setFixedSize(client_->width(), client_->height() + menuHeight + statusHeight);
}

void MainWindow::ApplyLanguage(int languageCode) {
    languageCode_ = languageCode;
    // Qt's own dialogs (file choosers, Yes and No) speak the language too.
    ApplyQtTranslations(languageCode);
    setWindowTitle(Text(TEXT_TITLE, TEXT_CAPACITY_LONG));
    const QString buttonText = Text(ButtonModeTable(buttonMode_).textId, TEXT_CAPACITY_LONG);
    BuildMenu();
    SaveOnChange(SettingsFileName(), SETTING_LANGUAGE, languageCode);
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
    RefreshStatus();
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
    // Lines still gathered came before the clear: they go with the rest.
    logTimer_.stop();
    logGather_.Take();
    log_->clear();
}

void MainWindow::ShowMessage(const QString& text) {
    FlushLog();
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

void MainWindow::AppendLog(const std::string& text, Colour colour) {
    const ViewPacing pacing = Pacing();
    if (pacing.logGatherMs > 0) {
        if (logGather_.Add(text, colour, std::time(nullptr))) {
            logTimer_.start(static_cast<int>(pacing.logGatherMs));
        }
        return;
    }
    // Lines gathered before the bridge went away come first.
    FlushLog();
    if (AppendLogLine(log_, text, colour)) {
        AfterLogWritten();
    }
}

void MainWindow::FlushLog() {
    logTimer_.stop();
    if (logGather_.Empty()) {
        return;
    }
    if (AppendLogLines(log_, logGather_.Take()) > 0) {
        AfterLogWritten();
    }
}

void MainWindow::AfterLogWritten() {
    if (tabs_->CurrentIndex() == 0) {
        ApplyLayout(0);
        tabs_->SetCurrentIndex(0);
    }
}

// ---- LinkObserver

void MainWindow::OnLog(const char* text, Colour colour) {
    AppendLog(text != nullptr ? text : "", colour);
}

ViewPacing MainWindow::Pacing() const {
    return PacingFor(QAccessible::isActive());
}

void MainWindow::ApplyStepPacing(const ViewPacing& pacing) {
    if (pacing.stepIntervalMs != stepIntervalMs_) {
        stepIntervalMs_ = pacing.stepIntervalMs;
        bridge_->SetStepInterval(stepIntervalMs_);
    }
}

void MainWindow::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                 std::uint32_t unit, Colour colour) {
    ApplyStepPacing(Pacing());
    job_.TransferBegin(total);
    RefreshStatus();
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
    const ViewPacing pacing = Pacing();
    ApplyStepPacing(pacing);
    job_.TransferStep(done);
    // With a bridge the status line keeps to its timer: its words change with every step.
    if (pacing.statusWithSteps) {
        RefreshStatus();
    }
    progressBar_->setValue(ProgressPosition(done, unit, progressUpper_));
    progressCounter_->setText(QString::fromStdString(ProgressCounterText(done, progressTotal_)));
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
    SetPagesEnabled(true);
    sound_->Play(SOUND_SUCCESS);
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
    HandleConnection(ConnectionEvent::WorkerEnded);
}

std::string MainWindow::LoaderName() const {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(kLoaderFileName, error);
    return error ? std::string(kLoaderFileName) : path.string();
}

// ---- The region selector

void MainWindow::SetRegionMask(std::uint32_t mask) {
    if (flasher_ != nullptr) {
        flasher_->ApplyRegionMask(mask);
    }
    if (dumper_ != nullptr) {
        dumper_->ApplyRegionMask(mask);
    }
    regionMask_ = mask;
}

// ---- Menu commands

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
    if (fastest_)
        dialog.CheckFastest();
    dialog.exec();
    const OptionsChoice c = dialog.Choice();
    comSpeed_ = SpeedFromIndex(c.speedIndex, comSpeed_);
    // No speed checked keeps the choice as it was; a fixed speed turns "Fastest" off.
    const bool fastest = c.speedIndex == OPTION_FASTEST || (fastest_ && c.speedIndex < 0);
    if (fastest != fastest_) {
        fastest_ = fastest;
        SaveOnChange(file, SETTING_FASTEST_SPEED, fastest_ ? 1 : 0);
    }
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
