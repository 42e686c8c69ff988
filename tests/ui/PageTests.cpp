// The Flasher and Dumper pages without a phone: the region selector, the file rows and their
// chooser, the Flasher page's options, and a start before connecting.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "AboutDialog.h"
#include "Application.h"
#include "Controls.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "RegionSelector.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "WarningDialog.h"
#include "WindowFixture.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

// Each slot builds its own Fixture, so settings written in one test do not reach the next. No
// phone is attached: the tests drive the window through its public calls, such as OnConnected,
// OnBusy and OnClose.
class PageTests : public QObject {
    Q_OBJECT
private slots:
    void regionMask_data();
    void regionMask();
    void uncheckingDataGreysRowThree();
    void longFileNamesAreCut();
    void chooserRefreshesAllRows();
    void chooserEffects_data();
    void chooserEffects();
    void startBeforeConnectIsRefused();
    void flasherOptionsFitBelowTheFiles();
    void flasherOptionsAreKept();
};

// Each row gives a stored State, the expected ticks of System, Image and Data, and the resulting
// mask. Bit 0 is System, bit 1 Image and bit 2 Data, so 5 (binary 101) ticks System and Data. For
// 9 (binary 1001), bit 3 has no box, which leaves a mask of 1.
void PageTests::regionMask_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<bool>>("boxes");
    QTest::addColumn<uint>("mask");
    QTest::newRow("5: System and Data") << 5 << QList<bool>{true, false, true} << 5u;
    QTest::newRow("0: nothing") << 0 << QList<bool>{false, false, false} << 0u;
    QTest::newRow("2: Image") << 2 << QList<bool>{false, true, false} << 2u;
    QTest::newRow("6: Image and Data") << 6 << QList<bool>{false, true, true} << 6u;
    QTest::newRow("9: bit 3 ignored") << 9 << QList<bool>{true, false, false} << 1u;
}

void PageTests::regionMask() {
    QFETCH(int, state);
    QFETCH(QList<bool>, boxes);
    QFETCH(uint, mask);
    Fixture f;
    // State is set before Started, so the window reads it as it is built.
    f.Set("Settings", "State", std::to_string(state));
    MainWindow& w = f.Started();
    const char* names[3] = {"SystemBox", "ImageBox", "DataBox"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(Find<QCheckBox>(w.Selector(), names[i])->isChecked(), boxes[i]);
    }
    QCOMPARE(w.RegionMask(), mask);
    // Disabled until connected: every row, the start buttons and the boxes.
    for (FilePage* page :
         {static_cast<FilePage*>(w.Flasher()), static_cast<FilePage*>(w.Dumper())}) {
        QVERIFY(!Find<QPushButton>(page, "StartButton")->isEnabled());
        QVERIFY(!Find<QLineEdit>(page, "FileEdit1")->isEnabled());
    }
    QVERIFY(!Find<QCheckBox>(w.Selector(), "SystemBox")->isEnabled());
    // Enabled: the start button always, each row by its bit.
    w.OnConnected();
    QCOMPARE(f.sound->Played(), std::vector<std::string>{"complete"});
    const char* edits[3] = {"FileEdit1", "FileEdit2", "FileEdit3"};
    const char* browse[3] = {"BrowseButton1", "BrowseButton2", "BrowseButton3"};
    for (FilePage* page :
         {static_cast<FilePage*>(w.Flasher()), static_cast<FilePage*>(w.Dumper())}) {
        QVERIFY(Find<QPushButton>(page, "StartButton")->isEnabled());
        QVERIFY(Find<QGroupBox>(page, "FilesGroup")->isEnabled());
        for (int i = 0; i < 3; ++i) {
            // With mask 5, row 1 is on, row 2 is off because (5 >> 1) & 1 is 0, and row 3 is on.
            const bool on = (mask >> i) & 1u;
            QCOMPARE(Find<QLineEdit>(page, edits[i])->isEnabled(), on);
            QCOMPARE(Find<QPushButton>(page, browse[i])->isEnabled(), on);
        }
    }
    QVERIFY(Find<QCheckBox>(w.Selector(), "SystemBox")->isEnabled());
    // While a job runs, the start buttons and the region boxes are disabled again.
    w.OnBusy();
    QVERIFY(!Find<QPushButton>(w.Dumper(), "StartButton")->isEnabled());
    QVERIFY(!Find<QCheckBox>(w.Selector(), "DataBox")->isEnabled());
    w.OnClose();
    // The trailing newline pins the whole saved value, so "State=5" cannot be matched by
    // "State=50". For the row read as 9, the value written back is 1.
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("State=%1\n").arg(mask)));
}

