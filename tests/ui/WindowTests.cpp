// The main window without a phone: start-up, settings, layout, log, progress, the language
// switch and the keys that do nothing.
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

// Every slot builds its own window from a fresh fixture, so no state passes from one slot to the
// next.
class WindowTests : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesSettingsInOrder();
    void missingLoaderFileShowsMessageOnly();
    void userFolderLaunchWorksThere();
    void userFolderThatCannotBeUsedIsReported();
    void layoutFollowsLastTab_data();
    void layoutFollowsLastTab();
    void logLines_data();
    void logLines();
    void logKeepsSelectionAndFollowsOnlyAtEnd();
    void logLineLaysOutTabZero();
    void progressPanel_data();
    void progressPanel();
    void languageSwitchRetextsEverything();
    void enterAndEscapeDoNothing();
};

// A start without a settings file must show English defaults, and closing must write them back in
// a fixed order.
void WindowTests::firstStartWritesSettingsInOrder() {
    Fixture f;
    QVERIFY(!QFile::exists(QString::fromStdString(f.dir.SettingsFile())));
    MainWindow& w = f.Started();
    QCOMPARE(w.windowTitle(), QStringLiteral("Brindlemark/Dumper"));
    QCOMPARE(Find<QPushButton>(w.Client(), "ConnectButton")->text(),
             QStringLiteral("Switch to SERIAL"));
    QVERIFY(MenuAction(w, MENU_LANGUAGE_ENGLISH)->isChecked());
    QVERIFY(!MenuAction(w, MENU_LANGUAGE_RUSSIAN)->isChecked());
    QVERIFY(MenuAction(w, MENU_OPTIONS)->isEnabled());
    for (FilePage* page :
         {static_cast<FilePage*>(w.Flasher()), static_cast<FilePage*>(w.Dumper())}) {
        QCOMPARE(Find<QLineEdit>(page, "FileEdit1")->text(), QStringLiteral("dump1.bin"));
        QCOMPARE(Find<QLineEdit>(page, "FileEdit2")->text(), QStringLiteral("dump2.bin"));
        QCOMPARE(Find<QLineEdit>(page, "FileEdit3")->text(), QStringLiteral("dump3.bin"));
        // A page passes if it is disabled or its start button is, since no phone is connected.
        QVERIFY(!page->isEnabled() || !Find<QPushButton>(page, "StartButton")->isEnabled());
    }
    QVERIFY(Find<QCheckBox>(w.Selector(), "SystemBox")->isChecked());
    QVERIFY(!Find<QCheckBox>(w.Selector(), "ImageBox")->isChecked());
    QCOMPARE(w.RegionMask(), 1u);
    QCOMPARE(w.Tabs()->CurrentIndex(), 0);

    w.OnClose();
    QVERIFY(w.Ended());
    QVERIFY(!w.isVisible());
    // Blank lines are dropped, so only the keys and section headers are compared, in order.
    const QStringList lines = f.dir.SettingsText().split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {
        "[Settings]",          "Language=0",          "State=1",
        "ComPort=1",           "ComSpeed=115200",     "BlockSize=1024",
        "LastTab=0",           "[Flasher]",           "FileName1=dump1.bin",
        "FileName2=dump2.bin", "FileName3=dump3.bin", "[Dumper]",
        "FileName1=dump1.bin", "FileName2=dump2.bin", "FileName3=dump3.bin"};
    QCOMPARE(lines, expected);
}

