// What a technician sees of the window: the status line's progress through a three-region dump
// and after a resume (Enter at its question continues), the wait for the phone on a fake clock,
// a second dump to a file that exists, a stray key during a job, the summary of each ending, Qt's
// own dialogs in Russian, a port another program holds, a backup bounded by the flash's sectors,
// the focus mark of the flat buttons, dialogs sized to their texts, the saved log, and the offer
// to choose the loader file on a first start.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <csignal>
#include <filesystem>
#include <random>

#include "AboutDialog.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "PhoneFixture.h"
#include "ProcessRunner.h"
#include "Pty.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "WarningDialog.h"
#include "WindowFixture.h"
#include "link/LinkTypes.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

QProgressBar* Bar(MainWindow& w) {
    return w.Client()->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
}

// Large blocks at the fastest speed: quick jobs.
struct FastPhone : Phone {
    explicit FastPhone(const sim::SimFaults& faults = {}) : Phone(faults, 23) {
        Set("Settings", "BlockSize", "8192");
        Set("Settings", "ComSpeed", "460800");
    }
    int Reads() const {
        int n = 0;
        for (const sim::Event& e : sim->Events()) {
            n += e.kind == sim::EventKind::Frame && e.opcode == sim::OP_READ ? 1 : 0;
        }
        return n;
    }
};

void WaitJobEnd(MainWindow& w) {
    QTRY_VERIFY_WITH_TIMEOUT(!w.JobRunning(), kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Dumper())->isEnabled() || !w.Link().WorkerRunning(),
                             kJobMs);
}

// The status line's texts while a job runs, as each progress step shows.
struct StatusRecorder {
    QStringList texts;
    QMetaObject::Connection connection;
    explicit StatusRecorder(MainWindow& w) {
        connection = QObject::connect(Bar(w), &QProgressBar::valueChanged, Bar(w), [&w, this] {
            const QString t = w.StatusLine()->text();
            if (texts.isEmpty() || texts.back() != t) {
                texts << t;
            }
        });
    }
    ~StatusRecorder() { QObject::disconnect(connection); }
};

// "Save log..." in the menu bar as it is now (a language switch builds the menus anew).
QAction* SaveLogAction(MainWindow& w) {
    for (QAction* top : w.MenuBar()->actions()) {
        if (top->menu() == nullptr) {
            continue;
        }
        for (QAction* a : top->menu()->actions()) {
            if (a->objectName() == QStringLiteral("MenuSaveLog")) {
                return a;
            }
        }
    }
    return nullptr;
}

// The line after `line` in the log, or "".
QString After(const QStringList& log, const QString& line) {
    const int at = static_cast<int>(log.lastIndexOf(line));
    return at >= 0 && at + 1 < log.size() ? log[at + 1] : QString();
}

}  // namespace

class WindowViewTests : public QObject {
    Q_OBJECT
private slots:
    void progressOfAThreeRegionDumpAndAResume();
    void statusLineNamesTheSpeedAfterAStepDown();
    void waitingForThePhoneOnAFakeClock();
    void secondDumpToAnExistingFileAsksFirst();
    void strayKeysDuringAJobDoNotStopIt();
    void summaryOfEachEnding_data();
    void summaryOfEachEnding();
    void qtDialogsSpeakRussian();
    void portHeldByAnotherProgramIsNamed();
    void backupOfWhatTheFlashOverwritesRestoresTheRegion();
    void flatButtonsShowTheFocus();
    void dialogsFitTheirTexts();
    void logCanBeSaved();
    void firstStartOffersToChooseTheLoaderFile();
};

