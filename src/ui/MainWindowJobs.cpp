// The main window's jobs: DUMP and FLASH show their job plan's problems and ask its questions
// before the link gets the job; and the serial-mode notice the worker waits on.
#include <QMessageBox>
#include <QTextEdit>

#include "Controls.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "WarningDialog.h"
#include "app/Texts.h"
#include "jobs/JobPlan.h"

namespace quorlan::ui {

void MainWindow::OnShowWarning(int stringId) {
    // The worker waits until the warning is closed; the window stays usable meanwhile. The log
    // shows what came before it.
    FlushLog();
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

void MainWindow::OnStepResult(const StepReport& step) {
    job_.StepResult(step);
}

void MainWindow::OnJobResult(int errorCode) {
    if (const std::string summary = job_.JobResult(errorCode); !summary.empty()) {
        AppendLog(summary, COLOUR_BLACK);
    }
    RefreshStatus();
}

void MainWindow::OnRegionStart(int region, bool flash) {
    job_.RegionStart(region, flash);
    RefreshStatus();
}

void MainWindow::OnBootRomAnswered() {
    job_.BootRomAnswered();
    RefreshStatus();
}

void MainWindow::OnLineLost() {
    job_.LineLost();
}

void MainWindow::OnLineSpeed(std::uint32_t bitsPerSecond) {
    job_.LineSpeed(bitsPerSecond);
    // A step down in a transfer shows at once, not at the next step the pacer lets through.
    if (job_.Running()) {
        RefreshStatus();
    }
}

bool MainWindow::ConfirmStop() {
    // Once the link is ready again the job's transfers are over (its result is on its way).
    if (!job_.StopNeedsQuestion(link_->LoaderReady())) {
        return true;
    }
    // One stray key or click must not throw a running job away: asked, No by default.
    if (!Ask(QString::fromStdString(job_.StopQuestion()), false)) {
        return false;
    }
    job_.StopConfirmed();
    return true;
}

// ---- Requests of the pages

JobRequest MainWindow::MakeRequest(JobKind kind, const std::string& f1, const std::string& f2,
                                   const std::string& f3) const {
    JobRequest request;
    request.kind = kind;
    // All three names go with the job, whatever the mask; the link uses the selected ones.
    request.regionMask = regionMask_;
    request.files = {f1, f2, f3};
    request.blockSize = link_->BlockSize();
    return request;
}

void MainWindow::RequestDump(const std::string& f1, const std::string& f2, const std::string& f3) {
    // Without a loader nothing can start: that is said first, files or not.
    if (!link_->LoaderReady()) {
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    RunPlan(PlanJob(MakeRequest(JobKind::Dump, f1, f2, f3)));
}

void MainWindow::RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3) {
    if (!link_->LoaderReady()) {
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    JobRequest request = MakeRequest(JobKind::Flash, f1, f2, f3);
    request.verify = flasher_->Verify();
    request.backup = flasher_->BackUpFirst();
    request.backupFolder = flasher_->BackupFolder();
    RunPlan(PlanJob(request));
}

void MainWindow::RunPlan(JobPlan plan) {
    if (plan.Refused()) {
        QString text;
        for (const JobProblem& p : plan.problems) {
            text += QStringLiteral("\n") + QString::fromStdString(DescribeProblem(p));
        }
        ShowMessage(Text(TEXT_JOB_REFUSED, TEXT_CAPACITY_LONG) + QStringLiteral("\n") + text);
        return;
    }
    for (JobQuestion& q : plan.questions) {
        q.answer = Ask(QString::fromStdString(q.question), q.defaultButton);
        if (plan.Declined()) {
            return;  // a No to overwriting: nothing starts, nothing more is asked
        }
    }
    // A job started while the serial-mode notice shows has answered it: the worker goes on.
    CloseNotice();
    if (!link_->Submit(job_.Start(plan))) {
        job_.NotTaken();
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    // Away from Disconnect: one stray Space must not land on it while the job runs.
    log_->setFocus(Qt::OtherFocusReason);
    RefreshStatus();
}

bool MainWindow::Ask(const QString& text, bool defaultYes) {
    FlushLog();
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace quorlan::ui
