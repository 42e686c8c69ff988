// The phone's boot ROM: offers the serial download with 0x81 until the PC takes it with 0x7E,
// answers the PC's AT lines as a modem does, then (at 115200 bit/s) takes the loader as
// S-record lines and starts it when it is the loader the resource file holds.
#pragma once

#include <optional>
#include <string>

namespace quorlan::sim {

class Phone;

class BootRom {
public:
    explicit BootRom(Phone& phone) : phone_(phone) {}
    // True when the loader has started; false when the boot ROM must start again.
    bool Run();

private:
    void AwaitHandshake();
    bool AtCommands();
    bool SRecords();
    std::optional<std::string> ReadLine(char terminator);

    Phone& phone_;
};

}  // namespace quorlan::sim
