// Why a serial device did not open, in words: the same on both systems. What only the system
// can tell (its reason for an error, the programs holding a device, the device's group) comes
// from its side, posix/OpenProblem.cpp or win32/OpenProblem.cpp.
#include "OpenProblem.h"

#include <cerrno>

#include "OpenProblemSystem.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"

namespace quorlan {
namespace {

// Every text here is loaded with the long capacity, because these lines carry paths, system
// reasons and lists of devices or programs.
std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

// Joins the devices as "path (name)" with commas between them, the name being the product, or the
// manufacturer when the product is empty, and left out when both are empty, e.g. "/dev/ttyUSB0
// (FT232R), /dev/ttyS0".
std::string DeviceList(const std::vector<SerialDevice>& devices) {
    std::string list;
    for (const SerialDevice& d : devices) {
        if (!list.empty())
            list += ", ";
        list += d.path;
        const std::string& name = !d.product.empty() ? d.product : d.manufacturer;
        if (!name.empty())
            list += " (" + name + ")";
    }
    return list;
}

std::string HolderList(const std::vector<PortHolder>& holders) {
    std::string list;
    for (const PortHolder& h : holders) {
        if (!list.empty())
            list += ", ";
        // Each holder is put into TEXT_OPEN_HOLDER with its command name and pid, and the results
        // are joined with commas.
        list += FormatText(Text(TEXT_OPEN_HOLDER), {h.name, static_cast<long long>(h.pid)});
    }
    return list;
}

}  // namespace

std::string DescribeHeldPort(const std::string& path, const std::vector<PortHolder>& holders) {
    if (holders.empty())
        return {};
    return FormatText(Text(TEXT_PORT_HELD), {path, HolderList(holders)});
}

DeviceAccess CheckDeviceAccess(const std::string& path, const AccessProbe& probe) {
    DeviceAccess result;
    // A probe without an access check counts as access allowed, so err stays 0.
    result.err = probe.accessErrno ? probe.accessErrno(path) : 0;
    // The group is looked up only after a refusal, so a device that may be opened costs no group
    // lookup.
    if ((result.err == EACCES || result.err == EPERM) && probe.accessGroup) {
        result.group = probe.accessGroup(path);
    }
    // Holders are searched only when access is allowed, so CanOpen is true only for err 0 with no
    // holder found.
    if (result.err == 0) {
        result.holders = FindPortHolders(path, probe.procRoot);
    }
    return result;
}

std::string DescribeOpenFailure(const std::string& path, int err, const OpenFailureProbe& probe) {
    if (err == 0)
        return "";
    // The reason is taken once, before the switch, and every branch's text carries it.
    const std::string reason = SystemReason(err);
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: {
            // A probe without a device finder gives an empty list, which picks the text that names
            // no present devices.
            const std::vector<SerialDevice> devices =
                probe.devices ? probe.devices() : std::vector<SerialDevice>{};
            if (devices.empty())
                return FormatText(Text(TEXT_OPEN_MISSING_NONE), {path, reason});
            return FormatText(Text(TEXT_OPEN_MISSING), {path, reason, DeviceList(devices)});
        }
        case EACCES:
        case EPERM: {
            const std::string group = probe.accessGroup ? probe.accessGroup(path) : "";
            if (group.empty())
                return FormatText(Text(TEXT_OPEN_DENIED), {path, reason});
            // The group fills two places of this text, both given the same name.
            return FormatText(Text(TEXT_OPEN_DENIED_GROUP), {path, reason, group, group});
        }
        case EBUSY: {
            const std::vector<PortHolder> holders = FindPortHolders(path, probe.procRoot);
            if (holders.empty())
                return FormatText(Text(TEXT_OPEN_BUSY), {path, reason});
            return FormatText(Text(TEXT_OPEN_BUSY_HOLDER), {path, reason, HolderList(holders)});
        }
        case ENOTTY:
        case EISDIR:
            return FormatText(Text(kNotSerialDeviceText), {path, reason});
        default:
            return FormatText(Text(TEXT_OPEN_OTHER), {path, reason});
    }
}

}  // namespace quorlan
