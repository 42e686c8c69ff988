// The main window's connection: Connect and Disconnect, the close request, and the join of the
// worker once it has ended (ConnectionLife decides; this file acts).
#include "Dialogs.h"
#include "LogView.h"
#include "MainWindow.h"
#include "ResourceIds.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Version.h"
#include "devices/OpenProblem.h"
#include "link/JobCheck.h"

namespace quorlan::winui {

namespace {
constexpr UINT_PTR kJoinTimer = 1;
constexpr UINT kJoinTimerMs = 5;
}  // namespace

void MainWindow::OnConnectButton() {
    if (buttonMode_ != ui::BUTTON_DISCONNECT) {
        Request(ui::ConnectionEvent::ConnectPressed);
        return;
    }
    if (!ConfirmStop()) {
        return;
    }
    // The connection may have ended while the stop question showed: then a Yes has nothing left
    // to stop, and must not start a new connection from the button that now says so.
    if (buttonMode_ == ui::BUTTON_DISCONNECT) {
        Request(ui::ConnectionEvent::DisconnectPressed);
    }
}

void MainWindow::OnClose() {
    if (!ConfirmStop()) {
        return;
    }
    Request(ui::ConnectionEvent::CloseRequested);
}

void MainWindow::Request(ui::ConnectionEvent event) {
    HandleConnection(event);
    // A worker that has ended already is joined now rather than at the timer's next tick, so
    // that a request waiting for the join acts at once.
    WatchWorkerEnd();
}

void MainWindow::HandleConnection(ui::ConnectionEvent event) {
    const ui::ConnectionAction action = life_.Handle(event);
    // Set before the action: starting a connection shows a modal warning, during which no join
    // is to be looked for.
    if (!life_.AwaitingJoin()) {
        KillTimer(hwnd_, kJoinTimer);
    } else {
        SetTimer(hwnd_, kJoinTimer, kJoinTimerMs, nullptr);
    }
    switch (action) {
        case ui::ConnectionAction::None:
            break;
        case ui::ConnectionAction::StartConnection:
            Connect();
            break;
        case ui::ConnectionAction::RequestStop:
            CloseNotice();  // the worker may be waiting on it
            link_->RequestStop();
            break;
        case ui::ConnectionAction::CloseWindow:
            EndRun();
            break;
    }
}

void MainWindow::WatchWorkerEnd() {
    if (!life_.AwaitingJoin() || link_->WorkerRunning()) {
        return;
    }
    link_->JoinWorker();
    CloseLoaderFile();
    HandleConnection(ui::ConnectionEvent::WorkerJoined);
}

bool MainWindow::OpenConnectionLoader() {
    // A damaged loader file is found before the phone is booted, with its name and what is wrong,
    // rather than as an error number after the boot ROM took the first part of it.
    const std::string path = LoaderName();
    std::vector<JobProblem> problems = PlanConnection(path);
    if (problems.empty() && loaderFile_.OpenRead(path) == 0) {
        return true;
    }
    if (problems.empty()) {  // gone between the check and the open
        JobProblem gone;
        gone.kind = JobProblemKind::LoaderMissing;
        gone.path = path;
        problems.push_back(gone);
    }
    std::string text = LoadText(TEXT_JOB_REFUSED, TEXT_CAPACITY_LONG) + "\n";
    for (const JobProblem& p : problems) {
        text += "\n" + DescribeProblem(p);
    }
    ShowMessage(hwnd_, text);
    return false;
}

void MainWindow::Connect() {
    ClearLogView(log_);
    const std::string port = ui::PortName(comPort_);
    // With "Fastest", the first speed the link asks for.
    const int speed = fastest_ ? static_cast<int>(LINK_SPEEDS.back()) : comSpeed_;
    const std::string line = ui::FormatConnectLine(LoadText(TEXT_USING, TEXT_CAPACITY), port, speed,
                                                   blockSize_, VersionText());
    OnLog(line.c_str(), COLOUR_BLACK);
    LinkSettings settings;
    settings.device = PortDevicePath(SettingsFileName(), port);
    if (!OpenConnectionLoader()) {
        HandleConnection(ui::ConnectionEvent::ConnectFailed);
        return;
    }
    settings.speed = static_cast<std::uint32_t>(speed);
    settings.autoSpeed = fastest_;
    settings.blockSize = static_cast<std::uint32_t>(blockSize_);
    settings.loaderFile = loaderFile_.Descriptor();
    settings.queueSize = ui::PORT_QUEUE_SIZE;
    if (const LinkError opened = link_->Open(settings); opened != ERR_NONE) {
        // Why it did not open, and what to do about it, below the red line.
        if (opened == ERR_OPEN_PORT && link_->OpenErrno() != 0) {
            OnLog(DescribeOpenFailure(settings.device, link_->OpenErrno()).c_str(), COLOUR_BLACK);
        }
        CloseLoaderFile();
        HandleConnection(ui::ConnectionEvent::ConnectFailed);
        return;
    }
    WarningDialog warning(TEXT_WARNING_CONNECT);
    warning.Run(hwnd_);
    if (link_->StartWorker() != ERR_NONE) {
        // No worker to close the port: close it here, so the window does not stay connected.
        link_->Close();
        CloseLoaderFile();
        HandleConnection(ui::ConnectionEvent::ConnectFailed);
        return;
    }
    SetButtonMode(ui::BUTTON_DISCONNECT);
    // Until the phone's boot ROM answers, the status line says how long and what to do.
    job_.ConnectionStarted(port, settings.device);
    RefreshStatus();
}

void MainWindow::EndRun() {
    link_->JoinWorker();
    SaveSettings();
    ended_ = true;
    EndDialog(hwnd_, 0);
}

}  // namespace quorlan::winui
