// The main window, its pages and dialogs without a phone: start-up, settings, layout, log,
// progress, region selector, file rows, Options, About, warnings and the language switch.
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
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

template <class T>
T* Find(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) {
        qFatal("no control %s", name);
    }
    return w;
}

QAction* MenuAction(MainWindow& w, int command) {
    return w.MenuBar()->findChild<QAction*>(QStringLiteral("Menu%1").arg(command));
}

// Types a name into a file chooser and presses its accept button, as a user does.
void TypeFileName(QWidget* chooser, const QString& name) {
    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    static_cast<QDialog*>(chooser)->accept();
}

QString English(int id) {
    return QString::fromStdString(EnglishTextModule().Find(id));
}

// Sets an environment variable for the lifetime of the object.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentOverride() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The settings file's name that this test program uses ("quorlan_ui_window_tests.ini").
QString SettingsFileBaseName() {
    return QFileInfo(QString::fromStdString(SettingsFileName())).fileName();
}

struct Fixture {
    WorkDir dir;
    RecordingSound* sound = nullptr;
    std::unique_ptr<MainWindow> window;

    explicit Fixture(bool loaderFile = true) {
        UseEnglish();
        if (loaderFile) {
            dir.MakeLoaderFile();
        }
    }
    ~Fixture() { window.reset(); }
    void Set(std::string_view section, std::string_view key, const std::string& value) {
        ProfileWriteString(dir.SettingsFile(), section, key, value);
    }
    MainWindow& Make() {
        auto s = std::make_unique<RecordingSound>();
        sound = s.get();
        window = std::make_unique<MainWindow>(std::move(s));
        return *window;
    }
    MainWindow& Started() {
        MainWindow& w = Make();
        if (!w.Start()) {
            qFatal("the window ended at start");
        }
        w.show();
        return w;
    }
};

}  // namespace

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
    void logLineLaysOutTabZero();
    void progressPanel_data();
    void progressPanel();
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
    void options_data();
    void options();
    void optionsShowTheDeviceOfEachPort();
    void optionsBindComThreeAndNothingElse();
    void optionsFollowDevicesPluggedInAndOut();
    void firstStartWithACable_data();
    void firstStartWithACable();
    void aboutShowsVersion();
    void warningHiddenByValue_data();
    void warningHiddenByValue();
    void warningHideOkAndEscape();
    void languageSwitchRetextsEverything();
    void enterAndEscapeDoNothing();
};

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
        QVERIFY(!page->isEnabled() || !Find<QPushButton>(page, "StartButton")->isEnabled());
    }
    QVERIFY(Find<QCheckBox>(w.Selector(), "SystemBox")->isChecked());
    QVERIFY(!Find<QCheckBox>(w.Selector(), "ImageBox")->isChecked());
    QCOMPARE(w.RegionMask(), 1u);
    QCOMPARE(w.Tabs()->CurrentIndex(), 0);

    w.OnClose();
    QVERIFY(w.Ended());
    QVERIFY(!w.isVisible());
    const QStringList lines = f.dir.SettingsText().split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {
        "[Settings]",          "Language=0",          "State=1",
        "ComPort=1",           "ComSpeed=115200",     "BlockSize=1024",
        "LastTab=0",           "[Flasher]",           "FileName1=dump1.bin",
        "FileName2=dump2.bin", "FileName3=dump3.bin", "[Dumper]",
        "FileName1=dump1.bin", "FileName2=dump2.bin", "FileName3=dump3.bin"};
    QCOMPARE(lines, expected);
}

void WindowTests::missingLoaderFileShowsMessageOnly() {
    Fixture f(false);
    ModalAnswerer answers;
    QString message;
    bool windowVisible = true;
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
    QCOMPARE(QDir(started.Path()).entryList(QDir::Files), QStringList{});
}

void WindowTests::userFolderThatCannotBeUsedIsReported() {
    WorkDir started;
    UseEnglish();
    const QString home = started.File(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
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
        QCOMPARE(tabs.height(), H - L - 52);
        QCOMPARE(w.LogView()->geometry(), QRect(5, H - L - 7, W - 10, L + 2));
        const int S = w.Selector()->width();
        const int TW = tabs.width();
        const int TH = tabs.height();
        QCOMPARE(w.Selector()->geometry(), QRect(2, 22, S, TH - 27));
        QCOMPARE(w.Dumper()->geometry(), QRect(2 + S, 22, TW - 7 - S, TH - 27));
        QCOMPARE(w.Flasher()->geometry(), w.Dumper()->geometry());
        // Laying out again keeps the log's height: the rules are stable.
        w.Tabs()->SetCurrentIndex(1 - lastTab);
        w.Tabs()->SetCurrentIndex(lastTab);
        QCOMPARE(w.LogView()->contentsRect().height(), L);
    } else {
        QCOMPARE(tabs.height(), H - 45);
        QCOMPARE(w.Tabs()->CurrentIndex(), -1);
        // A change of tab lays out a page again.
        w.Tabs()->SetCurrentIndex(1);
        QVERIFY(w.LogView()->isVisible());
        QVERIFY(w.Dumper()->isVisible());
    }
}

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

