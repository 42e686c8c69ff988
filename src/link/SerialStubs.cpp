// Placeholders until the boot and the jobs land: they claim nothing and end the connection.
#include "SerialLink.h"

namespace quorlan {

void SerialLink::BootWork() {
    ErrorCode = 1;
    Report("Serial_Base", 72, true);
}
void SerialLink::DumpJob() {
    SetIdleFrom(STATE_DUMP);
    ErrorCode = 1;
    Report("Serial_Base", 72, true);
}
void SerialLink::FlashJob() {
    SetIdleFrom(STATE_FLASH);
    ErrorCode = 1;
    Report("Serial_Base", 72, true);
}

}  // namespace quorlan
