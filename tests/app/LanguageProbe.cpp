// Runs the start-up language choice in a process of its own, so a test can place the program
// file where the language module is, or is not. Usage: quorlan_app_probe <settings file>
// Prints the language code, the current module's name and text 11, one per line.
#include <cstdio>

#include "app/Startup.h"
#include "app/Texts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <settings file>\n", argv[0]);
        return 2;
    }
    int language = quorlan::StartupLanguage(argv[1]);
    const quorlan::TextModule* chosen = quorlan::CurrentTextModule();
    std::string text = quorlan::LoadText(11);
    std::printf("%d\n%s\n%s\n", language, chosen ? chosen->Name().c_str() : "none", text.c_str());
    return 0;
}