// With false the fixture has no loader file, as the message checked below shows; the start must
// show only that message, never the window.
void WindowTests::missingLoaderFileShowsMessageOnly() {
    Fixture f(false);
    ModalAnswerer answers;
    QString message;
    bool windowVisible = true;
    // Records the message and whether the window is visible while the box is up.
    answers.Then([&](QWidget* box) {
        message = static_cast<QMessageBox*>(box)->text();
        windowVisible = f.window->isVisible();
        static_cast<QMessageBox*>(box)->accept();
    });
    MainWindow& w = f.Make();
    QCOMPARE(w.Run(), 0);
    QCOMPARE(answers.Seen(), QStringList{"MessageBox"});
    // Text 71, then the full path where the file is expected.
    QCOMPARE(message, QStringLiteral("Error opening quorlan.res!\nThe file is expected at ") +
                          QFileInfo(f.dir.Path()).canonicalFilePath() +
                          QStringLiteral("/Quorlan.res"));
    QVERIFY(!windowVisible);
    QVERIFY(!w.WasShown());
    QVERIFY(w.Ended());
    // Settings are still written when the run ends at the message.
    const QString settings = f.dir.SettingsText();
    // No tab was selected yet when the window ended.
    QVERIFY(settings.contains("LastTab=-1"));
    QVERIFY(settings.contains("[Dumper]"));
}

