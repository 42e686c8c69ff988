#include "Application.h"

#include "MainWindow.h"
#include "app/Settings.h"
#include "app/Startup.h"

namespace quorlan::ui {

int RunApplication() {
    // The settings file name, the text module set to none, "Language" read (derived from the
    // locale and stored on a first start) and the module of that language selected.
    StartupLanguage(SettingsFileName());
    // The main window's run; its destructor ends only after the link's worker has ended.
    {
        MainWindow window;
        window.Run();
    }
    return 0;
}

}  // namespace quorlan::ui
