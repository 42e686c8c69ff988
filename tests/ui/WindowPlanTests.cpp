// The shared table of job requests through the real window against the phone simulator: the
// window shows exactly the problems and asks exactly the questions the job plan gives for the
// same request, and with every question answered Yes the job ends as the plan's steps go.
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "FilePage.h"
#include "MainWindow.h"
#include "PhoneFixture.h"
#include "PlanCases.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "app/Texts.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

namespace fs = std::filesystem;

// Copies the bytes one for one into a string, so flash contents read from the simulator and file
// contents read from disk can be compared with == and used as plan input text.
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

class WindowPlanTests : public QObject {
    Q_OBJECT
private slots:
    void showsThePlanAndEndsAsItGoes_data();
    void showsThePlanAndEndsAsItGoes();
};

// Each row carries only the case's name; the case itself is looked up again inside the test, where
// the plan cases are built from the phone's own system bytes.
void WindowPlanTests::showsThePlanAndEndsAsItGoes_data() {
    QTest::addColumn<QString>("name");
    for (const test::PlanCase& c : test::PlanCases()) {
        QTest::newRow(c.name) << QString::fromLatin1(c.name);
    }
}

void WindowPlanTests::showsThePlanAndEndsAsItGoes() {
    QFETCH(QString, name);
    Phone p({}, 19);
    p.Set("Settings", "BlockSize", "8192");
    p.Set("Settings", "ComSpeed", "460800");
    // The first 3072 bytes of region 0 as the simulator holds them; the cases built from this text
    // see what the phone will really report, so plan and window agree.
    const std::string phoneSystem = Text(p.sim->ReadFlash(RegionTable[0].address, 3072));
    test::PlanCase c{};
    // Finds the row's case by name; if none matches, c keeps its empty name and the QVERIFY below
    // fails the row.
    for (const test::PlanCase& each : test::PlanCases(phoneSystem)) {
        if (name == QLatin1String(each.name)) {
            c = each;
        }
    }
    QVERIFY(c.name != nullptr);
    const fs::path dir = p.dir.Path().toStdString();
    // The case's files must exist in the work folder before the request and its plan are made,
    // since both are derived from that folder.
    c.setup(dir);
    const JobRequest request = test::RequestOf(c, dir);
    const JobPlan plan = PlanJob(request);
    // A snapshot of region 2 taken before any job runs; a backup written during the job must match
    // its leading bytes.
    const std::vector<std::uint8_t> dataBefore =
        p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize);

    const bool flash = c.kind == JobKind::Flash;
    p.Set("Settings", "State", std::to_string(c.mask));
    // Only non-empty file slots reach the settings, under Flasher or Dumper by job kind, as
    // FileName1 to FileName3.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!request.files[i].empty()) {
            p.Set(flash ? "Flasher" : "Dumper", "FileName" + std::to_string(i + 1),
                  request.files[i]);
        }
    }
    p.Set("Quorlan", "VerifyAfterFlash", request.verify ? "1" : "0");
    if (request.backup) {
        p.Set("Quorlan", "BackupFirst", "1");
        p.Set("Quorlan", "BackupFolder", request.backupFolder);
    }
    MainWindow& w = p.Open();
    ConnectAndBoot(p);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Drops answers queued while connecting, so the queue below holds exactly the dialogs this job
    // should raise.
    p.answers.Clear();
    QStringList shown;
    // Records each dialog's text, then answers Yes to a question box and accepts anything else,
    // such as the refusal message.
    const auto keep = [&shown](QWidget* d) {
        auto* box = static_cast<QMessageBox*>(d);
        shown << box->text();
        if (box->objectName() == QStringLiteral("QuestionBox")) {
            box->button(QMessageBox::Yes)->click();
        } else {
            box->accept();
        }
    };
    // A refused plan shows a single message listing its problems; otherwise one box per question.
    // Two questions queue two answers, and the wait below expects exactly two texts.
    const std::size_t boxes = plan.Refused() ? 1 : plan.questions.size();
    for (std::size_t i = 0; i < boxes; ++i) {
        p.answers.Then(keep);
    }
    w.Tabs()->SetCurrentIndex(flash ? 0 : 1);
    StartButton(flash ? static_cast<FilePage*>(w.Flasher()) : w.Dumper())->click();
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<std::size_t>(shown.size()), boxes, kBootMs);

    if (plan.Refused()) {
        // Every problem's description must appear somewhere in that one message.
        for (const JobProblem& problem : plan.problems) {
            QVERIFY2(shown[0].contains(QString::fromStdString(DescribeProblem(problem))),
                     qPrintable(shown[0]));
        }
        QCOMPARE(p.answers.Unexpected(), QStringList{});
        return;
    }
    for (std::size_t i = 0; i < plan.questions.size(); ++i) {
        QCOMPARE(shown[static_cast<qsizetype>(i)],
                 QString::fromStdString(plan.questions[i].question));
    }
    const QString finished =
        flash ? QStringLiteral("Flash finished!") : QStringLiteral("Receive finished!");
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains(finished), kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        StartButton(flash ? static_cast<FilePage*>(w.Flasher()) : w.Dumper())->isEnabled(), kJobMs);
    // Answering every question Yes on a copy makes Steps() yield the steps the window should have
    // carried out.
    JobPlan answered = plan;
    for (JobQuestion& q : answered.questions) {
        q.answer = true;
    }
    for (const PlanStep& s : answered.Steps()) {
        const Region& region = RegionTable[static_cast<std::size_t>(s.region)];
        switch (s.kind) {
            case StepKind::Dump:
                QVERIFY(test::ReadText(s.file) ==
                        Text(p.sim->ReadFlash(region.address, region.dumpSize)));
                break;
            case StepKind::Flash: {
                const std::string file = test::ReadText(s.file);
                // Only the flashed file's length is compared from the region's start, since the
                // file may be shorter than the region.
                QVERIFY(Text(p.sim->ReadFlash(region.address,
                                              static_cast<std::uint32_t>(file.size()))) == file);
                break;
            }
            case StepKind::Backup: {
                std::vector<fs::path> saved;
                // The backup is found as the only .bin file in the folder and must be a non-empty
                // prefix of region 2 as it was before the job.
                for (const auto& e : fs::directory_iterator(request.backupFolder)) {
                    if (e.path().extension() == ".bin") {
                        saved.push_back(e.path());
                    }
                }
                QCOMPARE(saved.size(), std::size_t{1});
                const std::string backup = test::ReadText(saved[0].string());
                QVERIFY(!backup.empty());
                QVERIFY(backup == Text(dataBefore).substr(0, backup.size()));
                break;
            }
        }
    }
    QCOMPARE(p.answers.Unexpected(), QStringList{});
}

QTEST_MAIN(WindowPlanTests)
#include "WindowPlanTests.moc"
