// Jobs through the real window against the phone simulator over a pseudo-terminal: what the
// window checks and asks before a dump or flash starts, a Disconnect during a dump and the dump
// continued afterwards, the serial-mode notice that leaves the window usable, the read-back
// after flashing, and a backup before flashing that must succeed before anything is written.
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <random>

#include "FilePage.h"
#include "MainWindow.h"
#include "PhoneFixture.h"
#include "RegionSelector.h"
#include "Simulator.h"
#include "Sound.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "link/DumpFile.h"
#include "link/JobCheck.h"
#include "link/LinkTypes.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

QString Sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

int RedLines(const QTextEdit* log) {
    int red = 0;
    for (const LogLine& l : ReadLog(log)) {
        red += l.colour == kRed ? 1 : 0;
    }
    return red;
}

// The phone and the window on it, with large blocks at the fastest speed: fewer steps, quicker
// jobs.
struct JobPhone : Phone {
    explicit JobPhone(const sim::SimFaults& faults = {}) : Phone(faults, 19) {
        Set("Settings", "BlockSize", "8192");
        Set("Settings", "ComSpeed", "460800");
    }
    // Frames of a dump or flash the phone received: the mode commands of a job, reads, writes.
    int JobFrames() const {
        int n = 0;
        for (const sim::Event& e : sim->Events()) {
            if (e.kind != sim::EventKind::Frame) {
                continue;
            }
            const bool jobMode =
                e.opcode == sim::OP_MODE && (e.arg1 == sim::MODE_DUMP || e.arg1 == sim::MODE_FLASH);
            n += jobMode || e.opcode == sim::OP_READ || e.opcode == sim::OP_WRITE ? 1 : 0;
        }
        return n;
    }
};

// Disconnects and waits until the loader was told to exit and the worker has ended: every
// frame of a job handed over before the disconnect has reached the phone by then.
void DisconnectAndAwaitExit(Phone& p) {
    const std::size_t from = p.sim->EventCount();
    STEP(Disconnect(p));
    QVERIFY(p.sim->WaitForKind(sim::EventKind::Exit, std::chrono::milliseconds(kBootMs), from));
}

}  // namespace

class WindowJobTests : public QObject {
    Q_OBJECT
private slots:
    void disconnectDuringDumpThenContinue();
    void disconnectWhileSerialNoticeShows();
    void dataDumpIsNeverContinued();
    void refusedBeforeThePhoneIsTouched_data();
    void refusedBeforeThePhoneIsTouched();
    void questionsBeforeFlashing_data();
    void questionsBeforeFlashing();
    void verifyAfterFlashing_data();
    void verifyAfterFlashing();
    void backupThenFlash();
    void failedBackupFlashesNothing();
    void loaderFileCheckedAtEachConnect();
};