void WindowTests::userFolderLaunchWorksThere() {
    WorkDir started;  // the folder the program is started in
    UseEnglish();
    const QString home = started.File(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // HOME points into the temporary folder, so the user folder becomes HOME/Quorlan and nothing
    // outside the test is touched.
    EnvironmentOverride useHome("HOME", home);
    ModalAnswerer answers;
    QString message;
    answers.Then([&](QWidget* box) {
        message = static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->accept();
    });
    LaunchOptions options;
    options.userFolder = true;
    QCOMPARE(RunApplication(options), 0);
    QCOMPARE(answers.Seen(), QStringList{"MessageBox"});
    const QString folder = QFileInfo(home).canonicalFilePath() + QStringLiteral("/Quorlan");
    QCOMPARE(QDir::currentPath(), folder);
    QCOMPARE(message, QStringLiteral("Error opening quorlan.res!\nThe file is expected at ") +
                          folder + QStringLiteral("/Quorlan.res"));
    // The run read and wrote its settings in the folder, nothing where it was started.
    QVERIFY(QFile::exists(folder + QStringLiteral("/") + SettingsFileBaseName()));
    // The start folder must hold no files afterwards; settings and loader lookups all happen in
    // the user folder.
    QCOMPARE(QDir(started.Path()).entryList(QDir::Files), QStringList{});
}

void WindowTests::userFolderThatCannotBeUsedIsReported() {
    WorkDir started;
    UseEnglish();
    const QString home = started.File(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // A plain file named Quorlan in HOME blocks creating the folder, so the run returns 1, reports
    // the system's reason, and stays in the start folder.
    QFile inTheWay(home + QStringLiteral("/Quorlan"));
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    EnvironmentOverride useHome("HOME", home);
    ModalAnswerer answers;
    QString message;
    answers.Then([&](QWidget* box) {
        message = static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->accept();
    });
    LaunchOptions options;
    options.userFolder = true;
    QCOMPARE(RunApplication(options), 1);
    QCOMPARE(answers.Seen(), QStringList{"MessageBox"});
    QCOMPARE(message, QStringLiteral("The working folder cannot be used: ") + home +
                          QStringLiteral("/Quorlan: Not a directory"));
    QCOMPARE(QDir::currentPath(), QFileInfo(started.Path()).canonicalFilePath());
    QCOMPARE(QDir(started.Path()).entryList(QDir::Files), QStringList{});
}

// Stored tabs 0 and 1 show that page; 5 is out of range and -1 means none, and both leave the page
// area hidden.
void WindowTests::layoutFollowsLastTab_data() {
    QTest::addColumn<int>("lastTab");
    QTest::addColumn<bool>("pageArea");
    QTest::addColumn<QString>("visiblePage");
    QTest::newRow("flasher") << 0 << true << "FlasherPage";
    QTest::newRow("dumper") << 1 << true << "DumperPage";
    QTest::newRow("no such tab 5") << 5 << false << "";
    QTest::newRow("none -1") << -1 << false << "";
}

void WindowTests::layoutFollowsLastTab() {
    QFETCH(int, lastTab);
    QFETCH(bool, pageArea);
    QFETCH(QString, visiblePage);
    Fixture f;
    f.Set("Settings", "LastTab", std::to_string(lastTab));
    MainWindow& w = f.Started();
    // W and H are the client area's size; the expected geometries below are derived from them.
    const int W = w.Client()->width();
    const int H = w.Client()->height();
    const QRect tabs = w.Tabs()->geometry();
    QCOMPARE(tabs.topLeft(), QPoint(5, 40));
    QCOMPARE(tabs.width(), W - 10);
    QCOMPARE(w.LogView()->isVisible(), pageArea);
    QCOMPARE(w.Selector()->isVisible(), pageArea);
    QCOMPARE(w.Flasher()->isVisible(), visiblePage == "FlasherPage");
    QCOMPARE(w.Dumper()->isVisible(), visiblePage == "DumperPage");
    if (pageArea) {
        const int L = w.LogView()->contentsRect().height();
        // With the page area the tabs start at y 40 and end 5 pixels above the log: 40 + (H - L -
        // 52) = H - L - 12, while the log's top is H - L - 7. The log's height L + 2 puts its
        // bottom at H - 5.
        QCOMPARE(tabs.height(), H - L - 52);
        QCOMPARE(w.LogView()->geometry(), QRect(5, H - L - 7, W - 10, L + 2));
        const int S = w.Selector()->width();
        const int TW = tabs.width();
        const int TH = tabs.height();
        // Selector and page sit side by side inside the tabs: the selector at x 2, the page from x
        // 2 + S, each 27 pixels shorter than the tabs.
        QCOMPARE(w.Selector()->geometry(), QRect(2, 22, S, TH - 27));
        QCOMPARE(w.Dumper()->geometry(), QRect(2 + S, 22, TW - 7 - S, TH - 27));
        QCOMPARE(w.Flasher()->geometry(), w.Dumper()->geometry());
        // Laying out again keeps the log's height: the rules are stable.
        w.Tabs()->SetCurrentIndex(1 - lastTab);
        w.Tabs()->SetCurrentIndex(lastTab);
        QCOMPARE(w.LogView()->contentsRect().height(), L);
    } else {
        // Without a page the tabs fill down to H - 5, since 40 + (H - 45) = H - 5.
        QCOMPARE(tabs.height(), H - 45);
        QCOMPARE(w.Tabs()->CurrentIndex(), -1);
        // A change of tab lays out a page again.
        w.Tabs()->SetCurrentIndex(1);
        QVERIFY(w.LogView()->isVisible());
        QVERIFY(w.Dumper()->isVisible());
    }
}

// Trailing spaces, tabs and line ends are trimmed, and a line that is empty after trimming adds
// nothing.
void WindowTests::logLines_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<uint>("colour");
    QTest::addColumn<QString>("expected");  // empty: no line at all
    QTest::addColumn<QColor>("shown");
    QTest::newRow("plain black") << "Com port opened" << uint(COLOUR_BLACK) << "Com port opened"
                                 << QColor(0, 0, 0);
    QTest::newRow("grey") << "Thread started" << uint(COLOUR_GREY) << "Thread started"
                          << QColor(127, 127, 127);
    QTest::newRow("green") << "Phone switched to serial mode!" << uint(COLOUR_GREEN)
                           << "Phone switched to serial mode!" << QColor(50, 200, 50);
    QTest::newRow("red") << "Timeout (Serial:123)" << uint(COLOUR_RED) << "Timeout (Serial:123)"
                         << QColor(255, 0, 0);
    QTest::newRow("trimmed") << " \t Response [0x5]\r\n"
                             << uint(COLOUR_GREY) << "Response [0x5]" << QColor(127, 127, 127);
    QTest::newRow("empty") << "" << uint(COLOUR_BLACK) << "" << QColor();
    QTest::newRow("white space") << " \r\n\t " << uint(COLOUR_RED) << "" << QColor();
}

namespace {

// "first line" and enough lines after it that the log scrolls.
void FillLog(MainWindow& w) {
    // Adds 41 lines in all, the count later checks start from.
    w.OnLog("first line", COLOUR_BLACK);
    for (int i = 0; i < 40; ++i) {
        w.OnLog("filler line to make the log scroll", COLOUR_GREY);
    }
}

}  // namespace

void WindowTests::logLines() {
    QFETCH(QString, input);
    QFETCH(uint, colour);
    QFETCH(QString, expected);
    QFETCH(QColor, shown);
    Fixture f;
    f.Set("Settings", "LastTab", "1");
    MainWindow& w = f.Started();
    FillLog(w);
    QScrollBar* bar = w.LogView()->verticalScrollBar();
    // Scrolls to the top, as a user reading back would; a new line must not move the view.
    bar->setValue(0);
    const QByteArray utf8 = input.toUtf8();
    w.OnLog(utf8.constData(), colour);
    const std::vector<LogLine> lines = ReadLog(w.LogView());
    if (expected.isEmpty()) {
        // Still 41 lines: the empty or blank input added nothing.
        QCOMPARE(lines.size(), std::size_t{41});
        QCOMPARE(bar->value(), 0);  // no scrolling either
        return;
    }
    QCOMPARE(lines.size(), std::size_t{42});
    QCOMPARE(lines.back().text, expected);
    QCOMPARE(lines.back().colour, shown);
    // Each line carries a prefix of a time in brackets and a space, checked apart from the text.
    QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] $"))
                .match(lines.back().prefix)
                .hasMatch());
    QCOMPARE(lines.front().text, QStringLiteral("first line"));
    QCOMPARE(bar->value(), 0);  // scrolled back by the user: the view stays where it is
}