// Through a three-region dump the status line names each region, n of 3, its percent, the fixed
// speed the line runs at and the whole job's percent; after a cut, Enter at the resume question
// continues, and the line starts where the kept bytes end.
void WindowViewTests::progressOfAThreeRegionDumpAndAResume() {
    FastPhone p;
    const QStringList files = {p.dir.File("s.bin"), p.dir.File("i.bin"), p.dir.File("d.bin")};
    p.Set("Settings", "State", "7");
    for (int i = 0; i < 3; ++i) {
        p.SetPath("Dumper", "FileName" + std::to_string(i + 1), files[i]);
    }
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    w.Tabs()->SetCurrentIndex(1);
    {
        StatusRecorder status(w);
        StartButton(w.Dumper())->click();
        WaitJobEnd(w);
        const QRegularExpression line(QStringLiteral(
            "^(System|Image|Data), (\\d) of 3 — (\\d+)%(?: — .*/s — \\d+:\\d\\d left)? — 460800 "
            "bit/s — job (\\d+)%$"));
        const double sizes[3] = {8, 5, 3};
        const double before[3] = {0, 8, 13};
        int seen[3] = {0, 0, 0};
        for (const QString& t : status.texts) {
            const QRegularExpressionMatch m = line.match(t);
            QVERIFY2(m.hasMatch(), qPrintable(t));
            const int n = m.captured(2).toInt();
            QCOMPARE(m.captured(1), QStringList({"System", "Image", "Data"})[n - 1]);
            // The job's percent follows the region's: the bytes before it and its share.
            const double job = (before[n - 1] + sizes[n - 1] * m.captured(3).toInt() / 100.0) / 16;
            QVERIFY2(std::abs(job * 100 - m.captured(4).toInt()) <= 1.5, qPrintable(t));
            ++seen[n - 1];
        }
        QVERIFY(seen[0] > 0 && seen[1] > 0 && seen[2] > 0);
        QVERIFY2(status.texts.back().startsWith("Data, 3 of 3 — 100% — ") &&
                     status.texts.back().endsWith(" — job 100%"),
                 qPrintable(status.texts.back()));
    }
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Done: 3 regions, 16 MiB in \\d+:\\d\\d, SHA-256 beside each "
                                "file$"))
                 .match(w.StatusLine()->text())
                 .hasMatch(),
             qPrintable(w.StatusLine()->text()));

    // A dump of the Image region cut at a third, by Disconnect and Yes (Data always starts
    // over).
    p.Set("Settings", "State", "2");
    const QString cut = p.dir.File("cut.bin");
    STEP(Disconnect(p));
    p.window.reset();
    p.SetPath("Dumper", "FileName2", cut);
    MainWindow& again = p.Open();
    STEP(ConnectAndBoot(p));
    bool pressed = false;
    Answer(p, true, nullptr);
    QObject::connect(Bar(again), &QProgressBar::valueChanged, &again, [&](int value) {
        if (!pressed && value > Bar(again)->maximum() / 3) {
            pressed = true;
            ConnectButton(again)->click();
        }
    });
    again.Tabs()->SetCurrentIndex(1);
    StartButton(again.Dumper())->click();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(!again.Link().WorkerRunning(), kBootMs);
    QObject::disconnect(Bar(again), nullptr, &again, nullptr);
    const qint64 kept = QFileInfo(cut + ".part").size() / 8192 * 8192;
    QVERIFY(kept > 0);

    STEP(ConnectAndBoot(p));
    p.answers.Clear();
    p.answers.ThenKey(Qt::Key_Return);  // the resume question: Enter
    StatusRecorder status(again);
    StartButton(again.Dumper())->click();
    WaitJobEnd(again);
    QCOMPARE(p.answers.Seen(), QStringList{"QuestionBox"});
    QVERIFY2(p.Log().contains(
                 QStringLiteral("Image BIN (5 Mb): resumed at %1 of 5242880 bytes").arg(kept)),
             qPrintable(p.Log().join('\n')));
    QVERIFY(!status.texts.isEmpty());
    const QRegularExpressionMatch first =
        QRegularExpression(QStringLiteral("^Image, 1 of 1 — (\\d+)%")).match(status.texts.front());
    QVERIFY2(first.hasMatch(), qPrintable(status.texts.front()));
    QVERIFY2(first.captured(1).toInt() >= kept * 100 / 5242880, qPrintable(status.texts.front()));
    QVERIFY(ReadFile(cut) ==
            Bytes(p.sim->ReadFlash(RegionTable[1].address, RegionTable[1].dumpSize)));
    STEP(Disconnect(p));
}

