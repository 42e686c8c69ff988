#include "Application.h"

#include <QMessageBox>
#include <cstdio>

#include "Controls.h"
#include "MainWindow.h"
#include "UiLogic.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/Texts.h"

namespace quorlan::ui {

int RunApplication(const LaunchOptions& options) {
    // The settings file name, the text module set to none, "Language" read (derived from the
    // locale and stored on a first start) and the module of that language selected. With
    // --user-folder all of it happens in that folder, so the folder comes first.
    std::string folderError;
    const bool folderOk = !options.userFolder || EnterFolder(UserFolderPath(), folderError);
    if (!folderOk) {
        // No settings file to read the language from: the locale's.
        SelectTextModule(LanguageFromLocale(SystemEnvironment()));
        const std::string message = FormatOneString(LoadText(TEXT_FOLDER_UNUSABLE), folderError);
        std::fprintf(stderr, "quorlan: %s\n", message.c_str());
        QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), QString::fromStdString(message),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("MessageBox"));
        box.exec();
        return 1;
    }
    StartupLanguage(SettingsFileName());
    // The main window's run; its destructor ends only after the link's worker has ended.
    {
        MainWindow window;
        window.Run();
    }
    return 0;
}

}  // namespace quorlan::ui