// Disconnect while the first of three regions arrives: one line in the normal colour says what
// was stopped and what was kept, nothing is red and no alert sounds, no further region starts.
// The next connection's dump asks to continue the cut region and ends with every file exact.
void WindowJobTests::disconnectDuringDumpThenContinue() {
    JobPhone p;
    const QStringList files = {p.dir.File("system.bin"), p.dir.File("image.bin"),
                               p.dir.File("data.bin")};
    p.Set("Settings", "State", "7");
    for (int i = 0; i < 3; ++i) {
        p.SetPath("Dumper", "FileName" + std::to_string(i + 1), files[i]);
    }
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    // Pressed from the progress itself, while the System region is a quarter in; the question
    // what a stop would leave is answered Yes.
    auto* bar = w.Client()->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    bool pressed = false;
    QString stopQuestion;
    Answer(p, true, &stopQuestion);
    QObject::connect(bar, &QProgressBar::valueChanged, &w, [&](int value) {
        if (!pressed && value > bar->maximum() / 4) {
            pressed = true;
            ConnectButton(w)->click();
        }
    });
    w.Tabs()->SetCurrentIndex(1);
    StartButton(w.Dumper())->click();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Com port closed"), kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Link().WorkerRunning(), kBootMs);
    QObject::disconnect(bar, nullptr, &w, nullptr);
    QVERIFY2(stopQuestion.startsWith("A dump is running (System, ") &&
                 stopQuestion.endsWith("%). Stop it? What arrived stays in " + files[0] + ".part."),
             qPrintable(stopQuestion));

    const QRegularExpression stopped(
        QStringLiteral("^Stopped as asked: System BIN \\(8 Mb\\), (\\d+) of 8388608 bytes "
                       "received, kept in (.*)$"));
    qint64 received = -1;
    int stopLines = 0;
    for (const LogLine& l : ReadLog(w.LogView())) {
        const QRegularExpressionMatch m = stopped.match(l.text);
        if (m.hasMatch()) {
            ++stopLines;
            received = m.captured(1).toLongLong();
            QCOMPARE(m.captured(2), files[0] + ".part");
            QCOMPARE(l.colour, kBlack);
        }
        QVERIFY2(!l.text.startsWith("File = " + files[1]), "a further region was started");
    }
    QCOMPARE(stopLines, 1);
    QCOMPARE(RedLines(w.LogView()), 0);
    QCOMPARE(p.Alerts(), 0);
    QVERIFY(received > 0 && received < 8388608);
    QCOMPARE(QFileInfo(files[0] + ".part").size(), received);
    QVERIFY(!QFile::exists(files[0]));
    QVERIFY(!QFile::exists(files[1] + ".part"));
    // The phone never saw a read of the Image or the Data region.
    for (const sim::Event& e : p.sim->Events()) {
        QVERIFY(e.kind != sim::EventKind::Frame || e.opcode != sim::OP_READ ||
                e.arg1 == RegionTable[0].address);
    }

    // The next connection: asked once, for the cut region; its dump continues where it stopped.
    STEP(ConnectAndBoot(p));
    QString question;
    Answer(p, true, &question);
    StartButton(w.Dumper())->click();
    QVERIFY2(question.contains(
                 QStringLiteral("Continue the earlier dump: %1 of 8388608 bytes?").arg(received)),
             qPrintable(question));
    QVERIFY(question.startsWith(QStringLiteral("System BIN (8 Mb): ") + files[0] + ".part"));
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Receive finished!"), 3, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Dumper())->isEnabled(), kJobMs);
    const qint64 kept = received - received % 8192;
    QVERIFY2(p.Log().contains(
                 QStringLiteral("System BIN (8 Mb): resumed at %1 of 8388608 bytes").arg(kept)),
             qPrintable(p.Log().join('\n')));
    // The stop's question in the first connection, and this one's to continue.
    QCOMPARE(p.answers.Seen().count(QStringLiteral("QuestionBox")), 2);
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[static_cast<std::size_t>(i)];
        QVERIFY2(ReadFile(files[i]) == Bytes(p.sim->ReadFlash(r.address, r.dumpSize)),
                 qPrintable(QStringLiteral("region %1 differs").arg(i)));
    }
    QCOMPARE(RedLines(w.LogView()), 0);
    STEP(DisconnectAndAwaitExit(p));
}

// The phone's own software writes the Data region whenever it runs: a Data dump that was cut
// short is never offered to be continued, even where a System or Image one would be; the dump
// starts over and is the phone's Data as it is now.
void WindowJobTests::dataDumpIsNeverContinued() {
    JobPhone p;
    const Region& data = RegionTable[2];
    const QString file = p.dir.File("data.bin");
    const PartRegion region{2, data.address, data.dumpSize, 8192};
    {
        // What an earlier dump cut short left behind: four blocks and their record.
        DumpFile part;
        QVERIFY(part.Start(file.toStdString(), region).Ok());
        const std::vector<std::uint8_t> bytes = p.sim->ReadFlash(data.address, 4 * 8192);
        QVERIFY(part.Append(bytes.data(), bytes.size()).Ok());
        QVERIFY(part.Abandon().Ok());
    }
    QVERIFY(ProbeResume(file.toStdString(), region).Resumable());
    p.sim->WriteFlash(data.address + 8192 + 3, {0x5A});  // the phone ran meanwhile
    p.Set("Settings", "State", std::to_string(data.maskBit));
    p.SetPath("Dumper", "FileName3", file);
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    w.Tabs()->SetCurrentIndex(1);
    StartButton(w.Dumper())->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Receive finished!"), 1, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Dumper())->isEnabled(), kJobMs);
    QCOMPARE(p.answers.Seen().count(QStringLiteral("QuestionBox")), 0);
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    QVERIFY2(!p.Log().join('\n').contains(QStringLiteral("resumed at")),
             qPrintable(p.Log().join('\n')));
    QVERIFY(ReadFile(file) == Bytes(p.sim->ReadFlash(data.address, data.dumpSize)));
    QVERIFY(!QFile::exists(file + ".part"));
    QCOMPARE(RedLines(w.LogView()), 0);
    STEP(DisconnectAndAwaitExit(p));
}