// Nobody answers on the line: the status line says how long the window has waited and what to
// do; after a minute, what to check, with the port and its device.
// "Fastest" on a line that garbles every block above 230400 from the 70th block of a transfer on:
// the status line says 460800 until the dump steps down, and 230400 from the next line on, which
// starts where the blocks stored before it end.
void WindowViewTests::statusLineNamesTheSpeedAfterAStepDown() {
    sim::SimFaults faults;
    faults.garbleAbove = 230400;
    faults.garbleFromBlock = 70;
    Phone p(faults);
    const QString dumped = p.dir.File("data.bin");
    p.Set("Settings", "BlockSize", "1024");
    p.Set("Quorlan", "FastestSpeed", "1");
    p.Set("Settings", "State", "4");
    p.SetPath("Dumper", "FileName3", dumped);
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    w.Tabs()->SetCurrentIndex(1);
    StatusRecorder status(w);
    StartButton(w.Dumper())->click();
    WaitJobEnd(w);
    QVERIFY(p.Log().contains(QStringLiteral("line errors at 460800 bit/s: continuing at 230400")));
    QVERIFY(ReadFile(dumped) ==
            Bytes(p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize)));

    const QRegularExpression line(
        QStringLiteral("^Data, 1 of 1 — (\\d+)%(?: — .*/s — \\d+:\\d\\d left)? — (\\d+) bit/s$"));
    QList<int> speeds, percents;
    for (const QString& t : status.texts) {
        const QRegularExpressionMatch m = line.match(t);
        QVERIFY2(m.hasMatch(), qPrintable(t));
        percents << m.captured(1).toInt();
        speeds << m.captured(2).toInt();
    }
    const qsizetype down = speeds.indexOf(230400);
    QVERIFY2(down > 0, qPrintable(status.texts.join('\n')));
    QVERIFY2(std::all_of(speeds.begin(), speeds.begin() + down, [](int s) { return s == 460800; }),
             qPrintable(status.texts.join('\n')));
    QVERIFY2(std::all_of(speeds.begin() + down, speeds.end(), [](int s) { return s == 230400; }),
             qPrintable(status.texts.join('\n')));
    QCOMPARE(percents[down], 2);  // 69 KiB of 3 MiB kept
    STEP(Disconnect(p));
}

void WindowViewTests::waitingForThePhoneOnAFakeClock() {
    Phone p;
    test::Pty line;
    p.Set("Ports", "COM1", line.SlavePath());
    MainWindow& w = p.Open();
    std::int64_t now = 5000000;
    w.SetClock([&now] { return now; });
    p.answers.ThenAccept();  // warning 4
    ConnectButton(w)->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusLine()->text().startsWith("Waiting for the phone… 0:00"),
                             kBootMs);
    const struct {
        std::int64_t at;
        QString text;
    } points[] = {
        {45000,
         "Waiting for the phone… 0:45 — Switch the phone off, connect the cable, then hold the "
         "power button until the phone answers."},
        {61000,
         "Waiting for the phone… 1:01 — Nothing has come from the phone for a minute. Check "
         "that COM1 is the port of the cable (" +
             QString::fromStdString(line.SlavePath()) +
             "), that the cable sits firmly in the phone and the PC, and that the power "
             "button is held down."},
    };
    const std::int64_t start = now;
    for (const auto& point : points) {
        now = start + point.at;
        w.RefreshStatus();
        QCOMPARE(w.StatusLine()->text(), point.text);
    }
    STEP(Disconnect(p));
    QCOMPARE(w.StatusLine()->text(), QString());
}