void WindowTests::logLines() {
    QFETCH(QString, input);
    QFETCH(uint, colour);
    QFETCH(QString, expected);
    QFETCH(QColor, shown);
    Fixture f;
    f.Set("Settings", "LastTab", "1");
    MainWindow& w = f.Started();
    w.OnLog("first line", COLOUR_BLACK);
    for (int i = 0; i < 40; ++i) {
        w.OnLog("filler line to make the log scroll", COLOUR_GREY);
    }
    QScrollBar* bar = w.LogView()->verticalScrollBar();
    bar->setValue(0);
    const QByteArray utf8 = input.toUtf8();
    w.OnLog(utf8.constData(), colour);
    const std::vector<LogLine> lines = ReadLog(w.LogView());
    if (expected.isEmpty()) {
        QCOMPARE(lines.size(), std::size_t{41});
        QCOMPARE(bar->value(), 0);  // no scrolling either
        return;
    }
    QCOMPARE(lines.size(), std::size_t{42});
    QCOMPARE(lines.back().text, expected);
    QCOMPARE(lines.back().colour, shown);
    QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] $"))
                .match(lines.back().prefix)
                .hasMatch());
    QCOMPARE(lines.front().text, QStringLiteral("first line"));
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
    QCOMPARE(LogTexts(w.LogView()), (QStringList{"Receive started", "Receive finished!"}));
}

void WindowTests::regionMask_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<bool>>("boxes");
    QTest::addColumn<uint>("mask");
    QTest::newRow("5: System and Data") << 5 << QList<bool>{true, false, true} << 5u;
    QTest::newRow("0: nothing") << 0 << QList<bool>{false, false, false} << 0u;
    QTest::newRow("2: Image") << 2 << QList<bool>{false, true, false} << 2u;
    QTest::newRow("6: Image and Data") << 6 << QList<bool>{false, true, true} << 6u;
    QTest::newRow("9: bit 3 ignored") << 9 << QList<bool>{true, false, false} << 1u;
}

void WindowTests::regionMask() {
    QFETCH(int, state);
    QFETCH(QList<bool>, boxes);
    QFETCH(uint, mask);
    Fixture f;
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
            const bool on = (mask >> i) & 1u;
            QCOMPARE(Find<QLineEdit>(page, edits[i])->isEnabled(), on);
            QCOMPARE(Find<QPushButton>(page, browse[i])->isEnabled(), on);
        }
    }
    QVERIFY(Find<QCheckBox>(w.Selector(), "SystemBox")->isEnabled());
    w.OnBusy();
    QVERIFY(!Find<QPushButton>(w.Dumper(), "StartButton")->isEnabled());
    QVERIFY(!Find<QCheckBox>(w.Selector(), "DataBox")->isEnabled());
    w.OnClose();
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("State=%1\n").arg(mask)));
}