void PageTests::uncheckingDataGreysRowThree() {
    Fixture f;
    f.Set("Settings", "State", "7");
    MainWindow& w = f.Started();
    w.OnConnected();
    QVERIFY(Find<QLineEdit>(w.Flasher(), "FileEdit3")->isEnabled());
    // Unticking Data clears bit 2, so 7 becomes 3. Only the third row of each page follows it.
    Find<QCheckBox>(w.Selector(), "DataBox")->click();
    QCOMPARE(w.RegionMask(), 3u);
    for (FilePage* page :
         {static_cast<FilePage*>(w.Flasher()), static_cast<FilePage*>(w.Dumper())}) {
        QVERIFY(!Find<QLineEdit>(page, "FileEdit3")->isEnabled());
        QVERIFY(!Find<QPushButton>(page, "BrowseButton3")->isEnabled());
        QVERIFY(Find<QLineEdit>(page, "FileEdit2")->isEnabled());
        QVERIFY(Find<QPushButton>(page, "StartButton")->isEnabled());
    }
}

void PageTests::longFileNamesAreCut() {
    Fixture f;
    // 300 characters are stored, and the window keeps 259 of them. The same cut applies to the
    // Flasher name, whose ".bin" ending falls beyond the cut.
    const std::string longName(300, 'a');
    f.Set("Dumper", "FileName2", longName);
    f.Set("Flasher", "FileName3", longName + ".bin");
    MainWindow& w = f.Started();
    QCOMPARE(Find<QLineEdit>(w.Dumper(), "FileEdit2")->text(),
             QString::fromStdString(longName.substr(0, 259)));
    QCOMPARE(Find<QLineEdit>(w.Flasher(), "FileEdit3")->text().size(), 259);
    w.OnClose();
    // The read is allowed 1000 characters, so the 259 that come back show the cut name was saved,
    // not cut by the read.
    QCOMPARE(ProfileReadString(f.dir.SettingsFile(), "Dumper", "FileName2", "", 1000).size(),
             std::size_t{259});
}

void PageTests::chooserRefreshesAllRows() {
    Fixture f;
    f.Set("Settings", "State", "7");
    MainWindow& w = f.Started();
    w.OnConnected();
    const QString chosen = f.dir.File("image.bin");
    auto* edit1 = Find<QLineEdit>(w.Dumper(), "FileEdit1");
    auto* edit2 = Find<QLineEdit>(w.Dumper(), "FileEdit2");
    // Rows show the page's names; a stale text in row 1 is replaced by the refresh as well.
    edit1->setText("stale");
    ModalAnswerer answers;
    answers.Then([&](QWidget* d) { TypeFileName(d, chosen); });
    // The working directory is recorded so the test can confirm the chooser left it unchanged.
    const QString cwd = QDir::currentPath();
    Find<QPushButton>(w.Dumper(), "BrowseButton2")->click();
    QCOMPARE(answers.Seen(), QStringList{"FileChooser"});
    QCOMPARE(edit2->text(), chosen);
    // With no stored name, row 1 shows the page's default, "dump1.bin".
    QCOMPARE(edit1->text(), QStringLiteral("dump1.bin"));
    QCOMPARE(QDir::currentPath(), cwd);
    // FileName counts from zero, so index 1 is the second row, the one that was browsed.
    QCOMPARE(w.Dumper()->FileName(1), chosen.toStdString());
}