// A new line keeps what the user has selected, in its own colour, and the place the user
// scrolled to; a view that shows the end follows the new line.
void WindowTests::logKeepsSelectionAndFollowsOnlyAtEnd() {
    Fixture f;
    f.Set("Settings", "LastTab", "1");
    MainWindow& w = f.Started();
    FillLog(w);
    QTextEdit* log = w.LogView();
    QScrollBar* bar = log->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    // The user selects "first line" (after its time prefix) and scrolls up to it.
    QTextCursor select(log->document());
    // Skips the 11-character time prefix "[hh:mm:ss] " and selects the 10 characters of "first
    // line", positions 11 to 21.
    select.setPosition(11);
    select.setPosition(21, QTextCursor::KeepAnchor);
    log->setTextCursor(select);
    QCOMPARE(log->textCursor().selectedText(), QStringLiteral("first line"));
    bar->setValue(0);
    w.OnLog("a red line", COLOUR_RED);
    QCOMPARE(log->textCursor().selectedText(), QStringLiteral("first line"));
    // The new line's red must not spill into the earlier text or the selection.
    QCOMPARE(ReadLog(log).front().colour, QColor(0, 0, 0));
    QCOMPARE(ReadLog(log).back().colour, QColor(255, 0, 0));
    QCOMPARE(bar->value(), 0);
    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    w.OnLog("one more line", COLOUR_GREY);
    // The new line makes the document taller, so a larger maximum with value at maximum shows the
    // view followed it.
    QVERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());
}