void WindowTests::uncheckingDataGreysRowThree() {
    Fixture f;
    f.Set("Settings", "State", "7");
    MainWindow& w = f.Started();
    w.OnConnected();
    QVERIFY(Find<QLineEdit>(w.Flasher(), "FileEdit3")->isEnabled());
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

void WindowTests::longFileNamesAreCut() {
    Fixture f;
    const std::string longName(300, 'a');
    f.Set("Dumper", "FileName2", longName);
    f.Set("Flasher", "FileName3", longName + ".bin");
    MainWindow& w = f.Started();
    QCOMPARE(Find<QLineEdit>(w.Dumper(), "FileEdit2")->text(),
             QString::fromStdString(longName.substr(0, 259)));
    QCOMPARE(Find<QLineEdit>(w.Flasher(), "FileEdit3")->text().size(), 259);
    w.OnClose();
    QCOMPARE(ProfileReadString(f.dir.SettingsFile(), "Dumper", "FileName2", "", 1000).size(),
             std::size_t{259});
}

void WindowTests::chooserRefreshesAllRows() {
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
    const QString cwd = QDir::currentPath();
    Find<QPushButton>(w.Dumper(), "BrowseButton2")->click();
    QCOMPARE(answers.Seen(), QStringList{"FileChooser"});
    QCOMPARE(edit2->text(), chosen);
    QCOMPARE(edit1->text(), QStringLiteral("dump1.bin"));
    QCOMPARE(QDir::currentPath(), cwd);
    QCOMPARE(w.Dumper()->FileName(1), chosen.toStdString());
}

void WindowTests::chooserEffects_data() {
    QTest::addColumn<bool>("dumper");
    QTest::addColumn<QString>("kind");  // "missing", "existing", "readonly", "noext"
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("dialogs");  // modal dialogs seen, the chooser included
    QTest::newRow("flasher needs an existing file") << false << "missing" << false << 3;
    QTest::newRow("flasher takes an existing file") << false << "existing" << true << 1;
    QTest::newRow("flasher takes a read-only file") << false << "readonly" << true << 1;
    QTest::newRow("dumper takes a new file") << true << "missing" << true << 1;
    QTest::newRow("dumper asks before replacing") << true << "existing" << true << 2;
    QTest::newRow("dumper refuses a read-only file") << true << "readonly" << false << 3;
    QTest::newRow("dumper adds .bin") << true << "noext" << true << 1;
}

void WindowTests::chooserEffects() {
    QFETCH(bool, dumper);
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    QFETCH(int, dialogs);
    Fixture f;
    MainWindow& w = f.Started();
    w.OnConnected();
    FilePage* page = dumper ? static_cast<FilePage*>(w.Dumper()) : w.Flasher();
    QString name = f.dir.File(kind == "noext" ? "plain" : "file.bin");
    if (kind == "existing" || kind == "readonly") {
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
        answers.Then([](QWidget* box) {  // "replace it?"
            static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        });
    }
    if (dialogs == 3) {
        answers.ThenAccept();  // the refusal
        answers.ThenReject();  // then give up in the chooser
    }
    Find<QPushButton>(page, "BrowseButton1")->click();
    QCOMPARE(answers.Unexpected(), QStringList{});
    QCOMPARE(answers.Seen().size(), dialogs);
    const QString expectedName = kind == "noext" ? name + ".bin" : name;
    QCOMPARE(page->FileName(0) == expectedName.toStdString(), taken);
    if (!taken) {
        QCOMPARE(page->FileName(0), std::string("dump1.bin"));
    }
}

void WindowTests::startBeforeConnectIsRefused() {
    Fixture f;
    MainWindow& w = f.Started();
    w.OnConnected();  // the pages enabled, but no loader is running
    ModalAnswerer answers;
    QString text;
    answers.Then([&](QWidget* box) {
        text = static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->accept();
    });
    Find<QPushButton>(w.Dumper(), "StartButton")->click();
    QCOMPARE(text, QStringLiteral("Please switch phone to SERIAL first!"));
    QCOMPARE(w.Link().State(), STATE_BOOT);
    answers.Then([&](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); });
    Find<QPushButton>(w.Flasher(), "StartButton")->click();
    QCOMPARE(answers.Seen().size(), 2);
}

// The Flasher page's options sit below its start button inside the part of the page the window
// shows, without overlapping; the controls above stay where the Dumper page has them.
void WindowTests::flasherOptionsFitBelowTheFiles() {
    Fixture f;
    MainWindow& w = f.Started();
    FlasherPage* page = w.Flasher();
    QVERIFY(page->isVisible());
    const QRect start = Find<QPushButton>(page, "StartButton")->geometry();
    for (const char* name : {"StartButton", "FilesGroup", "FileEdit3", "BrowseButton3"}) {
        QCOMPARE(Find<QWidget>(page, name)->geometry(),
                 Find<QWidget>(w.Dumper(), name)->geometry());
    }
    const QList<QWidget*> options = {
        Find<QWidget>(page, "VerifyBox"), Find<QWidget>(page, "BackupBox"),
        Find<QWidget>(page, "BackupFolderLabel"), Find<QWidget>(page, "BackupFolderButton")};
    for (int i = 0; i < options.size(); ++i) {
        const QRect r = options[i]->geometry();
        QVERIFY2(r.top() >= start.bottom() && r.bottom() < page->height() &&
                     r.right() < page->width() && options[i]->isVisible(),
                 qPrintable(options[i]->objectName()));
        for (int j = i + 1; j < options.size(); ++j) {
            QVERIFY(!r.intersects(options[j]->geometry()));
        }
    }
}