// The serial-mode notice leaves the window usable while the worker waits for it; Disconnect
// closes it as Ok would (its Hide box kept) and then disconnects.
void WindowJobTests::disconnectWhileSerialNoticeShows() {
    JobPhone p;
    MainWindow& w = p.Open();
    bool blocked = true;
    bool modal = true;
    QPointer<QWidget> notice;
    p.answers.ThenAccept();  // warning 4
    p.answers.Then([&](QWidget* d) {
        notice = d;
        blocked = QApplication::activeModalWidget() != nullptr;
        modal = d->isModal();
        d->findChild<QCheckBox*>(QStringLiteral("HideBox"))->setChecked(true);
        ConnectButton(w)->click();  // Disconnect
    });
    ConnectButton(w)->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.answers.Seen().size(), 2, kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Com port closed"), kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Link().WorkerRunning(), kBootMs);
    QVERIFY(!blocked);
    QVERIFY(!modal);
    QVERIFY(notice.isNull() || !notice->isVisible());
    QVERIFY(p.dir.SettingsText().contains("[Warning]\nHide6=1"));
    // The loader was told to exit: an ordinary disconnect, nothing failed.
    QVERIFY(p.sim->WaitForKind(sim::EventKind::Exit, std::chrono::milliseconds(kBootMs)));
    QCOMPARE(RedLines(w.LogView()), 0);
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    QCOMPARE(p.answers.Unexpected(), QStringList{});
}

void WindowJobTests::refusedBeforeThePhoneIsTouched_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("expected");  // what the message says, after the heading
    QTest::newRow("flash: an empty file and a missing one")
        << 0 << 3 << "empty"
        << QStringList{"System BIN (8 Mb): %1/empty.bin is empty",
                       "Image BIN (5 Mb): %1/missing.bin does not exist"};
    QTest::newRow("dump: a folder that is not there")
        << 1 << 4 << "no folder"
        << QStringList{
               "Data BIN (3 Mb): cannot write %1/no-such-folder/data.bin: the folder "
               "%1/no-such-folder does not exist"};
    QTest::newRow("flash: a backup folder that is not there")
        << 0 << 4 << "no backup folder"
        << QStringList{"Back up first: %1/no-such-folder is not a folder this user can write."};
}

// Files that cannot be used are listed in one message, and no frame of the job reaches the
// phone.
void WindowJobTests::refusedBeforeThePhoneIsTouched() {
    QFETCH(int, tab);
    QFETCH(int, mask);
    QFETCH(QString, setup);
    QFETCH(QStringList, expected);
    JobPhone p;
    const QString dir = p.dir.Path();
    p.Set("Settings", "State", std::to_string(mask));
    WriteFile(p.dir.File("empty.bin"), {});
    WriteFile(p.dir.File("data.bin"), RandomBytes(5000, 1));
    p.SetPath("Flasher", "FileName1", p.dir.File("empty.bin"));
    p.SetPath("Flasher", "FileName2", p.dir.File("missing.bin"));
    p.SetPath("Flasher", "FileName3", p.dir.File("data.bin"));
    p.SetPath("Dumper", "FileName3", p.dir.File("no-such-folder/data.bin"));
    if (setup == "no backup folder") {
        p.Set("Quorlan", "BackupFirst", "1");
        p.SetPath("Quorlan", "BackupFolder", p.dir.File("no-such-folder"));
    }
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    p.answers.Clear();
    QString text;
    p.answers.Then([&](QWidget* d) {
        text = static_cast<QMessageBox*>(d)->text();
        static_cast<QMessageBox*>(d)->accept();
    });
    w.Tabs()->SetCurrentIndex(tab);
    StartButton(tab == 0 ? static_cast<FilePage*>(w.Flasher()) : w.Dumper())->click();
    QCOMPARE(p.answers.Seen(), QStringList{"MessageBox"});
    for (const QString& line : expected) {
        QVERIFY2(text.contains(line.arg(dir)), qPrintable(text));
    }
    if (setup != "no backup folder") {
        QVERIFY(text.startsWith("Nothing was started: these files cannot be used.\n\n"));
    }
    STEP(DisconnectAndAwaitExit(p));
    QCOMPARE(p.JobFrames(), 0);
    QCOMPARE(RedLines(w.LogView()), 0);
}

