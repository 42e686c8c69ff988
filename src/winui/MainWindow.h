#pragma once
// The main window (template 145): the connect button, the Flasher and Dumper pages with the region
// selector in a tab control, the progress panel and the coloured, time-stamped log. It owns the
// one SerialLink of the run and runs as a modal dialog.
//
// Threads: the link reports to a WindowBridge, which carries each call over to this window's
// thread (SendMessage) and hands it to the window's LinkObserver calls, so these run on the
// window's thread only. The window never waits for the worker: it asks for a stop and returns,
// and joins the worker thread only once the thread has ended (looked for by a timer after
// OnWorkerEnded), before a new connection starts and before the window ends. What a connect,
// disconnect or close request does meanwhile is decided by the connection's life
// (ConnectionLife).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionLife.h"
#include "Pages.h"
#include "Sound.h"
#include "UiLogic.h"
#include "Win32Ui.h"
#include "WindowJob.h"
#include "devices/SerialDevices.h"
#include "jobs/JobPlan.h"
#include "link/JobTypes.h"
#include "link/LinkObserver.h"
#include "link/SerialLink.h"
#include "system/Files.h"

namespace quorlan::winui {

class WarningDialog;
class WindowBridge;

class MainWindow final : public Dialog, public LinkObserver {
public:
    MainWindow();
    ~MainWindow() override;

    // The modal run; returns when the window has ended.
    int Run();

    // ---- LinkObserver (window thread: the link's calls arrive through the WindowBridge)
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

    // ---- Operations of the pages and the region selector. A dump or flash is planned before it
    // is handed to the link: the problems that forbid it are listed in one message and nothing
    // starts; the plan's questions are asked first, as Yes/No boxes.
    void RequestDump(const std::string& f1, const std::string& f2, const std::string& f3);
    void RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3);
    void SetRegionMask(std::uint32_t mask);

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The start sequence; false when the window has ended during it (no loader file).
    bool Start();
    void LoadSettings();
    void SaveSettings();
    bool OpenLoaderFile();
    bool OpenConnectionLoader();
    void CloseLoaderFile();
    void ApplyLayout(int tabIndex);
    void RebuildTabs();
    int CurrentTab() const;
    void SelectTab(int index);
    // Ctrl+Tab and Ctrl+Page Down (Ctrl+Shift+Tab, Ctrl+Page Up): the next (previous) tab.
    static LRESULT CALLBACK TabKeys(int code, WPARAM wParam, LPARAM lParam);
    void StepTab(int step);
    void ApplyLanguage(int languageCode);
    void BuildMenu();
    void SetButtonMode(int mode);
    void ShowProgressPanel(bool shown);
    void AppendLog(const std::string& text, Colour colour);
    void SetPagesEnabled(bool on);
    void OnCommand(int id, int code);
    void OnOptions();
    void OnAbout();
    void OnSaveLog();
    void OnLanguage(int languageCode);
    void OnConnectButton();
    void OnClose();
    void Request(ui::ConnectionEvent event);
    void HandleConnection(ui::ConnectionEvent event);
    void WatchWorkerEnd();
    void Connect();
    void EndRun();
    void CloseNotice();
    std::string LoaderName() const;
    JobRequest MakeRequest(JobKind kind, const std::string& f1, const std::string& f2,
                           const std::string& f3) const;
    void RunPlan(JobPlan plan);
    // During a job, what a Disconnect or a close would stop is asked first (default No); true
    // when there is no job or the user said Yes.
    bool ConfirmStop();
    // The job's end: its summary in the log (unless a cut transfer said it) and the status line.
    // The status line: the job's progress, the wait for the phone, or the last job's summary. A
    // timer shows it anew a few times a second while it changes by itself; a progress step only
    // feeds the model, so a fast line costs no more redraws than a slow one.
    void RefreshStatus();
    void ShowStatus(const std::string& text);
    // The client area of the template (the status line of our own lies below it), in pixels.
    SIZE TemplateClient() const;
    void PlaceStatusLine();

    WindowAlert alert_;
    std::unique_ptr<WindowBridge> bridge_;
    std::unique_ptr<SerialLink> link_;
    RegionSelector selector_;
    FilePage flasher_;
    FilePage dumper_;

    std::uint32_t progressTotal_ = 0;
    int progressUpper_ = 0;
    int buttonMode_ = ui::BUTTON_DISCONNECT;
    int previousButtonMode_ = ui::BUTTON_DISCONNECT;
    int comSpeed_ = 115200;
    bool fastest_ = false;  // "Fastest": the link finds the speed; comSpeed_ is the last fixed one
    int comPort_ = 1;
    int blockSize_ = 1024;
    std::uint32_t regionMask_ = 0;
    int lastTab_ = 0;
    int languageCode_ = 0;
    bool observerSet_ = false;
    bool ended_ = false;
    File loaderFile_;  // the loader file of the connection, while one runs
    ui::ConnectionLife life_;
    DeviceSource devices_;
    WarningDialog* notice_ = nullptr;
    // The connection's job, its progress, the wait for the phone and the last summary.
    ui::WindowJob job_;
    bool asking_ = false;     // the stop question shows
    std::string statusText_;  // what the status line shows
    bool statusShown_ = false;
    bool statusTimer_ = false;
    HMENU menu_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HWND tabs_ = nullptr;
    HWND log_ = nullptr;
    HWND selectorWindow_ = nullptr;
    HWND flasherWindow_ = nullptr;
    HWND dumperWindow_ = nullptr;
    int dpi_ = 96;
};

}  // namespace quorlan::winui