// The options are written to [Quorlan] when changed, and read back by the next window. Ticking
// "Back up first" without a folder asks for one; giving up leaves it unticked.
void WindowTests::flasherOptionsAreKept() {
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
        QVERIFY(f.dir.SettingsText().contains("[Quorlan]\nVerifyAfterFlash=1\n"));

        ModalAnswerer answers;
        answers.ThenReject();
        backup->click();
        QCOMPARE(answers.Seen(), QStringList{"FolderChooser"});
        QVERIFY(!backup->isChecked());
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
    QVERIFY2(settings.contains("[Quorlan]\nVerifyAfterFlash=1\nBackupFolder=" + folder +
                               "\nBackupFirst=1\n"),
             qPrintable(settings));
    f.window.reset();
    MainWindow& again = f.Started();
    QVERIFY(Find<QCheckBox>(again.Flasher(), "VerifyBox")->isChecked());
    QVERIFY(Find<QCheckBox>(again.Flasher(), "BackupBox")->isChecked());
    QCOMPARE(Find<QLabel>(again.Flasher(), "BackupFolderLabel")->toolTip(), folder);
}

void WindowTests::options_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("block");
    QTest::addColumn<QStringList>("checked");  // object names of the checked buttons
    QTest::addColumn<QString>("click");        // a button to click first, or empty
    QTest::addColumn<bool>("ok");              // Ok, else Escape
    QTest::addColumn<QList<int>>("after");     // port, speed, block after the dialog
    QTest::newRow("presets") << 3 << 460800 << 4096
                             << QStringList{"COM3", "Speed460800", "Block4096"} << "" << true
                             << QList<int>{3, 460800, 4096};
    QTest::newRow("choose COM8 and 8192")
        << 1 << 115200 << 1024 << QStringList{"COM1", "Speed115200", "Block1024"}
        << "COM8,Block8192,Speed230400" << true << QList<int>{8, 230400, 8192};
    QTest::newRow("speed not in the list") << 2 << 38400 << 2048 << QStringList{"COM2", "Block2048"}
                                           << "" << true << QList<int>{2, 38400, 2048};
    // No COM button chosen: Ok keeps the port the window had (never "COM0").
    QTest::newRow("port 9 and Ok keeps 9")
        << 9 << 115200 << 1024 << QStringList{"Speed115200", "Block1024"} << "" << true
        << QList<int>{9, 115200, 1024};
    QTest::newRow("Escape after changes")
        << 4 << 230400 << 1024 << QStringList{"COM4", "Speed230400", "Block1024"}
        << "COM6,Speed460800,Block8192" << false << QList<int>{4, 230400, 1024};
    QTest::newRow("Escape with port 9")
        << 9 << 115200 << 1024 << QStringList{"Speed115200", "Block1024"} << "COM1" << false
        << QList<int>{9, 115200, 1024};
}

void WindowTests::options() {
    QFETCH(int, port);
    QFETCH(int, speed);
    QFETCH(int, block);
    QFETCH(QStringList, checked);
    QFETCH(QString, click);
    QFETCH(bool, ok);
    QFETCH(QList<int>, after);
    Fixture f;
    f.Set("Settings", "ComPort", std::to_string(port));
    f.Set("Settings", "ComSpeed", std::to_string(speed));
    f.Set("Settings", "BlockSize", std::to_string(block));
    MainWindow& w = f.Started();
    ModalAnswerer answers;
    QStringList seenChecked;
    QString title;
    QStringList groups;
    answers.Then([&](QWidget* d) {
        title = d->windowTitle();
        for (auto* g : d->findChildren<QGroupBox*>()) {
            groups << g->title();
        }
        for (auto* b : d->findChildren<QRadioButton*>()) {
            if (b->isChecked()) {
                seenChecked << b->objectName();
            }
        }
        if (!click.isEmpty()) {
            for (const QString& name : click.split(',')) {
                d->findChild<QRadioButton*>(name)->click();
            }
        }
        if (ok) {
            d->findChild<QPushButton*>("OkButton")->click();
        } else {
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    MenuAction(w, MENU_OPTIONS)->trigger();
    QCOMPARE(answers.Seen(), QStringList{"OptionsDialog"});
    QCOMPARE(title, QStringLiteral("Options"));
    groups.sort();
    QCOMPARE(groups, (QStringList{"Block:", "COM port:", "Speed:"}));
    seenChecked.sort();
    checked.sort();
    QCOMPARE(seenChecked, checked);
    QCOMPARE(w.ComPort(), after[0]);
    QCOMPARE(w.ComSpeed(), after[1]);
    QCOMPARE(w.BlockSizeValue(), after[2]);
    w.OnClose();
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("ComPort=%1\n").arg(after[0])));
}

namespace {

const std::string kFtdiLink = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

SerialDevice FtdiAdapter() {
    SerialDevice d{"/dev/ttyUSB0", "ftdi_sio",        "0403",    "6001",
                   "FTDI",         "FT232R USB UART", "A50285BI"};
    d.byId = kFtdiLink;
    return d;
}
SerialDevice AcmDevice() {
    return {"/dev/ttyACM0", "cdc_acm", "2e04", "0300", "Nokia", "", ""};
}
SerialDevice Ch340Adapter() {
    return {"/dev/ttyUSB1", "ch341", "1a86", "7523", "", "USB2.0-Serial", ""};
}
SerialDevice OnboardUart() {
    return {"/dev/ttyS0", "serial8250", "", "", "", "", ""};
}

OptionsDialog::PortDevices DefaultPorts() {
    OptionsDialog::PortDevices ports;
    for (int n = 1; n <= OPTION_PORT_COUNT; ++n) {
        ports[static_cast<std::size_t>(n - 1)] = DefaultPortDevice(n);
    }
    return ports;
}

QStringList RowTexts(QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        texts << list->item(row)->text();
    }
    return texts;
}

std::vector<std::string> Paths(std::initializer_list<std::string> paths) {
    return paths;
}

}  // namespace

