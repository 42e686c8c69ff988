#pragma once
// quorlan-cli and the window as child processes against the paced simulator in this process:
// one case each, measured by the kernel's account of the child (user and system apart), and the
// rows of their tables.
#include <cstdint>
#include <string>
#include <vector>

#include "TransferFigures.h"

namespace quorlan::bench {

inline constexpr std::uint32_t kDataBase = 0x2500000;  // the Data region: the smallest whole dump
inline constexpr std::uint32_t kDataSize = 0x300000;

struct ProgramCase {
    bool flash = false;
    std::uint32_t speed = 460800;
    std::uint32_t block = 1024;
};

// Accessibility events the window raised during its dump: the control (its object name), the
// kind of event, how many.
struct WindowEvents {
    std::string control;
    std::string kind;
    long count = 0;
};

struct ProgramResult {
    bool ok = false;
    std::string error;
    std::uint32_t bytes = 0;
    double seconds = 0;  // the measured span
    double user = 0;     // processor time over that span
    double system = 0;
    double thread = 0;      // the window's thread (window only)
    double runSeconds = 0;  // the child's whole run (window: start to end, with the boot)
    double runCpu = 0;
    long wakeUps = 0;                  // quorlan-cli: its voluntary context switches over the run
    TransferFigures transfer;          // quorlan-cli: the region's transfer as the phone saw it
    bool accessible = false;           // window: Qt's accessibility bridge was on
    std::vector<WindowEvents> events;  // window: its accessibility events during the dump
    long readerSignals = 0;  // window with the bridge: events the screen reader's stand-in got
    long readerAsked = 0;    // and the questions it asked back, over the whole run
};

// quorlan-cli dumping the Data region, or flashing `flashBytes` into it; the scratch folder is
// made inside `dir`.
ProgramResult RunCliCase(const std::string& dir, const ProgramCase& c, std::uint32_t flashBytes);
// quorlan-window-bench dumping the Data region: offscreen, or with `screenReader` on the xcb
// platform in a desktop session whose accessibility bus says a screen reader listens (then a run
// without Qt's accessibility bridge on is a failure).
ProgramResult RunWindowCase(const std::string& dir, const ProgramCase& c, bool screenReader);
// A row of quorlan-cli's table; several results of one case give the medians of their figures.
void PrintCliRow(const ProgramCase& c, const std::vector<ProgramResult>& runs);
// A row of the window's table; several results give the medians of their figures.
void PrintWindowRow(const ProgramCase& c, const std::string& what,
                    const std::vector<ProgramResult>& runs);
// The accessibility events per second of the dump, by control and kind (medians over the runs),
// and what the screen reader's stand-in got and asked.
void PrintWindowEvents(const std::string& what, const std::vector<ProgramResult>& runs);

}  // namespace quorlan::bench
