#pragma once
// The main window: the connect button, the Flasher and Dumper pages with the region selector
// in a tab control, the progress panel and the coloured, time-stamped log. It owns the one
// SerialLink of the run.
//
// Threads: the link reports to a LinkBridge, which carries each call over to this window's
// thread and hands it to the window's LinkObserver calls; so these run on the window's thread
// only. The window itself never waits for the worker: it asks for a stop and returns, and it
// joins the worker thread only once the thread has ended (polled by a timer after
// OnWorkerEnded), before a new connection starts and before the window ends. What a connect,
// disconnect or close request does meanwhile is decided by the connection's life
// (ConnectionLife).
#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConnectionLife.h"
#include "Sound.h"
#include "UiLogic.h"
#include "ViewPacing.h"
#include "WindowJob.h"
#include "devices/SerialDevices.h"
#include "jobs/JobPlan.h"
#include "jobs/Progress.h"
#include "link/LinkObserver.h"
#include "link/SerialLink.h"

class QFrame;
class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace quorlan::ui {

class DumperPage;
class FlasherPage;
class LinkBridge;
class RegionSelector;
class TabControl;
class WarningDialog;

class MainWindow : public QDialog, public LinkObserver {
    Q_OBJECT
public:
    // `sound` may be null: the desktop sound is used. `link` may be null: a link with the POSIX
    // ports and the real clock is made.
    explicit MainWindow(std::unique_ptr<SoundPlayer> sound = nullptr,
                        std::unique_ptr<SerialLink> link = nullptr);
    ~MainWindow() override;

    // The start sequence. False when the window has ended during it (the loader resource file
    // is missing: the message has been shown and the settings saved); it must not be shown then.
    bool Start();
    // Start, then the modal run. Returns the run's result (0).
    int Run();

    // ---- LinkObserver (window thread: the link's calls arrive through the LinkBridge)
    void OnLog(const char* text, Colour colour) override;
    void OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                         std::uint32_t unit, Colour colour) override;
    void OnProgressStep(std::uint32_t done, std::uint32_t unit) override;
    void OnProgressEnd(const char* endText, Colour colour) override;
    void OnConnected() override;
    void OnBusy() override;
    void OnWorkerEnded() override;
    // Shows the warning without blocking the window; returns when it is closed (a Disconnect or a
    // close request closes it as its Ok would).
    void OnShowWarning(int stringId) override;
    void OnStepResult(const StepReport& step) override;
    void OnJobResult(int errorCode) override;
    void OnRegionStart(int region, bool flash) override;
    void OnBootRomAnswered() override;
    void OnLineLost() override;
    void OnLineSpeed(std::uint32_t bitsPerSecond) override;