// A second dump into a file that holds one asks first; Enter (No) leaves the file as it was and
// reads nothing; Yes replaces it.
void WindowViewTests::secondDumpToAnExistingFileAsksFirst() {
    FastPhone p;
    const QString file = p.dir.File("dump3.bin");
    p.Set("Settings", "State", "4");
    p.SetPath("Dumper", "FileName3", file);
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    w.Tabs()->SetCurrentIndex(1);
    StartButton(w.Dumper())->click();
    WaitJobEnd(w);
    const QByteArray first = ReadFile(file);
    QCOMPARE(first.size(), qsizetype(0x300000));
    p.sim->WriteFlash(RegionTable[2].address, std::vector<std::uint8_t>(8192, 0x5A));
    const int reads = p.Reads();
    QString question;
    p.answers.Then([&question](QWidget* d) {
        question = static_cast<QMessageBox*>(d)->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    StartButton(w.Dumper())->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.answers.Pending(), std::size_t{0}, kBootMs);
    QVERIFY2(QRegularExpression(QRegularExpression::escape(file) +
                                QStringLiteral(" already holds a 3 MiB dump of \\d+ \\w+ "
                                               "\\d\\d:\\d\\d: replace it\\?$"))
                 .match(question)
                 .hasMatch(),
             qPrintable(question));
    QVERIFY(!w.JobRunning());
    QCOMPARE(p.Reads(), reads);
    QVERIFY(ReadFile(file) == first);
    Answer(p, true, nullptr);
    StartButton(w.Dumper())->click();
    WaitJobEnd(w);
    QVERIFY(ReadFile(file) ==
            Bytes(p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize)));
    QVERIFY(ReadFile(file) != first);
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    STEP(Disconnect(p));
}

