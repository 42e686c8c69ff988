// The main window's connection: Connect and Disconnect, the close request, the device the connect
// opens (bound to the one USB adapter on a first start), and the join of the worker once it has
// ended (ConnectionLife decides; this file acts).
#include <fcntl.h>
#include <unistd.h>

#include "Controls.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "WarningDialog.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "app/Version.h"
#include "devices/OpenProblem.h"
#include "devices/PortBinding.h"
#include "jobs/JobPlan.h"

namespace quorlan::ui {

void MainWindow::OnConnectButton() {
    if (buttonMode_ == BUTTON_DISCONNECT && !ConfirmStop()) {
        return;
    }
    Request(buttonMode_ == BUTTON_DISCONNECT ? ConnectionEvent::DisconnectPressed
                                             : ConnectionEvent::ConnectPressed);
}

void MainWindow::OnClose() {
    if (!ConfirmStop()) {
        return;
    }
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
    CloseLoaderFile();
    HandleConnection(ConnectionEvent::WorkerJoined);
}

bool MainWindow::OpenConnectionLoader() {
    // A damaged loader file is found before the phone is booted, with its name and what is wrong,
    // rather than as an error number after the boot ROM took the first part of it.
    const std::string path = LoaderName();
    const std::vector<JobProblem> problems = PlanConnection(path);
    if (problems.empty()) {
        loaderFile_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (loaderFile_ >= 0) {
        return true;
    }
    QString text;
    for (const JobProblem& p : problems) {
        text += QStringLiteral("\n") + QString::fromStdString(DescribeProblem(p));
    }
    if (text.isEmpty()) {  // gone between the check and the open
        JobProblem gone;
        gone.kind = JobProblemKind::LoaderMissing;
        gone.path = path;
        text = QStringLiteral("\n") + QString::fromStdString(DescribeProblem(gone));
    }
    ShowMessage(Text(TEXT_JOB_REFUSED, TEXT_CAPACITY_LONG) + QStringLiteral("\n") + text);
    return false;
}

void MainWindow::Connect() {
    ClearLog();
    const std::string port = PortName(comPort_);
    // With "Fastest", the first speed the link asks for.
    const int speed = fastest_ ? static_cast<int>(LINK_SPEEDS.back()) : comSpeed_;
    const std::string line = FormatConnectLine(LoadText(TEXT_USING, TEXT_CAPACITY), port, speed,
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
    // Another program reading the same port would take the phone's bytes: say whose it is now,
    // not later as a phone that does not answer.
    if (const std::vector<PortHolder> holders = CompetingHolders(settings.device);
        !holders.empty()) {
        OnLog(DescribeHeldPort(settings.device, holders).c_str(), COLOUR_RED);
    }
    if (!OpenConnectionLoader()) {
        HandleConnection(ConnectionEvent::ConnectFailed);
        return;
    }
    settings.speed = static_cast<std::uint32_t>(speed);
    settings.autoSpeed = fastest_;
    settings.blockSize = static_cast<std::uint32_t>(blockSize_);
    settings.loaderFile = loaderFile_;
    settings.queueSize = PORT_QUEUE_SIZE;
    if (const LinkError opened = link_->Open(settings); opened != ERR_NONE) {
        // Why it did not open, and what to do about it, below the red line.
        if (opened == ERR_OPEN_PORT && link_->OpenErrno() != 0) {
            OnLog(DescribeOpenFailure(settings.device, link_->OpenErrno()).c_str(), COLOUR_BLACK);
        }
        CloseLoaderFile();
        HandleConnection(ConnectionEvent::ConnectFailed);
        return;
    }
    WarningDialog warning(TEXT_WARNING_CONNECT, this);
    warning.Run();
    if (link_->StartWorker() != ERR_NONE) {
        // No worker to close the port: close it here, so the window does not stay connected.
        link_->Close();
        CloseLoaderFile();
        HandleConnection(ConnectionEvent::ConnectFailed);
        return;
    }
    SetButtonMode(BUTTON_DISCONNECT);
    // Until the phone's boot ROM answers, the status line says how long and what to do.
    job_.ConnectionStarted(port, settings.device);
    RefreshStatus();
}

void MainWindow::EndRun() {
    link_->JoinWorker();
    SaveSettings();
    ended_ = true;
    done(0);
}

}  // namespace quorlan::ui