void WindowTests::logLineLaysOutTabZero() {
    Fixture f;
    MainWindow& w = f.Started();
    const QRect laidOut = w.Tabs()->geometry();
    // Tab 0 selected: a line lays tab 0 out again.
    w.Tabs()->setGeometry(5, 40, 100, 100);
    w.Flasher()->hide();
    w.OnLog("a line", COLOUR_GREY);
    QCOMPARE(w.Tabs()->geometry(), laidOut);
    QVERIFY(w.Flasher()->isVisible());
    QCOMPARE(w.Tabs()->CurrentIndex(), 0);
    // Tab 1 selected: a line leaves the tabs as they are.
    w.Tabs()->SetCurrentIndex(1);
    w.Tabs()->setGeometry(5, 40, 100, 100);
    w.OnLog("another line", COLOUR_GREY);
    QCOMPARE(w.Tabs()->geometry(), QRect(5, 40, 100, 100));
    QCOMPARE(w.Tabs()->CurrentIndex(), 1);
    // No tab selected (a stored LastTab of 5): a line changes nothing either, and the window
    // saves -1.
    w.Tabs()->SetCurrentIndex(5);
    w.OnLog("third line", COLOUR_GREY);
    QCOMPARE(w.Tabs()->geometry(), QRect(5, 40, 100, 100));
    w.OnClose();
    QVERIFY(f.dir.SettingsText().contains("LastTab=-1\n"));
}

// The expected maximum is the count of units minus one, kept to 16 bits: 1048576 / 128 = 8192
// units gives 8191. The value is units done minus one, 524288 / 128 - 1 = 4095; rows with no unit
// done expect 0.
void WindowTests::progressPanel_data() {
    QTest::addColumn<uint>("total");
    QTest::addColumn<uint>("unit");
    QTest::addColumn<uint>("done");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("counter");
    QTest::newRow("blocks half way")
        << 1048576u << 128u << 524288u << 8191 << 4095 << "524288/1048576";
    QTest::newRow("upload by 4") << 4000u << 4u << 4000u << 999 << 999 << "4000/4000";
    QTest::newRow("total below unit") << 100u << 128u << 100u << 65535 << 0 << "100/100";
    QTest::newRow("nothing done yet") << 1024u << 128u << 0u << 7 << 0 << "0/1024";
    // 70000 units give 69999, which in 16 bits is 69999 - 65536 = 4463.
    QTest::newRow("only 16 bits of the range")
        << 128u * 70000u << 128u << 128u * 70000u << ((70000 - 1) & 0xFFFF)
        << ((70000 - 1) & 0xFFFF) << QString("%1/%1").arg(128 * 70000);
}

void WindowTests::progressPanel() {
    QFETCH(uint, total);
    QFETCH(uint, unit);
    QFETCH(uint, done);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, counter);
    Fixture f;
    MainWindow& w = f.Started();
    auto* bar = Find<QProgressBar>(w.Client(), "ProgressBar");
    auto* label = Find<QLabel>(w.Client(), "ProgressLabel");
    auto* count = Find<QLabel>(w.Client(), "ProgressCounter");
    // The progress widgets stay hidden until a transfer begins and hide again when it ends.
    QVERIFY(!bar->isVisible() && !label->isVisible() && !count->isVisible());

    w.OnProgressBegin("Receive started", "Receiving...", total, unit, COLOUR_BLACK);
    QVERIFY(bar->isVisible() && label->isVisible() && count->isVisible());
    QCOMPARE(label->text(), QStringLiteral("Receiving..."));
    QCOMPARE(count->text(), QStringLiteral("0/%1").arg(total));
    QCOMPARE(bar->value(), 0);
    if (maximum > 0) {
        QCOMPARE(bar->maximum(), maximum);
    }
    w.OnProgressStep(done, unit);
    QCOMPARE(bar->value(), value);
    QCOMPARE(count->text(), counter);
    w.OnProgressEnd("Receive finished!", COLOUR_BLACK);
    QVERIFY(!bar->isVisible() && !label->isVisible() && !count->isVisible());
    // Only the begin and end texts reach the log; the steps update the bar and counter alone.
    QCOMPARE(LogTexts(w.LogView()), (QStringList{"Receive started", "Receive finished!"}));
}

