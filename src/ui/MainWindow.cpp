#include "MainWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <ctime>
#include <filesystem>

#include "AboutDialog.h"
#include "Controls.h"
#include "FilePage.h"
#include "OptionsDialog.h"
#include "RegionSelector.h"
#include "TabControl.h"
#include "WarningDialog.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "app/Version.h"

namespace quorlan::ui {

namespace {

constexpr const char* kLoaderFileName = "Quorlan.res";

QColor ToQColor(Colour c) {
    return QColor(COLOUR_R(c), COLOUR_G(c), COLOUR_B(c));
}

// The program's icon: a phone with a flash arrow, drawn so that no image file is needed.
QIcon ProgramIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(70, 110, 170));
    p.drawRoundedRect(8, 2, 16, 28, 3, 3);
    p.setBrush(QColor(200, 230, 255));
    p.drawRect(11, 6, 10, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 200, 50));
    const QPoint arrow[3] = {QPoint(16, 27), QPoint(11, 21), QPoint(21, 21)};
    p.drawPolygon(arrow, 3);
    p.end();
    return QIcon(pm);
}

std::string LocalTimePrefix() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TimePrefix(local);
}

}  // namespace

template <class F>
void MainWindow::OnWindowThread(F&& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    const std::function<void()> call(std::forward<F>(f));
    std::unique_lock lock(handMutex_);
    // One call at a time; a window that is going away takes none.
    handChanged_.wait(lock, [this] { return handCall_ == nullptr || handClosed_; });
    if (handClosed_) {
        return;
    }
    handCall_ = &call;
    QMetaObject::invokeMethod(this, "RunHandedOver", Qt::QueuedConnection);
    handChanged_.wait(lock, [this, &call] { return handCall_ != &call || handClosed_; });
}

void MainWindow::RunHandedOver() {
    const std::function<void()>* call = nullptr;
    {
        std::lock_guard lock(handMutex_);
        call = handClosed_ ? nullptr : handCall_;
    }
    if (call == nullptr) {
        return;
    }
    // Run without the lock: the call may open a modal dialog (a warning) whose event loop runs.
    (*call)();
    {
        std::lock_guard lock(handMutex_);
        handCall_ = nullptr;
    }
    handChanged_.notify_all();
}

MainWindow::MainWindow(std::unique_ptr<SoundPlayer> sound, std::unique_ptr<SerialLink> link)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      sound_(sound ? std::move(sound) : MakeDesktopSound()),
      alert_(std::make_unique<AlertThroughPlayer>(*sound_)),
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
        link_->WorkerState = STATE_STOP;
        const QDeadlineTimer deadline(10000);
        while (link_->WorkerRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    if (!link_->WorkerRunning()) {
        link_->JoinWorker();
    }
    {
        // A worker still running gets no more calls carried to this window, and one waiting for
        // its call to run is let go.
        std::lock_guard lock(handMutex_);
        handClosed_ = true;
    }
    handChanged_.notify_all();
    link_->SetObserver(nullptr);
    link_->SetAlertSound(nullptr);
    link_.reset();
    const int fd = loaderFile_.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

bool MainWindow::Start() {
    // 1. Icon. 2. Pages as hidden children of the tab control.
    setWindowIcon(ProgramIcon());
    selector_ = new RegionSelector(tabs_, [this](std::uint32_t mask) { SetRegionMask(mask); });
    flasher_ = new FlasherPage(tabs_, [this](const std::string& a, const std::string& b,
                                             const std::string& c) { RequestFlash(a, b, c); });
    dumper_ = new DumperPage(tabs_, [this](const std::string& a, const std::string& b,
                                           const std::string& c) { RequestDump(a, b, c); });
    selector_->hide();
    flasher_->hide();
    dumper_->hide();
    // 3. The link reports to this window.
    link_->SetObserver(this);
    link_->SetAlertSound(alert_.get());
    observerSet_ = true;
    // 5.-7.
    LoadSettings();
    RebuildTabs();
    OnProgressEnd(nullptr, COLOUR_BLACK);
    // 8.
    if (!OpenLoaderFile()) {
        OnClose();
        return false;
    }
    // 9.-10.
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
    WriteSetting(file, SETTING_BLOCK_SIZE, blockSize_.load());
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
    menuBar_->clear();
    const TextModule* module = CurrentTextModule();
    if (module == nullptr) {
        module = &EnglishTextModule();
    }
    struct Builder {
        MainWindow* w;
        void Add(QWidget* into, const MenuItem& item) {
            auto* bar = qobject_cast<QMenuBar*>(into);
            auto* menu = qobject_cast<QMenu*>(into);
            const QString text = QString::fromStdString(item.text);
            switch (item.kind) {
                case MenuItemKind::Popup: {
                    QMenu* sub = bar ? bar->addMenu(text) : menu->addMenu(text);
                    sub->setObjectName(QStringLiteral("Popup_") + text);
                    for (const MenuItem& child : item.children) {
                        Add(sub, child);
                    }
                    break;
                }
                case MenuItemKind::Separator:
                    if (menu) {
                        menu->addSeparator();
                    }
                    break;
                case MenuItemKind::Command: {
                    QAction* a = bar ? bar->addAction(text) : menu->addAction(text);
                    a->setObjectName(QStringLiteral("Menu%1").arg(item.command));
                    a->setProperty("command", item.command);
                    const int command = item.command;
                    MainWindow* win = w;
                    QObject::connect(a, &QAction::triggered, win, [win, command] {
                        switch (command) {
                            case MENU_EXIT:
                                win->OnClose();
                                break;
                            case MENU_OPTIONS:
                                win->OnOptions();
                                break;
                            case MENU_ABOUT:
                                win->OnAbout();
                                break;
                            case MENU_LANGUAGE_ENGLISH:
                                win->OnLanguageEnglish();
                                break;
                            case MENU_LANGUAGE_RUSSIAN:
                                win->OnLanguageRussian();
                                break;
                            default:
                                break;
                        }
                    });
                    break;
                }
            }
        }
    };
    Builder b{this};
    for (const MenuItem& item : module->Menu(MENU_MAIN)) {
        b.Add(menuBar_, item);
    }
    PlaceMenuBar();
}

void MainWindow::PlaceMenuBar() {
    // The menu bar above, the client area of the template below it; the window keeps its size
    // fixed around both.
    const int menuHeight = menuBar_->actions().isEmpty() ? 0 : menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, client_->width(), menuHeight);
    client_->move(0, menuHeight);
    setFixedSize(client_->width(), client_->height() + menuHeight);
}

