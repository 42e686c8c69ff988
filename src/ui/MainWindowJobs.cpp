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
#include "jobs/JobReport.h"

namespace quorlan::ui {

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

void MainWindow::OnStepResult(const StepReport& step) {
    steps_.push_back(step);
}

void MainWindow::OnJobResult(int errorCode) {
    if (jobRunning_) {
        EndJob(errorCode);
    }
    steps_.clear();
}

void MainWindow::EndJob(int errorCode) {
    jobRunning_ = false;
    FoldOptions fold;
    fold.seconds = progress_.ElapsedMs() / 1000;
    fold.style = SummaryStyle::Window;
    const bool shown = progress_.SummaryShown();
    progress_.Finish();
    const JobEnd end = FoldJob(job_, steps_, errorCode, stopAsked_, fold);
    // One line a person cannot miss, after the job's own lines (a cut transfer has said it).
    if (!shown) {
        summary_ = end.summary;
        AppendLog(summary_, COLOUR_BLACK);
    }
    stopAsked_ = false;
    RefreshStatus();
}

void MainWindow::OnRegionStart(int region, bool flash) {
    progress_.RegionStart(region, flash);
    RefreshStatus();
}

void MainWindow::OnBootRomAnswered() {
    wait_.Stop();
    RefreshStatus();
}

void MainWindow::OnLineLost() {
    lineLost_ = true;
}

bool MainWindow::ConfirmStop() {
    // Once the link is ready again the job's transfers are over (its result is on its way).
    if (!jobRunning_ || link_->LoaderReady()) {
        return true;
    }
    // One stray key or click must not throw a running job away: asked, No by default.
    if (!Ask(QString::fromStdString(progress_.StopQuestion()), false)) {
        return false;
    }
    stopAsked_ = true;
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
    steps_.clear();
    job_ = plan.LinkJob();
    summary_.clear();
    stopAsked_ = false;
    progress_.Start(plan.Steps());
    jobRunning_ = true;
    if (!link_->Submit(job_)) {
        jobRunning_ = false;
        progress_.Finish();
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    // Away from Disconnect: one stray Space must not land on it while the job runs.
    log_->setFocus(Qt::OtherFocusReason);
    RefreshStatus();
}

bool MainWindow::Ask(const QString& text, bool defaultYes) {
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace quorlan::ui
