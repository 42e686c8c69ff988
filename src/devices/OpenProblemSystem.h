#pragma once
// What each system's side of the open problems (posix/, win32/) gives the descriptions that both
// share (OpenProblem.cpp).
#include <string>

namespace quorlan {

// The system's reason for an error number, in words.
std::string SystemReason(int err);

// The text for a name that opens but is no serial device: Linux names the kind of device to
// choose, Windows says only the system's reason.
extern const int kNotSerialDeviceText;

}  // namespace quorlan