static QAction* FindMenuAction(QMenuBar* bar, int command) {
    return bar->findChild<QAction*>(QStringLiteral("Menu%1").arg(command));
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
    QTextCursor cursor = log_->textCursor();
    QTextCharFormat format = cursor.charFormat();
    format.setForeground(ToQColor(colour));
    cursor.mergeCharFormat(format);

    std::string line = TrimLogText(text);
    if (line.empty()) {
        return;
    }
    // A line of several lines keeps its breaks; carriage returns add nothing here.
    std::erase(line, '\r');
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(LocalTimePrefix() + line + "\n"), format);
    log_->setTextCursor(cursor);
    QScrollBar* bar = log_->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (tabs_->CurrentIndex() == 0) {
        ApplyLayout(0);
        tabs_->SetCurrentIndex(0);
    }
}

// ---- LinkObserver

void MainWindow::OnLog(const char* text, Colour colour) {
    std::string copy = text != nullptr ? text : "";
    OnWindowThread([this, &copy, colour] { AppendLog(copy, colour); });
}

void MainWindow::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                 std::uint32_t unit, Colour colour) {
    const bool hasStart = startText != nullptr;
    std::string start = hasStart ? startText : "";
    std::string cap = caption != nullptr ? caption : "";
    OnWindowThread([&, this] {
        progressTotal_ = total;
        progressUpper_ = ProgressUpper(total, unit);
        // A range of 0..0 would make the bar a busy indicator; an empty bar is meant.
        progressBar_->setRange(0, progressUpper_ > 0 ? progressUpper_ : 1);
        progressBar_->setValue(0);
        progressLabel_->setText(QString::fromStdString(cap));
        progressCounter_->setText(QString::fromStdString(ProgressCounterText(0, total)));
        if (hasStart) {
            AppendLog(start, colour);
        }
        progressBar_->show();
        progressLabel_->show();
        progressCounter_->show();
    });
}

void MainWindow::OnProgressStep(std::uint32_t done, std::uint32_t unit) {
    OnWindowThread([&, this] {
        progressBar_->setValue(ProgressPosition(done, unit, progressUpper_));
        progressCounter_->setText(
            QString::fromStdString(ProgressCounterText(done, progressTotal_)));
    });
}

