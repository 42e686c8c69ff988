// The main window's jobs: DUMP and FLASH show their job plan's problems and ask its questions
// before the link gets the job; and the serial-mode notice the worker waits on.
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
    steps_.push_back(step);
}

void MainWindow::OnJobResult(int /*errorCode*/) {
    steps_.clear();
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
    steps_.clear();
    if (!link_->Submit(plan.LinkJob())) {
        ShowMessage(hwnd_, LoadText(TEXT_NOT_READY));
    }
}

}  // namespace quorlan::winui