    // ---- Operations of the pages and the region selector (window thread). A dump or flash is
    // planned before it is handed to the link: the problems that forbid it are listed in one
    // message and nothing starts; the plan's questions (an Image file that runs into the Data
    // region, a flash file that no longer matches its .sha256, an earlier dump that can be
    // continued) are asked first. A flash with "Back up first" carries its backup.
    void RequestDump(const std::string& f1, const std::string& f2, const std::string& f3);
    void RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3);
    void SetRegionMask(std::uint32_t mask);

    // ---- Handlers (window thread), public so that tests can drive them as the user would
    void OnConnectButton();
    void OnClose();
    void OnOptions();
    void OnAbout();
    void OnLanguageEnglish();
    void OnLanguageRussian();

    // Where the connect and the Options dialog find the serial devices (udev unless a test puts
    // its own in place).
    void SetDeviceSource(DeviceSource source) { devices_ = std::move(source); }
    // The clock of the status line (the wait for the phone, the job's rate); tests put a fake one
    // in place before a connection or a job starts.
    void SetClock(MillisecondClock clock);
    // Shows the status line anew (a timer does it every second while it changes by itself).
    void RefreshStatus();
    // "Save log...": writes the log as text into a file the user chooses.
    void OnSaveLog();
    // A job handed to the link has not ended yet.
    bool JobRunning() const { return job_.Running(); }
    QLabel* StatusLine() const { return statusLine_; }

    // ---- State, for the Options dialog and for tests
    int ComPort() const { return comPort_; }
    int ComSpeed() const { return comSpeed_; }
    // "Fastest" chosen in the Options: the link finds the speed; ComSpeed keeps the last fixed one.
    bool FastestSpeed() const { return fastest_; }
    int BlockSizeValue() const { return blockSize_; }
    // The regions the next job takes part in, as the region selector last reported them.
    std::uint32_t RegionMask() const { return regionMask_; }
    int ButtonMode() const { return buttonMode_; }
    bool WasShown() const { return wasShown_; }
    bool Ended() const { return ended_; }
    SerialLink& Link() { return *link_; }
    RegionSelector* Selector() const { return selector_; }
    FlasherPage* Flasher() const { return flasher_; }
    DumperPage* Dumper() const { return dumper_; }
    TabControl* Tabs() const { return tabs_; }
    QTextEdit* LogView() const { return log_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    QWidget* Client() const { return client_; }

    // Qt's Escape and Enter handling of a dialog does nothing here; a close request is OnClose.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    bool OpenLoaderFile();
    // The loader file of one connection: checked and opened at Connect (false: refused, the
    // message shown), closed once its worker has been joined.
    bool OpenConnectionLoader();
    void CloseLoaderFile();
    void ApplyLayout(int tabIndex);
    void RebuildTabs();
    void ApplyLanguage(int languageCode);
    void BuildMenu();
    void OnMenuCommand(int command);
    void PlaceMenuBar();
    void SetButtonMode(int mode);
    void ClearLog();
    void ShowMessage(const QString& text);
    // A line for the log: written at once, or gathered while an accessibility bridge is active
    // (ViewPacing) and written with the lines that follow it.
    void AppendLog(const std::string& text, Colour colour);
    // Writes the gathered lines now: before anything that must come after them (a dialog, the
    // saved log, a line written at once).
    void FlushLog();
    void AfterLogWritten();
    // How the changes that come by themselves are shown now: with an accessibility bridge
    // active, fewer and joined. The link's progress steps follow it.
    ViewPacing Pacing() const;
    void ApplyStepPacing(const ViewPacing& pacing);
    void SetPagesEnabled(bool on);
    void Connect();
    void Request(ConnectionEvent event);
    void HandleConnection(ConnectionEvent event);
    void WatchWorkerEnd();
    void EndRun();
    // Before a job: the loader file's name for messages; the request of the pages' files; the
    // plan's problems shown, or its questions asked and the job handed to the link; a Yes/No
    // question (true: Yes).
    std::string LoaderName() const;
    JobRequest MakeRequest(JobKind kind, const std::string& f1, const std::string& f2,
                           const std::string& f3) const;
    void RunPlan(JobPlan plan);
    bool Ask(const QString& text, bool defaultYes);
    // During a job, what a Disconnect or a close would stop is asked first (default No); true
    // when there is no job or the user said Yes.
    bool ConfirmStop();
    // The status line: the job's progress, the wait for the phone, or the last job's summary.
    void ShowStatus(const std::string& text);
    // The job's end: its summary in the log (unless a cut transfer said it) and the status line.
    // The loader file is missing at start: the message, and the offer to choose it. True when a
    // chosen file is now in place.
    bool OfferLoaderFile(const QString& message);
    // Closes the worker's warning as its Ok would, when one shows.
    void CloseNotice();

    std::unique_ptr<SoundPlayer> sound_;
    std::unique_ptr<AlertThroughPlayer> alert_;
    // Declared before the link, so that it outlives the link's last observer call.
    std::unique_ptr<LinkBridge> bridge_;
    std::unique_ptr<SerialLink> link_;

    std::uint32_t progressTotal_ = 0;
    int progressUpper_ = 0;
    int buttonMode_ = BUTTON_DISCONNECT;
    int previousButtonMode_ = BUTTON_DISCONNECT;
    int comSpeed_ = 115200;
    bool fastest_ = false;
    int comPort_ = 1;
    int blockSize_ = 1024;
    std::uint32_t regionMask_ = 0;
    int lastTab_ = 0;
    int languageCode_ = 0;
    int loaderFile_ = -1;  // the loader file of the connection, while one runs
    bool observerSet_ = false;
    bool wasShown_ = false;
    bool ended_ = false;
    ConnectionLife life_;
    DeviceSource devices_;
    // The warning the worker waits on, while it shows.
    WarningDialog* notice_ = nullptr;
    MillisecondClock clock_ = SteadyMilliseconds;
    // The connection's job, its progress, the wait for the phone and the last summary.
    WindowJob job_;
    QTimer statusTimer_;
    ShownText statusShown_;
    // Log lines gathered while accessibility is active, and the timer that writes them.
    LogGather logGather_;
    QTimer logTimer_;
    std::uint32_t stepIntervalMs_ = ProgressPacer::kIntervalMs;
    // Runs while the life awaits the join: it looks for the worker's end.
    QTimer joinTimer_;

    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    TabControl* tabs_ = nullptr;
    QTextEdit* log_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressCounter_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* statusLine_ = nullptr;
    RegionSelector* selector_ = nullptr;
    FlasherPage* flasher_ = nullptr;
    DumperPage* dumper_ = nullptr;
};

}  // namespace quorlan::ui
