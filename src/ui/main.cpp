// quorlan: the window of the flash service tool.
#include <QApplication>
#include <cstdio>

#include "Application.h"
#include "app/LaunchOptions.h"
#include "app/Version.h"

int main(int argc, char** argv) {
    // --help and --version answer before the window system starts, so they need no display.
    const quorlan::LaunchOptions early = quorlan::ParseLaunchOptions(argc, argv);
    if (early.help) {
        std::fputs(quorlan::LaunchUsageText().c_str(), stdout);
        // Only this window is built on Qt; the Windows window takes no such options.
        std::fputs("\nThe options of Qt (-platform NAME, -style NAME, ...) are accepted as well.\n",
                   stdout);
        return 0;
    }
    if (early.version) {
        std::puts(quorlan::VersionLine("quorlan").c_str());
        return 0;
    }
    QApplication app(argc, argv);
    // What Qt has not taken of the arguments is ours or a mistake.
    const quorlan::LaunchOptions options = quorlan::ParseLaunchOptions(argc, argv);
    if (!options.unknown.empty()) {
        std::fprintf(stderr,
                     "quorlan: unknown option: %s\nTry 'quorlan --help' for more information.\n",
                     options.unknown.front().c_str());
        return 2;
    }
    return quorlan::ui::RunApplication(options);
}