void WindowJobTests::questionsBeforeFlashing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("yes");
    QTest::newRow("an Image file past its region, No") << "overrun" << false;
    QTest::newRow("a file changed since its checksum, No") << "checksum" << false;
    QTest::newRow("a file changed since its checksum, Yes") << "checksum" << true;
}

// An Image file longer than its region, and a file that no longer matches the .sha256 beside
// it: the window asks first, naming what would be overwritten or both sums; No flashes nothing.
void WindowJobTests::questionsBeforeFlashing() {
    QFETCH(QString, kind);
    QFETCH(bool, yes);
    JobPhone p;
    const bool overrun = kind == "overrun";
    const int region = overrun ? 1 : 2;
    const Region& r = RegionTable[static_cast<std::size_t>(region)];
    const QString file = p.dir.File("new.bin");
    const QByteArray bytes = RandomBytes(overrun ? qsizetype(r.dumpSize) + 100 : 9000, 2);
    WriteFile(file, bytes);
    const QString recorded = QString(64, QLatin1Char('0'));
    if (!overrun) {
        WriteFile(file + ".sha256", (recorded + "  new.bin\n").toLatin1());
    }
    p.Set("Settings", "State", std::to_string(r.maskBit));
    p.SetPath("Flasher", "FileName" + std::to_string(region + 1), file);
    const std::vector<std::uint8_t> before = p.sim->ReadFlash(r.address, bytes.size());
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    p.answers.Clear();
    QString question;
    Answer(p, yes, &question);
    StartButton(w.Flasher())->click();
    QCOMPARE(p.answers.Seen(), QStringList{"QuestionBox"});
    if (overrun) {
        QVERIFY2(question.contains(QStringLiteral("flashing it overwrites the first 100 bytes of "
                                                  "the Data region")),
                 qPrintable(question));
        QVERIFY(
            question.endsWith("Flash it all the same and overwrite the start of the Data region?"));
    } else {
        QVERIFY2(question.contains(Sha256Hex(bytes)) && question.contains(recorded),
                 qPrintable(question));
        QVERIFY(question.endsWith("Flash it all the same?"));
    }
    if (yes) {
        QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Flash finished!"), 1, kJobMs);
        QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Flasher())->isEnabled(), kJobMs);
    }
    STEP(DisconnectAndAwaitExit(p));
    const QByteArray after = Bytes(p.sim->ReadFlash(r.address, bytes.size()));
    if (yes) {
        QVERIFY(after == bytes);
    } else {
        QCOMPARE(p.JobFrames(), 0);
        QVERIFY(after == Bytes(before));
    }
    QCOMPARE(p.answers.Unexpected(), QStringList{});
}

void WindowJobTests::verifyAfterFlashing_data() {
    QTest::addColumn<bool>("flip");
    QTest::newRow("the phone holds the file") << false;
    QTest::newRow("the phone stored one byte wrong") << true;
}