// The focus leaves Disconnect when a job starts: a stray Space does nothing; a click on
// Disconnect and a close each ask first, and Enter (No) lets the job run to its end.
void WindowViewTests::strayKeysDuringAJobDoNotStopIt() {
    FastPhone p;
    const QString file = p.dir.File("s.bin");
    p.Set("Settings", "State", "1");
    p.SetPath("Dumper", "FileName1", file);
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    ConnectButton(w)->setFocus();  // where the focus was left by the connect
    p.answers.Clear();
    w.Tabs()->SetCurrentIndex(1);
    QString focused;
    QString question;
    bool spaced = false, clicked = false, closed = false;
    p.answers.Then([&question](QWidget* d) {
        question = static_cast<QMessageBox*>(d)->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    p.answers.ThenKey(Qt::Key_Return);
    QObject::connect(Bar(w), &QProgressBar::valueChanged, &w, [&](int value) {
        const int max = Bar(w)->maximum();
        if (!spaced && value > max / 10) {
            spaced = true;
            QWidget* target = QApplication::focusWidget();
            focused = target != nullptr ? target->objectName() : QString();
            QTest::keyClick(target != nullptr ? target : &w, Qt::Key_Space);
        } else if (!clicked && value > max / 4) {
            clicked = true;
            ConnectButton(w)->click();
        } else if (!closed && value > max / 2) {
            closed = true;
            w.close();
        }
    });
    StartButton(w.Dumper())->click();
    WaitJobEnd(w);
    QObject::disconnect(Bar(w), nullptr, &w, nullptr);
    QVERIFY(spaced && clicked && closed);
    QVERIFY2(focused != QStringLiteral("ConnectButton"), qPrintable(focused));
    QVERIFY2(p.answers.Unexpected().isEmpty(), qPrintable(p.answers.Seen().join(',')));
    QCOMPARE(p.answers.Seen(), (QStringList{"QuestionBox", "QuestionBox"}));
    QVERIFY2(question.startsWith("A dump is running (System, ") &&
                 question.endsWith("%). Stop it? What arrived stays in " + file + ".part."),
             qPrintable(question));
    QVERIFY(ReadFile(file) ==
            Bytes(p.sim->ReadFlash(RegionTable[0].address, RegionTable[0].dumpSize)));
    QVERIFY(w.Link().WorkerRunning());
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Disconnect"));
    QVERIFY(!w.Ended());
    STEP(Disconnect(p));
}

void WindowViewTests::summaryOfEachEnding_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("pattern");     // the summary
    QTest::addColumn<bool>("underFinished");  // right under "Receive finished!"
    QTest::newRow("success") << "success"
                             << "^Done: Data, 3 MiB in \\d+:\\d\\d, SHA-256 beside the file$"
                             << false;
    QTest::newRow("stop") << "stop"
                          << "^Stopped: Data, [\\d,]+ bytes kept in .*/d\\.bin\\.part — the next "
                             "dump starts it over$"
                          << true;
    QTest::newRow("pulled cable") << "cable"
                                  << "^Failed: Data cut short, [\\d,]+ bytes kept in "
                                     ".*/d\\.bin\\.part — the next dump starts it over$"
                                  << true;
    QTest::newRow("failure") << "failure"
                             << "^Failed: not dumped: Data$" << false;
}

// After the job's own lines one summary says what happened, in the log and the status line; a
// stop or a pulled cable puts it right under the specified "Receive finished!".
void WindowViewTests::summaryOfEachEnding() {
    QFETCH(QString, ending);
    QFETCH(QString, pattern);
    QFETCH(bool, underFinished);
    sim::SimFaults faults;
    if (ending == "cable") {
        faults.countFrom = sim::OP_READ;
        faults.hangUpAfter = 300000;
    } else if (ending == "failure") {
        faults.results.push_back({sim::OP_READ, 0x41, true, {}});
    }
    FastPhone p(faults);
    p.Set("Settings", "State", "4");
    p.SetPath("Dumper", "FileName3", p.dir.File("d.bin"));
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    w.Tabs()->SetCurrentIndex(1);
    bool pressed = false;
    if (ending == "stop") {
        Answer(p, true, nullptr);
        QObject::connect(Bar(w), &QProgressBar::valueChanged, &w, [&](int value) {
            if (!pressed && value > Bar(w)->maximum() / 4) {
                pressed = true;
                ConnectButton(w)->click();
            }
        });
    }
    StartButton(w.Dumper())->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.JobRunning(), kJobMs);
    QObject::disconnect(Bar(w), nullptr, &w, nullptr);
    const QRegularExpression summary(pattern);
    QTRY_VERIFY_WITH_TIMEOUT(summary.match(w.StatusLine()->text()).hasMatch(), kBootMs);
    const QStringList log = p.Log();
    QCOMPARE(static_cast<int>(log.filter(summary).size()), 1);
    if (underFinished) {
        QVERIFY2(summary.match(After(log, "Receive finished!")).hasMatch(),
                 qPrintable(log.join('\n')));
    }
    if (ending == "stop" || ending == "cable") {
        // The connection ends by itself (the Yes to Disconnect, the hang-up): a click now could
        // land after its end and connect anew.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Link().WorkerRunning(), kBootMs);
        QVERIFY(p.Log().contains("Com port closed"));
    } else if (w.Link().WorkerRunning()) {
        STEP(Disconnect(p));
    }
}

// Under the Russian interface Qt's own file chooser and Yes/No speak Russian, and English again
// after switching back.
void WindowViewTests::qtDialogsSpeakRussian() {
    Fixture f;
    MainWindow& w = f.Started();
    ModalAnswerer answers;
    QStringList buttons;
    auto keep = [&buttons](QWidget* d) {
        buttons.clear();
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->isVisible()) {
                buttons << b->text().remove('&');
            }
        }
        static_cast<QDialog*>(d)->reject();
    };
    w.OnLanguageRussian();
    w.Dumper()->SetEnabled(true);
    w.Tabs()->SetCurrentIndex(1);
    answers.Then(keep);
    w.Dumper()->findChild<QPushButton*>(QStringLiteral("BrowseButton1"))->click();
    QTRY_COMPARE(answers.Pending(), std::size_t{0});
    QVERIFY2(
        buttons.contains(QStringLiteral("Сохранить")) && buttons.contains(QStringLiteral("Отмена")),
        qPrintable(buttons.join('|')));
    QMessageBox box(QMessageBox::NoIcon, "t", "q", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Да"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Нет"));
    w.OnLanguageEnglish();
    answers.Then(keep);
    w.Dumper()->findChild<QPushButton*>(QStringLiteral("BrowseButton1"))->click();
    QTRY_COMPARE(answers.Pending(), std::size_t{0});
    QVERIFY2(buttons.contains(QStringLiteral("Save")) && buttons.contains(QStringLiteral("Cancel")),
             qPrintable(buttons.join('|')));
}