// Each COM button tells its device; the line under the groups and the list's selection follow
// the checked button.
void WindowTests::optionsShowTheDeviceOfEachPort() {
    UseEnglish();
    FakeDevices devices({AcmDevice(), FtdiAdapter(), OnboardUart()});
    OptionsDialog::PortDevices ports = DefaultPorts();
    ports[1] = "/dev/ttyACM0";
    ports[3] = kFtdiLink;
    OptionsDialog d(2, 115200, 1024, ports, devices.Source(), nullptr);
    d.show();
    auto* list = Find<QListWidget>(&d, "DeviceList");
    auto* line = Find<QLabel>(&d, "PortDevice");
    QCOMPARE(Find<QRadioButton>(&d, "COM1")->toolTip(), QStringLiteral("COM1: /dev/ttyS0"));
    QCOMPARE(Find<QRadioButton>(&d, "COM2")->toolTip(),
             QStringLiteral("COM2: /dev/ttyACM0\nNokia"));
    QCOMPARE(Find<QRadioButton>(&d, "COM3")->toolTip(),
             QStringLiteral("COM3: /dev/ttyS2 (not present)"));
    QCOMPARE(Find<QRadioButton>(&d, "COM4")->toolTip(),
             QString::fromStdString("COM4: " + kFtdiLink) +
                 QStringLiteral("\nFTDI FT232R USB UART, serial number A50285BI"));
    QCOMPARE(line->text(), QStringLiteral("COM2: /dev/ttyACM0\nNokia"));
    QCOMPARE(Find<QLabel>(&d, "DevicesLabel")->text(), QStringLiteral("Serial devices present:"));
    QCOMPARE(Find<QPushButton>(&d, "CancelButton")->text(), QStringLiteral("Cancel"));
    // The port's default first, then the devices as found; each row binds the stable path.
    QCOMPARE(RowTexts(list),
             (QStringList{"Default: /dev/ttyS1 (not present)", "/dev/ttyACM0  Nokia",
                          "/dev/ttyUSB0  FTDI FT232R USB UART", "/dev/ttyS0"}));
    QCOMPARE(d.RowPaths(), Paths({"/dev/ttyS1", "/dev/ttyACM0", kFtdiLink, "/dev/ttyS0"}));
    QCOMPARE(list->currentRow(), 1);

    Find<QRadioButton>(&d, "COM3")->click();
    QCOMPARE(line->text(), QStringLiteral("COM3: /dev/ttyS2 (not present)"));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Default: /dev/ttyS2 (not present)"));
    QCOMPARE(list->currentRow(), 0);
    Find<QRadioButton>(&d, "COM1")->click();
    QCOMPARE(list->item(0)->text(), QStringLiteral("Default: /dev/ttyS0"));
    QCOMPARE(list->currentRow(), 0);
    Find<QRadioButton>(&d, "COM4")->click();
    QCOMPARE(list->currentRow(), 2);
    // Looking is not choosing: nothing to bind.
    d.accept();
    QCOMPARE(d.Choice().bindings, std::vector<PortBindingChoice>{});
    QCOMPARE(d.Choice().portIndex, 3);

    // A port no button stands for (from an edited settings file): nothing to bind it to.
    OptionsDialog none(9, 115200, 1024, ports, devices.Source(), nullptr);
    none.show();
    QCOMPARE(Find<QLabel>(&none, "PortDevice")->text(), QStringLiteral("No COM port chosen"));
    QVERIFY(!Find<QListWidget>(&none, "DeviceList")->isEnabled());

    SelectTextModule(LANGUAGE_RUSSIAN);
    OptionsDialog russian(3, 115200, 1024, ports, devices.Source(), nullptr);
    russian.show();
    QCOMPARE(Find<QLabel>(&russian, "PortDevice")->text(),
             QStringLiteral("COM3: /dev/ttyS2 (нет в системе)"));
    QCOMPARE(Find<QPushButton>(&russian, "CancelButton")->text(), QStringLiteral("Отмена"));
    QCOMPARE(Find<QListWidget>(&russian, "DeviceList")->item(0)->text(),
             QStringLiteral("По умолчанию: /dev/ttyS2 (нет в системе)"));
    UseEnglish();
}

