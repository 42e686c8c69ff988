#pragma once
// The phone simulator on a pseudo-terminal with the real window on it, as the tests of whole
// connections and jobs use them: the phone (COM1 names its device), the window made and shown,
// an answerer for the window's dialogs, and the steps every such test takes: connect and boot
// with both warnings answered Ok.
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "FilePage.h"
#include "MainWindow.h"
#include "Simulator.h"
#include "Sound.h"
#include "UiTestSupport.h"
#include "app/Profile.h"
#include "app/Texts.h"

namespace quorlan::uitest {

inline constexpr int kBootMs = 20000;
inline constexpr int kJobMs = 240000;

inline QPushButton* ConnectButton(ui::MainWindow& w) {
    return w.Client()->findChild<QPushButton*>(QStringLiteral("ConnectButton"));
}

inline int Count(const QStringList& lines, const QString& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

inline QByteArray Bytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

struct Phone {
    WorkDir dir;
    std::unique_ptr<sim::Simulator> sim;
    RecordingSound* sound = nullptr;
    std::unique_ptr<ui::MainWindow> window;
    ModalAnswerer answers;
    std::uint32_t seed;

    explicit Phone(const sim::SimFaults& faults = {}, std::uint32_t simSeed = 11) : seed(simSeed) {
        UseEnglish();
        dir.MakeLoaderFile();
        PlugIn(faults);
    }
    // A new phone on a new device, which COM1 then names (the adapter plugged in again).
    void PlugIn(const sim::SimFaults& faults = {}) {
        sim.reset();
        sim::SimConfig config;
        config.seed = seed;
        config.resourceFile = dir.File("Quorlan.res").toStdString();
        config.faults = faults;
        sim = std::make_unique<sim::Simulator>(config);
        std::string error;
        if (!sim->Start(&error)) {
            qFatal("simulator: %s", error.c_str());
        }
        Set("Ports", "COM1", sim->DevicePath());
    }
    ~Phone() {
        window.reset();
        sim.reset();
    }
    void Set(std::string_view section, std::string_view key, const std::string& value) {
        ProfileWriteString(dir.SettingsFile(), section, key, value);
    }
    void SetPath(std::string_view section, std::string_view key, const QString& path) {
        Set(section, key, path.toStdString());
    }
    ui::MainWindow& Open() {
        auto s = std::make_unique<RecordingSound>();
        sound = s.get();
        window = std::make_unique<ui::MainWindow>(std::move(s));
        if (!window->Start()) {
            qFatal("the window ended at start");
        }
        window->show();
        return *window;
    }
    QStringList Log() const { return LogTexts(window->LogView()); }
    int Alerts() const {
        const std::vector<std::string> played = sound->Played();
        return static_cast<int>(std::count(played.begin(), played.end(), ui::SOUND_ALERT));
    }
};

// Runs a helper made of QTRY checks and ends the test when one of them failed.
#define STEP(call)                        \
    do {                                  \
        call;                             \
        if (QTest::currentTestFailed()) { \
            return;                       \
        }                                 \
    } while (false)

inline QPushButton* StartButton(ui::FilePage* page) {
    return page->findChild<QPushButton*>(QStringLiteral("StartButton"));
}

inline QByteArray RandomBytes(qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(random() & 0xFF);
    }
    return data;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// Presses "Switch to SERIAL" with both warnings answered Ok, and waits for the serial mode.
inline void ConnectAndBoot(Phone& p) {
    p.answers.ThenAccept();  // warning 4
    p.answers.ThenAccept();  // warning 6
    ConnectButton(*p.window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Phone switched to serial mode!"), kBootMs);
    QTRY_COMPARE_WITH_TIMEOUT(p.answers.Pending(), std::size_t{0}, kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.window->Link().LoaderReady(), kBootMs);
}

// Presses Disconnect and waits for "Com port closed" (in the language of the moment) and the
// worker's end.
inline void Disconnect(Phone& p) {
    ConnectButton(*p.window)->click();
    const QString closed = QString::fromStdString(LoadText(38));
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains(closed), kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(!p.window->Link().WorkerRunning(), kBootMs);
}

// Answers the next question box with Yes or No and keeps its text.
inline void Answer(Phone& p, bool yes, QString* text) {
    p.answers.Then([yes, text](QWidget* d) {
        auto* box = static_cast<QMessageBox*>(d);
        if (text != nullptr) {
            *text = box->text();
        }
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
}

}  // namespace quorlan::uitest