void PageTests::chooserEffects_data() {
    QTest::addColumn<bool>("dumper");
    QTest::addColumn<QString>("kind");  // "missing", "existing", "readonly", "noext"
    QTest::addColumn<bool>("taken");
    // 1 means the chooser alone. 2 means the chooser followed by the "replace it?" question. 3
    // means the chooser, a refusal box, then the chooser again, which is cancelled.
    QTest::addColumn<int>("dialogs");  // modal dialogs seen, the chooser included
    QTest::newRow("flasher needs an existing file") << false << "missing" << false << 3;
    QTest::newRow("flasher takes an existing file") << false << "existing" << true << 1;
    QTest::newRow("flasher takes a read-only file") << false << "readonly" << true << 1;
    QTest::newRow("dumper takes a new file") << true << "missing" << true << 1;
    QTest::newRow("dumper asks before replacing") << true << "existing" << true << 2;
    QTest::newRow("dumper refuses a read-only file") << true << "readonly" << false << 3;
    QTest::newRow("dumper adds .bin") << true << "noext" << true << 1;
    // The settings file keeps 259 characters of a name: a longer path would come back as the
    // name of another file at the next start.
    QTest::newRow("dumper refuses a path the settings file cannot keep")
        << true << "long" << false << 3;
    QTest::newRow("flasher refuses a path the settings file cannot keep")
        << false << "long" << false << 3;
}

void PageTests::chooserEffects() {
    QFETCH(bool, dumper);
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    QFETCH(int, dialogs);
    Fixture f;
    MainWindow& w = f.Started();
    w.OnConnected();
    FilePage* page = dumper ? static_cast<FilePage*>(w.Dumper()) : w.Flasher();
    // The "noext" case uses a name with no extension, so the Dumper's added ".bin" can be checked.
    QString name = f.dir.File(kind == "noext" ? "plain" : "file.bin");
    if (kind == "long") {
        // Two directories of 150 characters plus the fixture path push the name past 259
        // characters.
        const QString deep = QString(150, QChar('d')) + "/" + QString(150, QChar('e'));
        QVERIFY(QDir(f.dir.Path()).mkpath(deep));
        name = f.dir.File(deep + "/file.bin");
        QVERIFY(name.size() > 259);
    }
    // Every kind except "missing" and "noext" gets a one-byte file. The read-only kind then drops
    // write permission.
    if (kind == "existing" || kind == "readonly" || kind == "long") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        if (kind == "readonly") {
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        }
    }
    ModalAnswerer answers;
    answers.Then([&](QWidget* d) { TypeFileName(d, name); });
    if (dialogs == 2) {
        // Only the Dumper's existing-file row asks this question, and the answer is Yes.
        answers.Then([](QWidget* box) {  // "replace it?"
            static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        });
    }
    if (dialogs == 3) {
        // Accept dismisses the refusal box. Rejecting the reopened chooser gives up without a
        // name.
        answers.ThenAccept();  // the refusal
        answers.ThenReject();  // then give up in the chooser
    }
    Find<QPushButton>(page, "BrowseButton1")->click();
    QCOMPARE(answers.Unexpected(), QStringList{});
    QCOMPARE(answers.Seen().size(), dialogs);
    // The Dumper stores the name with ".bin" added, so the expected name is extended the same way.
    const QString expectedName = kind == "noext" ? name + ".bin" : name;
    QCOMPARE(page->FileName(0) == expectedName.toStdString(), taken);
    if (!taken) {
        // A refused name leaves the row at its default.
        QCOMPARE(page->FileName(0), std::string("dump1.bin"));
    }
}

void PageTests::startBeforeConnectIsRefused() {
    Fixture f;
    MainWindow& w = f.Started();
    w.OnConnected();  // the pages enabled, but no loader is running
    ModalAnswerer answers;
    QString text;
    answers.Then([&](QWidget* box) {
        text = static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->accept();
    });
    // The pages are enabled, but the link is still in STATE_BOOT, so Start only shows a refusal.
    Find<QPushButton>(w.Dumper(), "StartButton")->click();
    QCOMPARE(text, QStringLiteral("Please switch phone to SERIAL first!"));
    // The refusal starts nothing: the link state is unchanged.
    QCOMPARE(w.Link().State(), STATE_BOOT);
    answers.Then([&](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); });
    Find<QPushButton>(w.Flasher(), "StartButton")->click();
    // Seen counts both refusals, one from each page.
    QCOMPARE(answers.Seen().size(), 2);
}