// Another program has the port open: the connect says which, before the port is opened.
void WindowViewTests::portHeldByAnotherProgramIsNamed() {
    Phone p;
    const std::string device = p.sim->DevicePath();
    test::Process holder("/bin/sh", {"-c", "exec sleep 60 3<>" + device},
                         p.dir.Path().toStdString());
    const QString fd = QStringLiteral("/proc/%1/fd/3").arg(holder.Pid());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fd), 5000);
    p.Open();
    STEP(ConnectAndBoot(p));
    const QString named = QString::fromStdString(device) +
                          QStringLiteral(
                              " is also open in sleep (pid %1), which may take the "
                              "phone's bytes: close that program if the phone does not "
                              "answer")
                              .arg(holder.Pid());
    const QStringList log = p.Log();
    QVERIFY2(log.contains(named), qPrintable(log.join('\n')));
    QVERIFY(log.indexOf(named) < log.indexOf("Com port opened"));
    holder.Signal(SIGTERM);
    STEP(Disconnect(p));
    // The simulator's own end of the line is no rival.
    STEP(ConnectAndBoot(p));
    QVERIFY(p.Log().filter("is also open in").isEmpty());
    STEP(Disconnect(p));
}

// "Back up first" before 500 KiB flashed into the Data region reads the 512 KiB of whole sectors
// the flash writes; flashing that backup back restores the region byte for byte.
void WindowViewTests::backupOfWhatTheFlashOverwritesRestoresTheRegion() {
    FastPhone p;
    QVERIFY(QDir(p.dir.Path()).mkdir("backups"));
    const QString folder = p.dir.File("backups");
    const QString file = p.dir.File("new.bin");
    WriteFile(file, RandomBytes(500 * 1024, 8));
    p.Set("Settings", "State", "4");
    p.SetPath("Flasher", "FileName3", file);
    p.Set("Quorlan", "BackupFirst", "1");
    p.SetPath("Quorlan", "BackupFolder", folder);
    const QByteArray before =
        Bytes(p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize));
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    StartButton(w.Flasher())->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.JobRunning(), kJobMs);
    const QStringList saved = QDir(folder).entryList({"*.bin"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const QString backup = folder + "/" + saved.front();
    QCOMPARE(QFileInfo(backup).size(), qint64(512 * 1024));
    QVERIFY(ReadFile(backup) == before.left(512 * 1024));
    QVERIFY(p.Log().contains("File = " + backup + ", Offset = 0x2500000, Size = 0x80000"));
    // Flashed back, without a backup of its own.
    w.Flasher()->findChild<QCheckBox*>(QStringLiteral("BackupBox"))->click();
    w.RequestFlash("", "", backup.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.JobRunning(), kJobMs);
    QVERIFY(Bytes(p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize)) == before);
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    STEP(Disconnect(p));
}

// The flat start and "..." buttons draw a mark when they have the focus.
void WindowViewTests::flatButtonsShowTheFocus() {
    Fixture f;
    MainWindow& w = f.Started();
    w.Dumper()->SetEnabled(true);
    w.Tabs()->SetCurrentIndex(1);
    w.activateWindow();
    for (const char* name : {"StartButton", "BrowseButton1"}) {
        auto* b = w.Dumper()->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY(b->isFlat());
        w.LogView()->setFocus();
        const QImage plain = b->grab().toImage();
        b->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(b->hasFocus());
        const QImage marked = b->grab().toImage();
        QVERIFY2(plain != marked, name);
    }
}

