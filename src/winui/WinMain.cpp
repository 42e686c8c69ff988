// quorlan.exe: the window of the flash service tool on Windows.
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "MainWindow.h"
#include "UiLogic.h"
#include "Win32Ui.h"
#include "app/LaunchOptions.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/TextIds.h"
#include "app/Version.h"

namespace {

using namespace quorlan;

// The program's arguments as UTF-8, argv[0] first.
std::vector<std::string> Arguments() {
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return out;
    }
    for (int i = 0; i < count; ++i) {
        out.push_back(winui::Utf8(wide[i]));
    }
    LocalFree(wide);
    return out;
}

// The rich text control of the log, from the system's own folder only: the current folder is the
// user's dump folder, where a file of that name has no business being loaded.
bool LoadRichEdit() {
    if (LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr) {
        return true;
    }
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    return LoadLibraryW((std::wstring(system) + L"\\riched20.dll").c_str()) != nullptr;
}

int Run() {
    const std::vector<std::string> args = Arguments();
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    const LaunchOptions options = ParseLaunchOptions(static_cast<int>(argv.size()), argv.data());
    // A program without a console answers --help and --version in a message box.
    if (options.help || options.version || !options.unknown.empty()) {
        std::string text = options.version ? VersionLine("quorlan") : LaunchUsageText();
        if (!options.unknown.empty() && !options.help && !options.version) {
            text = "unknown option: " + options.unknown.front() + "\n\n" + text;
        }
        MessageBoxW(nullptr, winui::Wide(text).c_str(), L"quorlan", MB_OK);
        return options.unknown.empty() || options.help || options.version ? 0 : 2;
    }

    // The look of the system's controls, and the log's control.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!LoadRichEdit()) {
        MessageBoxW(nullptr, L"The rich text control (riched20.dll) cannot be loaded.", L"quorlan",
                    MB_OK | MB_ICONERROR);
        return 1;
    }

    // The settings file name, the text module set to none, "Language" read (derived from the
    // ANSI code page and stored on a first start) and the module of that language selected. With
    // --user-folder all of it happens in that folder, so the folder comes first.
    std::string folderError;
    if (options.userFolder && !EnterFolder(UserFolderPath(), folderError)) {
        SelectTextModule(SystemLanguage(SystemEnvironment()));
        winui::ShowMessage(nullptr,
                           ui::FormatOneString(LoadText(TEXT_FOLDER_UNUSABLE), folderError));
        return 1;
    }
    StartupLanguage(SettingsFileName());
    {
        winui::MainWindow window;
        window.Run();
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // No library is looked for in the current folder: it is the user's dump folder.
    SetDllDirectoryW(L"");
    // The folder chooser of the backups needs COM, in a single-threaded apartment.
    const HRESULT com = OleInitialize(nullptr);
    const int status = Run();
    if (SUCCEEDED(com)) {
        OleUninitialize();
    }
    return status;
}