// "Verify after flashing" reads the region back: OK with the byte count, or the first differing
// address with both bytes, as a failure (red line, alert).
void WindowJobTests::verifyAfterFlashing() {
    QFETCH(bool, flip);
    const std::uint32_t bad = RegionTable[2].address + 1000;
    sim::SimFaults faults;
    if (flip) {
        faults.flashFlip.enabled = true;
        faults.flashFlip.address = bad;
        faults.flashFlip.mask = 0x01;
    }
    JobPhone p(faults);
    const QString file = p.dir.File("new-data.bin");
    const QByteArray bytes = RandomBytes(70001, 3);
    WriteFile(file, bytes);
    p.Set("Settings", "State", "4");
    p.SetPath("Flasher", "FileName3", file);
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    auto* verify = w.Flasher()->findChild<QCheckBox*>(QStringLiteral("VerifyBox"));
    verify->click();
    QVERIFY(verify->isChecked());
    StartButton(w.Flasher())->click();
    const QString verdict =
        flip ? QString::asprintf(
                   "Verify Data BIN (3 Mb): differs at 0x%x "
                   "(file 0x%x, phone 0x%x)",
                   bad, std::uint8_t(bytes[1000]), std::uint8_t(bytes[1000]) ^ 0x01)
             : QStringLiteral("Verify Data BIN (3 Mb): OK, 70001 bytes");
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains(verdict), kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Flasher())->isEnabled(), kJobMs);
    QCOMPARE(RedLines(w.LogView()), flip ? 1 : 0);
    QCOMPARE(p.Alerts(), flip ? 1 : 0);
    STEP(DisconnectAndAwaitExit(p));
    QCOMPARE(p.answers.Unexpected(), QStringList{});
}

// "Back up first" with an Image file that runs into the Data region (allowed): what the flash
// overwrites of both regions is saved into the folder, named by region and time with their
// checksums, before the flash starts.
void WindowJobTests::backupThenFlash() {
    JobPhone p;
    QVERIFY(QDir(p.dir.Path()).mkdir("backups"));
    const QString folder = p.dir.File("backups");
    const QString file = p.dir.File("new-image.bin");
    const QByteArray bytes = RandomBytes(qsizetype(RegionTable[1].dumpSize) + 4096, 4);
    WriteFile(file, bytes);
    p.Set("Settings", "State", "2");
    p.SetPath("Flasher", "FileName2", file);
    p.Set("Quorlan", "BackupFirst", "1");
    p.SetPath("Quorlan", "BackupFolder", folder);
    const QByteArray image =
        Bytes(p.sim->ReadFlash(RegionTable[1].address, RegionTable[1].dumpSize));
    const QByteArray data =
        Bytes(p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize));
    MainWindow& w = p.Open();
    QVERIFY(w.Flasher()->findChild<QCheckBox*>(QStringLiteral("BackupBox"))->isChecked());
    STEP(ConnectAndBoot(p));
    Answer(p, true, nullptr);  // the overrun
    StartButton(w.Flasher())->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Flash finished!"), 1, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Flasher())->isEnabled(), kJobMs);
    QVERIFY(Bytes(p.sim->ReadFlash(RegionTable[1].address, bytes.size())) == bytes);

    const QStringList saved = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(saved.size(), 4);
    const QRegularExpression name(QStringLiteral("^(data|image)-\\d{8}-\\d{6}\\.bin$"));
    for (int k = 0; k < 2; ++k) {
        const QString bin = saved[k * 2];
        QVERIFY2(name.match(bin).hasMatch(), qPrintable(bin));
        QCOMPARE(saved[k * 2 + 1], bin + ".sha256");
        const QByteArray contents = ReadFile(folder + "/" + bin);
        // The whole Image region, and of the Data region the first 64 KiB sector, which the
        // 4096 bytes past the Image region overwrite.
        QVERIFY(contents == (bin.startsWith("image") ? image : data.left(0x10000)));
        QCOMPARE(ReadFile(folder + "/" + bin + ".sha256"),
                 (Sha256Hex(contents) + "  " + bin + "\n").toLatin1());
    }
    // In order: the backup, each region saved, then the flash.
    const QStringList log = p.Log();
    const auto at = [&](const QString& start) {
        for (int i = 0; i < log.size(); ++i) {
            if (log[i].startsWith(start)) {
                return i;
            }
        }
        return -1;
    };
    const int started = at("Backup: saving what the flash will overwrite into " + folder);
    const int imageSaved = at("Backup: Image BIN (5 Mb) saved in " + folder + "/image-");
    const int dataSaved = at("Backup: Data BIN (3 Mb) saved in " + folder + "/data-");
    const int flashed = at("File = " + file);
    QVERIFY2(started >= 0 && started < imageSaved && imageSaved < dataSaved && dataSaved < flashed,
             qPrintable(log.join('\n')));
    QCOMPARE(RedLines(w.LogView()), 0);
    STEP(DisconnectAndAwaitExit(p));
}

