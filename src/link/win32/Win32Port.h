#pragma once
// Windows serial ports: "COMn" (any number; the name is opened as \\.\COMn) or a device path
// that already starts with "\\".
#include <memory>

#include "Port.h"

namespace quorlan {

class Win32PortFactory final : public PortFactory {
public:
    std::unique_ptr<Port> CreatePort() override;
};

std::unique_ptr<Port> MakeWin32Port();

}  // namespace quorlan
