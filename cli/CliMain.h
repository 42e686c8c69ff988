#pragma once
// The whole of quorlan-cli behind main(): parse, connect, run the job, disconnect, and the exit
// status (0 success, 1 a failure of the port, boot, a region or a verify, 2 a usage error).
namespace quorlan::cli {

// The settings file the command line reads (never writes): the window's file.
inline constexpr const char* SETTINGS_FILE = "./quorlan.ini";

int RunCli(int argc, const char* const* argv);

}  // namespace quorlan::cli
