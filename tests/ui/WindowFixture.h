#pragma once
// What the window tests without a phone share: finding controls by name, a menu command's
// action, typing into a file chooser, the English text of an id, an environment override, and a
// fixture of a working folder with the window made in it.
#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <memory>
#include <string>
#include <string_view>

#include "MainWindow.h"
#include "UiTestSupport.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"

namespace quorlan::uitest {

template <class T>
T* Find(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) {
        qFatal("no control %s", name);
    }
    return w;
}

inline QAction* MenuAction(ui::MainWindow& w, int command) {
    return w.MenuBar()->findChild<QAction*>(QStringLiteral("Menu%1").arg(command));
}

// Types a name into a file chooser and presses its accept button, as a user does.
inline void TypeFileName(QWidget* chooser, const QString& name) {
    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    static_cast<QDialog*>(chooser)->accept();
}

inline QString English(int id) {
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

// The settings file's name that this test program uses ("<program>.ini").
inline QString SettingsFileBaseName() {
    return QFileInfo(QString::fromStdString(SettingsFileName())).fileName();
}

struct Fixture {
    WorkDir dir;
    RecordingSound* sound = nullptr;
    std::unique_ptr<ui::MainWindow> window;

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
    ui::MainWindow& Make() {
        auto s = std::make_unique<RecordingSound>();
        sound = s.get();
        window = std::make_unique<ui::MainWindow>(std::move(s));
        return *window;
    }
    ui::MainWindow& Started() {
        ui::MainWindow& w = Make();
        if (!w.Start()) {
            qFatal("the window ended at start");
        }
        w.show();
        return w;
    }
};

}  // namespace quorlan::uitest
