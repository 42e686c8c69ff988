// quorlan-cli: the command-line front end of the Quorlan link engine.
#include "CliMain.h"

int main(int argc, char** argv) {
    return quorlan::cli::RunCli(argc, argv);
}