void WindowTests::languageSwitchRetextsEverything() {
    Fixture f;
    f.Set("Settings", "LastTab", "1");
    MainWindow& w = f.Started();
    w.OnLanguageRussian();
    // If the Russian module failed to load, every comparison against Text() below would check
    // English against English, so this check comes first.
    QVERIFY2(CurrentTextModule() != &EnglishTextModule(), "the language module did not load");
    QCOMPARE(Find<QPushButton>(w.Client(), "ConnectButton")->text(),
             QStringLiteral("Подключиться"));
    QCOMPARE(w.windowTitle(), Text(TEXT_TITLE));
    QCOMPARE(w.Tabs()->Bar()->tabText(0), Text(TEXT_FLASHER));
    QCOMPARE(w.Tabs()->Bar()->tabText(1), Text(TEXT_DUMPER));
    // The comparisons with English make sure the texts really changed, not merely that both sides
    // agree.
    QVERIFY(w.Tabs()->Bar()->tabText(0) != English(TEXT_FLASHER));
    QCOMPARE(w.Tabs()->CurrentIndex(), 1);
    QVERIFY(w.Dumper()->isVisible());
    QCOMPARE(Find<QGroupBox>(w.Flasher(), "FilesGroup")->title(), Text(TEXT_FILES));
    QCOMPARE(Find<QGroupBox>(w.Dumper(), "FilesGroup")->title(), Text(TEXT_FILES));
    QCOMPARE(Find<QPushButton>(w.Flasher(), "StartButton")->text(), Text(TEXT_FLASH));
    QCOMPARE(Find<QPushButton>(w.Dumper(), "StartButton")->text(), Text(TEXT_DUMP));
    QCOMPARE(Find<QGroupBox>(w.Selector(), "SelectBinGroup")->title(), Text(TEXT_SELECT_BIN));
    QCOMPARE(Find<QCheckBox>(w.Selector(), "SystemBox")->text(), Text(TEXT_SYSTEM_BIN));
    QCOMPARE(Find<QCheckBox>(w.Selector(), "ImageBox")->text(), Text(TEXT_IMAGE_BIN));
    QCOMPARE(Find<QCheckBox>(w.Selector(), "DataBox")->text(), Text(TEXT_DATA_BIN));
    QVERIFY(Find<QCheckBox>(w.Selector(), "DataBox")->text() != English(TEXT_DATA_BIN));
    // Collects the top menu titles as shown now, after the switch rebuilt them.
    const QStringList top = [&] {
        QStringList t;
        for (QAction* a : w.MenuBar()->actions()) {
            t << a->text();
        }
        return t;
    }();
    QCOMPARE(top, (QStringList{"Файл", "Настройка", "Справка"}));
    QVERIFY(MenuAction(w, MENU_LANGUAGE_RUSSIAN)->isChecked());
    QVERIFY(!MenuAction(w, MENU_LANGUAGE_ENGLISH)->isChecked());
    // The language choice is written to the settings file at once, not only when the window
    // closes.
    QCOMPARE(ReadSetting(f.dir.SettingsFile(), SETTING_LANGUAGE), LANGUAGE_RUSSIAN);
    // And back.
    MenuAction(w, MENU_LANGUAGE_ENGLISH)->trigger();
    QCOMPARE(Find<QPushButton>(w.Client(), "ConnectButton")->text(),
             QStringLiteral("Switch to SERIAL"));
    QCOMPARE(w.Tabs()->Bar()->tabText(1), QStringLiteral("Dumper"));
    QCOMPARE(ReadSetting(f.dir.SettingsFile(), SETTING_LANGUAGE), LANGUAGE_ENGLISH);
}

// Escape, Return and Enter must not close the window, connect, or open any dialog.
void WindowTests::enterAndEscapeDoNothing() {
    Fixture f;
    MainWindow& w = f.Started();
    ModalAnswerer answers;
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Enter);
    QVERIFY(w.isVisible());
    QVERIFY(!w.Ended());
    QCOMPARE(w.Link().PortOpen(), false);
    QCOMPARE(answers.Seen(), QStringList{});
    // Exit in the File menu is a close request.
    MenuAction(w, MENU_EXIT)->trigger();
    QVERIFY(w.Ended());
}

QTEST_MAIN(WindowTests)
#include "WindowTests.moc"