// The Flasher page's options sit below its start button inside the part of the page the window
// shows, without overlapping; the controls above stay where the Dumper page has them.
void PageTests::flasherOptionsFitBelowTheFiles() {
    Fixture f;
    MainWindow& w = f.Started();
    FlasherPage* page = w.Flasher();
    QVERIFY(page->isVisible());
    const QRect start = Find<QPushButton>(page, "StartButton")->geometry();
    // These controls must sit exactly where the Dumper page places them, so the Flasher options
    // add no shift above.
    for (const char* name : {"StartButton", "FilesGroup", "FileEdit3", "BrowseButton3"}) {
        QCOMPARE(Find<QWidget>(page, name)->geometry(),
                 Find<QWidget>(w.Dumper(), name)->geometry());
    }
    const QList<QWidget*> options = {
        Find<QWidget>(page, "VerifyBox"), Find<QWidget>(page, "BackupBox"),
        Find<QWidget>(page, "BackupFolderLabel"), Find<QWidget>(page, "BackupFolderButton")};
    for (int i = 0; i < options.size(); ++i) {
        const QRect r = options[i]->geometry();
        // Each option must start at or below the start button's bottom edge and lie inside the
        // page's width and height.
        QVERIFY2(r.top() >= start.bottom() && r.bottom() < page->height() &&
                     r.right() < page->width() && options[i]->isVisible(),
                 qPrintable(options[i]->objectName()));
        // Comparing each option only with those after it checks every pair once.
        for (int j = i + 1; j < options.size(); ++j) {
            QVERIFY(!r.intersects(options[j]->geometry()));
        }
    }
}

// The options are written to [Quorlan] when changed, and read back by the next window. Ticking
// "Back up first" without a folder asks for one; giving up leaves it unticked.
void PageTests::flasherOptionsAreKept() {
    Fixture f;
    QVERIFY(QDir(f.dir.Path()).mkdir("backups"));
    const QString folder = f.dir.File("backups");
    {
        MainWindow& w = f.Started();
        w.OnConnected();
        auto* verify = Find<QCheckBox>(w.Flasher(), "VerifyBox");
        auto* backup = Find<QCheckBox>(w.Flasher(), "BackupBox");
        QCOMPARE(verify->text(), QStringLiteral("Verify after flashing"));
        QCOMPARE(backup->text(), QStringLiteral("Back up first"));
        QVERIFY(!verify->isChecked() && !backup->isChecked());
        verify->click();
        // The exact text shows that the tick alone wrote the option, with no close needed.
        QVERIFY(f.dir.SettingsText().contains("[Quorlan]\nVerifyAfterFlash=1\n"));

        ModalAnswerer answers;
        // Cancelling the folder chooser is the only answer queued for the first tick.
        answers.ThenReject();
        backup->click();
        QCOMPARE(answers.Seen(), QStringList{"FolderChooser"});
        QVERIFY(!backup->isChecked());
        // With no folder, the tick is undone and nothing is written.
        QVERIFY(!f.dir.SettingsText().contains("BackupFirst"));

        answers.Then([&](QWidget* d) { TypeFileName(d, folder); });
        backup->click();
        QCOMPARE(answers.Seen().size(), 2);
        QVERIFY(backup->isChecked());
        QCOMPARE(Find<QLabel>(w.Flasher(), "BackupFolderLabel")->toolTip(), folder);
        QCOMPARE(w.Flasher()->BackupFolder(), folder.toStdString());
        // Chosen once: ticking again takes the same folder without asking.
        backup->click();
        QVERIFY(f.dir.SettingsText().contains("BackupFirst=0"));
        backup->click();
        QVERIFY(backup->isChecked());
        QCOMPARE(answers.Seen().size(), 2);
        QCOMPARE(answers.Unexpected(), QStringList{});
        w.OnClose();
    }
    const QString settings = f.dir.SettingsText();
    // The keys are expected in this order, as the changes wrote them: VerifyAfterFlash, then
    // BackupFolder, then BackupFirst.
    QVERIFY2(settings.contains("[Quorlan]\nVerifyAfterFlash=1\nBackupFolder=" + folder +
                               "\nBackupFirst=1\n"),
             qPrintable(settings));
    // The first window is released before Started is called again, so the checks below run on a
    // window that read the saved section.
    f.window.reset();
    MainWindow& again = f.Started();
    QVERIFY(Find<QCheckBox>(again.Flasher(), "VerifyBox")->isChecked());
    QVERIFY(Find<QCheckBox>(again.Flasher(), "BackupBox")->isChecked());
    QCOMPARE(Find<QLabel>(again.Flasher(), "BackupFolderLabel")->toolTip(), folder);
}

QTEST_MAIN(PageTests)
#include "PageTests.moc"