void MainWindow::OnProgressEnd(const char* endText, Colour colour) {
    const bool hasEnd = endText != nullptr;
    std::string end = hasEnd ? endText : "";
    OnWindowThread([&, this] {
        if (hasEnd) {
            AppendLog(end, colour);
        }
        progressBar_->hide();
        progressLabel_->hide();
        progressCounter_->hide();
    });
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
    OnWindowThread([this] {
        SetPagesEnabled(true);
        sound_->Play(SOUND_SUCCESS);
    });
}

void MainWindow::OnBusy() {
    OnWindowThread([this] { SetPagesEnabled(false); });
}

void MainWindow::OnWorkerEnded() {
    OnWindowThread([this] {
        SetButtonMode(previousButtonMode_);
        SetPagesEnabled(false);
        // The worker still closes the port and logs its last line; join it once it has ended.
        workerEnding_ = true;
        joinTimer_.start();
    });
}

void MainWindow::OnShowWarning(int stringId) {
    OnWindowThread([this, stringId] {
        WarningDialog dialog(stringId, this);
        dialog.Run();
    });
}

void MainWindow::WatchWorkerEnd() {
    if (link_->WorkerRunning()) {
        return;
    }
    joinTimer_.stop();
    link_->JoinWorker();
    workerEnding_ = false;
    if (closeWhenJoined_) {
        closeWhenJoined_ = false;
        OnClose();
    } else if (connectWhenJoined_) {
        connectWhenJoined_ = false;
        Connect();
    }
}

// ---- Requests of the pages and the selector

void MainWindow::RequestDump(const std::string& f1, const std::string& f2, const std::string& f3) {
    if (link_->LoaderActive && link_->WorkerState == STATE_IDLE) {
        link_->SetRegionFiles(f1, f2, f3);
        link_->WorkerState = STATE_DUMP;
        return;
    }
    ShowMessage(Text(TEXT_NOT_READY));
}

void MainWindow::RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3) {
    if (link_->LoaderActive && link_->WorkerState == STATE_IDLE) {
        link_->SetRegionFiles(f1, f2, f3);
        link_->WorkerState = STATE_FLASH;
        return;
    }
    ShowMessage(Text(TEXT_NOT_READY));
}

void MainWindow::SetRegionMask(std::uint32_t mask) {
    if (flasher_ != nullptr) {
        flasher_->ApplyRegionMask(mask);
    }
    if (dumper_ != nullptr) {
        dumper_->ApplyRegionMask(mask);
    }
    link_->RegionMask = mask;
}

// ---- Handlers

void MainWindow::OnConnectButton() {
    if (buttonMode_ == BUTTON_DISCONNECT) {
        link_->WorkerState = STATE_STOP;
        return;
    }
    if (link_->WorkerRunning()) {
        // The last connection's worker is closing the port right now; connect as soon as it
        // has ended.
        connectWhenJoined_ = true;
        return;
    }
    Connect();
}

void MainWindow::Connect() {
    link_->JoinWorker();
    joinTimer_.stop();  // the last connection's worker is joined
    workerEnding_ = false;
    ClearLog();
    link_->LinkSpeed = static_cast<std::uint32_t>(comSpeed_);
    const std::string port = PortName(comPort_);
    const std::string line = FormatConnectLine(LoadText(TEXT_USING, TEXT_CAPACITY), port, comSpeed_,
                                               blockSize_.load(), VersionText());
    OnLog(line.c_str(), COLOUR_BLACK);
    if (link_->Open(port, PORT_QUEUE_SIZE, PORT_QUEUE_SIZE) != 0) {
        return;
    }
    WarningDialog warning(TEXT_WARNING_CONNECT, this);
    warning.Run();
    link_->WorkerState = STATE_BOOT;
    if (link_->StartWorker() != 0) {
        // No worker to close the port: close it here, so the window does not stay connected.
        link_->Close();
        return;
    }
    SetButtonMode(BUTTON_DISCONNECT);
}

void MainWindow::OnClose() {
    if (link_->PortOpen() && !workerEnding_) {
        link_->WorkerState = STATE_STOP;
        return;
    }
    if (link_->WorkerRunning()) {
        // The worker has ended the connection and is closing the port or logging its last
        // line (a stop written now would go unread): end once it has ended.
        closeWhenJoined_ = true;
        joinTimer_.start();
        return;
    }
    EndRun();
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
    OptionsDialog dialog(comPort_, comSpeed_, blockSize_.load(), this);
    dialog.exec();
    const OptionsChoice c = dialog.Choice();
    comSpeed_ = SpeedFromIndex(c.speedIndex, comSpeed_);
    comPort_ = PortFromIndex(c.portIndex);
    blockSize_ = BlockFromIndex(c.blockIndex, blockSize_.load());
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
