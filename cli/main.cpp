// quorlan-cli: the command-line front end of the Quorlan link engine.
#include <string>
#include <vector>

#include "CliMain.h"
#include "system/Environment.h"

int main(int argc, char** argv) {
    // As UTF-8 on every system: a file name with letters of any language arrives whole.
    const std::vector<std::string> arguments = quorlan::ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    return quorlan::cli::RunCli(static_cast<int>(arguments.size()), pointers.data());
}
