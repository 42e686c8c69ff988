// The main window's jobs: DUMP and FLASH show their job plan's problems and ask its questions
// before the link gets the job; the job's end folded into one summary; the stop question; and
// the serial-mode notice the worker waits on.
#include "Dialogs.h"
#include "MainWindow.h"
#include "app/TextIds.h"
#include "link/JobCheck.h"

namespace quorlan::winui {

void MainWindow::OnShowWarning(int stringId) {
    // The worker waits until the warning is closed; the window stays usable meanwhile.
    WarningDialog dialog(stringId);
    notice_ = &dialog;
    dialog.RunModeless(hwnd_);
    notice_ = nullptr;
}

void MainWindow::CloseNotice() {
    if (notice_ != nullptr) {
        notice_->Close();  // as its Ok: a ticked Hide box is kept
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
    // A second request while the question shows (a close posted meanwhile) waits for its answer.
    if (asking_) {
        return false;
    }
    // One stray key or click must not throw a running job away: asked, No by default. The
    // transfer goes on while the question shows.
    asking_ = true;
    const bool yes = Ask(hwnd_, job_.StopQuestion(), false);
    asking_ = false;
    if (!yes) {
        return false;
    }
    job_.StopConfirmed();
    return true;
}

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
        ShowMessage(hwnd_, LoadText(TEXT_NOT_READY));
        return;
    }
    RunPlan(PlanJob(MakeRequest(JobKind::Dump, f1, f2, f3)));
}

void MainWindow::RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3) {
    if (!link_->LoaderReady()) {
        ShowMessage(hwnd_, LoadText(TEXT_NOT_READY));
        return;
    }
    JobRequest request = MakeRequest(JobKind::Flash, f1, f2, f3);
    request.verify = flasher_.Verify();
    request.backup = flasher_.BackUpFirst();
    request.backupFolder = flasher_.BackupFolder();
    RunPlan(PlanJob(request));
}

void MainWindow::RunPlan(JobPlan plan) {
    if (plan.Refused()) {
        std::string text = LoadText(TEXT_JOB_REFUSED, TEXT_CAPACITY_LONG) + "\n";
        for (const JobProblem& p : plan.problems) {
            text += "\n" + DescribeProblem(p);
        }
        ShowMessage(hwnd_, text);
        return;
    }
    for (JobQuestion& q : plan.questions) {
        q.answer = Ask(hwnd_, q.question, q.defaultButton);
        if (plan.Declined()) {
            return;  // a No to overwriting: nothing starts, nothing more is asked
        }
    }
    // A job started while the serial-mode notice shows has answered it: the worker goes on.
    CloseNotice();
    if (!link_->Submit(job_.Start(plan))) {
        job_.NotTaken();
        ShowMessage(hwnd_, LoadText(TEXT_NOT_READY));
        return;
    }
    // Away from Disconnect: one stray Space must not land on it while the job runs.
    if (IsWindowVisible(log_)) {
        SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(log_), TRUE);
    }
    RefreshStatus();
}

}  // namespace quorlan::winui