// Binding COM3 writes [Ports] COM3=<its by-id link> at once and nothing else; "default" writes
// /dev/ttyS2 back; Cancel keeps everything.
void WindowTests::optionsBindComThreeAndNothingElse() {
    Fixture f;
    const std::string initial =
        "[Settings]\nLanguage=0\nComPort=1\nComSpeed=230400\n\n[Ports]\nCOM1=/dev/ttyS0\n";
    {
        QFile file(QString::fromStdString(f.dir.SettingsFile()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(initial.c_str());
    }
    MainWindow& w = f.Started();
    FakeDevices devices({AcmDevice(), FtdiAdapter(), OnboardUart()});
    w.SetDeviceSource(devices.Source());
    QCOMPARE(f.dir.SettingsText().toStdString(), initial);

    // Choose the row that binds `path`, then close the dialog with `button`.
    auto choose = [&](const std::string& path, const QString& com, const char* button) {
        ModalAnswerer answers;
        answers.Then([&](QWidget* dialog) {
            auto* d = static_cast<OptionsDialog*>(dialog);
            if (!com.isEmpty()) {
                Find<QRadioButton>(d, qPrintable(com))->click();
            }
            const std::vector<std::string> rows = d->RowPaths();
            const auto at = std::find(rows.begin(), rows.end(), path);
            Find<QListWidget>(d, "DeviceList")->setCurrentRow(static_cast<int>(at - rows.begin()));
            Find<QPushButton>(d, button)->click();
        });
        MenuAction(w, MENU_OPTIONS)->trigger();
        QCOMPARE(answers.Seen(), QStringList{"OptionsDialog"});
    };

    choose(kFtdiLink, "COM3", "OkButton");
    QCOMPARE(f.dir.SettingsText().toStdString(), initial + "COM3=" + kFtdiLink + "\n");
    QCOMPARE(w.ComPort(), 3);

    choose("/dev/ttyS2", "", "OkButton");  // COM3 is checked: its default row
    QCOMPARE(f.dir.SettingsText().toStdString(), initial + "COM3=/dev/ttyS2\n");

    choose("/dev/ttyACM0", "COM5", "CancelButton");
    QCOMPARE(f.dir.SettingsText().toStdString(), initial + "COM3=/dev/ttyS2\n");
    QCOMPARE(w.ComPort(), 3);
}

// While the dialog is open, a cable plugged in or out changes the list at once; the port bound to
// it keeps its choice.
void WindowTests::optionsFollowDevicesPluggedInAndOut() {
    UseEnglish();
    FakeDevices devices({OnboardUart()});
    OptionsDialog d(1, 115200, 1024, DefaultPorts(), devices.Source(), nullptr);
    d.show();
    auto* list = Find<QListWidget>(&d, "DeviceList");
    auto* line = Find<QLabel>(&d, "PortDevice");
    QCOMPARE(d.RowPaths(), Paths({"/dev/ttyS0", "/dev/ttyS0"}));

    devices.Change({FtdiAdapter(), OnboardUart()});
    QTRY_COMPARE(d.RowPaths(), Paths({"/dev/ttyS0", kFtdiLink, "/dev/ttyS0"}));
    list->setCurrentRow(1);
    QCOMPARE(line->text(), QString::fromStdString("COM1: " + kFtdiLink) +
                               QStringLiteral("\nFTDI FT232R USB UART, serial number A50285BI"));

    devices.Change({OnboardUart()});
    QTRY_COMPARE(d.RowPaths(), Paths({"/dev/ttyS0", "/dev/ttyS0"}));
    QCOMPARE(line->text(), QString::fromStdString("COM1: " + kFtdiLink + " (not present)"));
    QCOMPARE(list->currentRow(), -1);

    devices.Change({FtdiAdapter(), Ch340Adapter(), OnboardUart()});
    QTRY_COMPARE(list->count(), 4);
    QCOMPARE(list->currentRow(), 1);
    d.accept();
    QCOMPARE(d.Choice().bindings, (std::vector<PortBindingChoice>{{1, kFtdiLink}}));
}

// A port without a device of its own, whose default UART is not there, is bound to the one USB
// adapter present at the connect, and the log says so once; with two, it points to Options.
void WindowTests::firstStartWithACable_data() {
    QTest::addColumn<int>("adapters");
    QTest::addColumn<QStringList>("lines");  // the log after the connect line
    QTest::addColumn<QString>("entry");      // [Ports] COM8 afterwards
    QTest::newRow("none") << 0 << QStringList{"Device: /dev/ttyS7"} << QString();
    QTest::newRow("one") << 1
                         << QStringList{QString::fromStdString("Device: " + kFtdiLink +
                                                               ", FTDI FT232R USB UART"),
                                        "COM8 had no device set and /dev/ttyS7 is no serial port "
                                        "here: it now uses the one USB serial adapter present "
                                        "(FTDI FT232R USB UART). Options changes that."}
                         << QString::fromStdString(kFtdiLink);
    QTest::newRow("two") << 2
                         << QStringList{"Device: /dev/ttyS7",
                                        "COM8 has no device set and /dev/ttyS7 is no serial port "
                                        "here. Several USB serial adapters are present "
                                        "(/dev/ttyUSB0 (FTDI FT232R USB UART), /dev/ttyUSB1 "
                                        "(USB2.0-Serial)): choose the one for COM8 in Options."}
                         << QString();
}

void WindowTests::firstStartWithACable() {
    QFETCH(int, adapters);
    QFETCH(QStringList, lines);
    QFETCH(QString, entry);
    Fixture f;
    f.Set("Settings", "ComPort", "8");
    MainWindow& w = f.Started();
    std::vector<SerialDevice> present{OnboardUart()};
    const SerialDevice usb[2] = {FtdiAdapter(), Ch340Adapter()};
    present.insert(present.begin(), usb, usb + adapters);
    FakeDevices devices(present);
    w.SetDeviceSource(devices.Source());
    ModalAnswerer answers;

    // The devices are made up: the port does not open, which shows the lines before it.
    for (int connect = 0; connect < 2; ++connect) {
        Find<QPushButton>(w.Client(), "ConnectButton")->click();
        QStringList log = LogTexts(w.LogView());
        QVERIFY2(log.size() > lines.size() + 1, qPrintable(log.join('\n')));
        QCOMPARE(log.front(),
                 QStringLiteral("Using COM8, speed 115200, block 1024 bytes [1.0.5.5]"));
        QStringList expected = lines;
        if (adapters == 1 && connect == 1) {
            expected.removeLast();  // bound once: the note is not repeated
        }
        QCOMPARE(log.mid(1, expected.size()), expected);
        QCOMPARE(log[expected.size() + 1], QStringLiteral("Can't open port (11) (Serial:146)"));
        QCOMPARE(QString::fromStdString(PortEntry(f.dir.SettingsFile(), 8)), entry);
    }
    QCOMPARE(answers.Seen(), QStringList{});
}

void WindowTests::aboutShowsVersion() {
    Fixture f;
    MainWindow& w = f.Started();
    ModalAnswerer answers;
    QStringList shown;
    auto read = [&](QWidget* d) {
        shown = QStringList{d->windowTitle(),
                            d->findChild<QLineEdit*>("VersionEdit")->text(),
                            d->findChild<QLineEdit*>("BuildDateEdit")->text(),
                            d->findChild<QLabel*>("Label1064")->text(),
                            d->findChild<QLabel*>("Label1067")->text(),
                            d->findChild<QPushButton*>("CloseButton")->text()};
        QTest::keyClick(d, Qt::Key_Escape);
    };
    answers.Then(read);
    MenuAction(w, MENU_ABOUT)->trigger();
    QCOMPARE(shown, (QStringList{"About", "1.0.5.5", "Jul 13 2005",
                                 "Version:", "Send your thanks via Webmoney:", "Close"}));
    // In Russian at the next showing; version and date stay.
    w.OnLanguageRussian();
    answers.Then(read);
    MenuAction(w, MENU_ABOUT)->trigger();
    QCOMPARE(shown[0], Text(TEXT_ABOUT));
    QVERIFY(shown[0] != "About");
    QCOMPARE(shown[1], QStringLiteral("1.0.5.5"));
    QCOMPARE(shown[2], QStringLiteral("Jul 13 2005"));
    QCOMPARE(shown[3], Text(TEXT_VERSION));
    QCOMPARE(shown[5], Text(TEXT_CLOSE));
    UseEnglish();
}

void WindowTests::warningHiddenByValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("1 with text after it") << "1abc" << true;
    QTest::newRow("2") << "2" << false;
    QTest::newRow("text") << "yes" << false;
    QTest::newRow("0") << "0" << false;
}

void WindowTests::warningHiddenByValue() {
    QFETCH(QString, value);
    QFETCH(bool, hidden);
    Fixture f;
    f.Set("Warning", "Hide4", value.toStdString());
    ModalAnswerer answers;
    answers.ThenAccept();
    answers.ThenAccept();
    WarningDialog four(4, nullptr);
    QCOMPARE(four.Run(), int(QDialog::Accepted));
    QCOMPARE(answers.Seen().size(), hidden ? 0 : 1);
    // Hide4 says nothing about warning 6.
    WarningDialog six(6, nullptr);
    six.Run();
    QCOMPARE(answers.Seen().size(), hidden ? 1 : 2);
}

void WindowTests::warningHideOkAndEscape() {
    Fixture f;
    ModalAnswerer answers;
    QStringList texts;
    bool checkedAtShow = true;
    // Hide ticked, then Escape: nothing is remembered.
    answers.Then([&](QWidget* d) {
        checkedAtShow = d->findChild<QCheckBox*>("HideBox")->isChecked();
        texts << d->windowTitle() << d->findChild<QCheckBox*>("HideBox")->text()
              << d->findChild<QPlainTextEdit*>("WarningText")->toPlainText();
        d->findChild<QCheckBox*>("HideBox")->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    {
        WarningDialog d(6, nullptr);
        QCOMPARE(d.Run(), int(QDialog::Rejected));
    }
    QVERIFY(!checkedAtShow);
    QCOMPARE(texts[0], QStringLiteral("Warning!!!"));
    QCOMPARE(texts[1], QStringLiteral("Hide"));
    QCOMPARE(texts[2], English(6));
    QVERIFY(!WarningDialog::IsHidden(6));
    QVERIFY(!f.dir.SettingsText().contains("Hide6"));
    // Ok without the box: shown again next time, nothing written.
    answers.ThenAccept();
    {
        WarningDialog d(6, nullptr);
        d.Run();
    }
    QVERIFY(!f.dir.SettingsText().contains("Hide6"));
    // Hide ticked, then Ok: Hide6=1, and the warning is not shown again.
    answers.Then([&](QWidget* d) {
        QVERIFY(!d->findChild<QCheckBox*>("HideBox")->isChecked());
        d->findChild<QCheckBox*>("HideBox")->setChecked(true);
        d->findChild<QPushButton*>("OkButton")->click();
    });
    {
        WarningDialog d(6, nullptr);
        d.Run();
    }
    QVERIFY(f.dir.SettingsText().contains("[Warning]\nHide6=1"));
    QCOMPARE(answers.Seen().size(), 3);
    {
        WarningDialog d(6, nullptr);
        QCOMPARE(d.Run(), int(QDialog::Accepted));
    }
    QCOMPARE(answers.Seen().size(), 3);
    QVERIFY(!WarningDialog::IsHidden(4));
}

void WindowTests::languageSwitchRetextsEverything() {
    Fixture f;
    f.Set("Settings", "LastTab", "1");
    MainWindow& w = f.Started();
    w.OnLanguageRussian();
    QVERIFY2(CurrentTextModule() != &EnglishTextModule(), "the language module did not load");
    QCOMPARE(Find<QPushButton>(w.Client(), "ConnectButton")->text(),
             QStringLiteral("Подключиться"));
    QCOMPARE(w.windowTitle(), Text(TEXT_TITLE));
    QCOMPARE(w.Tabs()->Bar()->tabText(0), Text(TEXT_FLASHER));
    QCOMPARE(w.Tabs()->Bar()->tabText(1), Text(TEXT_DUMPER));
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
    QCOMPARE(ReadSetting(f.dir.SettingsFile(), SETTING_LANGUAGE), LANGUAGE_RUSSIAN);
    // And back.
    MenuAction(w, MENU_LANGUAGE_ENGLISH)->trigger();
    QCOMPARE(Find<QPushButton>(w.Client(), "ConnectButton")->text(),
             QStringLiteral("Switch to SERIAL"));
    QCOMPARE(w.Tabs()->Bar()->tabText(1), QStringLiteral("Dumper"));
    QCOMPARE(ReadSetting(f.dir.SettingsFile(), SETTING_LANGUAGE), LANGUAGE_ENGLISH);
}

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