// The warning of how to connect and the About dialog show all of their texts, in both languages:
// no line behind a scroll bar, no label cut.
void WindowViewTests::dialogsFitTheirTexts() {
    Fixture f;
    MainWindow& w = f.Started();
    for (const bool russian : {false, true}) {
        russian ? w.OnLanguageRussian() : w.OnLanguageEnglish();
        WarningDialog warning(TEXT_WARNING_CONNECT, &w);
        warning.show();
        auto* text = warning.findChild<QPlainTextEdit*>(QStringLiteral("WarningText"));
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(text->verticalScrollBar()->maximum(), 0);
        auto* ok = warning.findChild<QPushButton*>(QStringLiteral("OkButton"));
        QVERIFY(ok->geometry().top() >= text->geometry().bottom());
        QVERIFY(ok->geometry().bottom() <= warning.height());
        warning.reject();

        AboutDialog about(&w);
        about.show();
        for (int id = AboutDialog::IDC_LABEL_FIRST; id < AboutDialog::IDC_LABEL_FIRST + 4; ++id) {
            auto* label = about.findChild<QLabel*>(QStringLiteral("Label%1").arg(id));
            QVERIFY(!label->text().isEmpty());
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
            QVERIFY(label->geometry().right() < about.width());
        }
        // The fields beside the short labels start after them.
        for (const char* field : {"VersionEdit", "BuildDateEdit"}) {
            auto* e = about.findChild<QLineEdit*>(QString::fromLatin1(field));
            QVERIFY(e->geometry().left() >
                    about.findChild<QLabel*>(QStringLiteral("Label1065"))->geometry().right() - 1);
        }
        about.reject();
    }
}

// "Save log..." writes the log's lines into the file chosen.
void WindowViewTests::logCanBeSaved() {
    Fixture f;
    MainWindow& w = f.Started();
    w.OnLog("first line", COLOUR_BLACK);
    w.OnLog("second line", COLOUR_RED);
    ModalAnswerer answers;
    const QString path = f.dir.File("saved-log.txt");
    answers.Then([&path](QWidget* chooser) { TypeFileName(chooser, path); });
    QAction* save = SaveLogAction(w);
    QVERIFY(save != nullptr);
    QCOMPARE(save->text(), QStringLiteral("Save log..."));
    save->trigger();
    QCOMPARE(answers.Seen(), QStringList{"SaveLogChooser"});
    const QString text = QString::fromUtf8(ReadFile(path));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] first line\n\\[\\d\\d:"
                                               "\\d\\d:\\d\\d\\] second line\n$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    w.OnLanguageRussian();
    save = SaveLogAction(w);
    QCOMPARE(save->text(), QStringLiteral("Сохранить журнал..."));
}

// A first start without the loader file: the message as it stands, where the file comes from,
// and the offer to choose it; the chosen file is copied into the working folder and the window
// opens.
void WindowViewTests::firstStartOffersToChooseTheLoaderFile() {
    Fixture f(false);
    QTemporaryDir kit;
    const QString source = kit.filePath("from-the-kit.res");
    std::string error;
    QVERIFY(sim::MakeResourceFile(source.toStdString(), 3, &error));
    ModalAnswerer answers;
    QString message, offer;
    answers.Then([&](QWidget* d) {
        auto* box = static_cast<QMessageBox*>(d);
        message = box->text();
        offer = box->informativeText();
        box->findChild<QPushButton*>(QStringLiteral("ChooseLoaderButton"))->click();
    });
    answers.Then([&source](QWidget* chooser) { TypeFileName(chooser, source); });
    MainWindow& w = f.Make();
    QVERIFY(w.Start());
    QCOMPARE(answers.Seen(), (QStringList{"MessageBox", "LoaderChooser"}));
    QVERIFY(message.startsWith("Error opening quorlan.res!\nThe file is expected at "));
    QVERIFY2(offer.contains("service kit") &&
                 offer.contains(QFileInfo(f.dir.Path()).canonicalFilePath()),
             qPrintable(offer));
    QVERIFY(ReadFile(f.dir.File("Quorlan.res")) == ReadFile(source));
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
}

QTEST_MAIN(WindowViewTests)
#include "WindowViewTests.moc"