// The phone gives up the backup's read: nothing is flashed, and the window says so.
void WindowJobTests::failedBackupFlashesNothing() {
    sim::SimFaults faults;
    faults.abortBlock = {true, 2, sim::OP_READ, false};
    JobPhone p(faults);
    QVERIFY(QDir(p.dir.Path()).mkdir("backups"));
    const QString folder = p.dir.File("backups");
    const QString file = p.dir.File("new-data.bin");
    WriteFile(file, RandomBytes(20000, 5));
    p.Set("Settings", "State", "4");
    p.SetPath("Flasher", "FileName3", file);
    p.Set("Quorlan", "BackupFirst", "1");
    p.SetPath("Quorlan", "BackupFolder", folder);
    const std::vector<std::uint8_t> before =
        p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize);
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    StartButton(w.Flasher())->click();
    const QString failed = QStringLiteral("The backup did not complete: nothing was flashed");
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains(failed) || p.Log().contains("Flash finished!"),
                             kJobMs);
    QVERIFY2(p.Log().contains(failed), qPrintable(p.Log().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(StartButton(w.Flasher())->isEnabled(), kJobMs);
    STEP(DisconnectAndAwaitExit(p));
    for (const sim::Event& e : p.sim->Events()) {
        QVERIFY(e.kind != sim::EventKind::Frame || e.opcode != sim::OP_WRITE);
        QVERIFY(e.kind != sim::EventKind::Frame || e.opcode != sim::OP_MODE ||
                e.arg1 != sim::MODE_FLASH);
    }
    QVERIFY(p.sim->ReadFlash(RegionTable[2].address, RegionTable[2].dumpSize) == before);
    QVERIFY(!p.Log().contains("Flash started"));
    QVERIFY(QDir(folder).entryList({"*.bin"}, QDir::Files).isEmpty());
    QCOMPARE(p.answers.Unexpected(), QStringList{});
}

// The loader file is looked at again at each Connect, before the phone is touched: a file cut
// since the window started is refused with its name and what is wrong, and a file repaired
// meanwhile is the one the phone gets.
void WindowJobTests::loaderFileCheckedAtEachConnect() {
    JobPhone p;
    MainWindow& w = p.Open();
    const QString path = p.dir.File("Quorlan.res");
    const QByteArray good = ReadFile(path);
    WriteFile(path, good.left(good.size() - 10));
    const std::vector<JobProblem> problems = CheckLoaderFile(path.toStdString());
    QCOMPARE(problems.size(), std::size_t{1});
    QString text;
    p.answers.Then([&](QWidget* d) {
        text = static_cast<QMessageBox*>(d)->text();
        static_cast<QMessageBox*>(d)->accept();
    });
    ConnectButton(w)->click();
    QCOMPARE(p.answers.Seen(), QStringList{"MessageBox"});
    QVERIFY2(text.contains(QString::fromStdString(DescribeProblem(problems[0]))), qPrintable(text));
    QVERIFY(text.contains(path));
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    QVERIFY(!w.Link().PortOpen());
    for (const sim::Event& e : p.sim->Events()) {
        QVERIFY(e.kind != sim::EventKind::Handshake && e.kind != sim::EventKind::Frame);
    }
    // Repaired: the next Connect boots the phone with it.
    WriteFile(path, good);
    p.answers.Clear();
    STEP(ConnectAndBoot(p));
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    STEP(DisconnectAndAwaitExit(p));
}

QTEST_MAIN(WindowJobTests)
#include "WindowJobTests.moc"
