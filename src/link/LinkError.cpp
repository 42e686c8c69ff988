/*
 * Turns a link error code into its user-facing text. ErrorPattern looks up the code's pattern,
 * falling back to a generic one, and DescribeError fills the code's number into that pattern
 * through FormatText.
 */
#include "LinkError.h"

#include "LinkCodec.h"

namespace quorlan {
namespace {

struct ErrorText {
    LinkError code;
    std::string_view pattern;
};

// Codes with a text of their own; every other code reads "Error (%d)".
constexpr ErrorText kErrorTexts[] = {
    {ERR_TIMEOUT, "Timeout (%d)"},
    {ERR_WRITE, "Write (%d)"},
    {ERR_READ, "Read (%d)"},
    {ERR_SETUP_QUEUES, "Setup comm port (%d)"},
    {ERR_ALREADY_OPEN, "Port already open (%d)"},
    {ERR_OPEN_PORT, "Can't open port (%d)"},
    {ERR_OPEN_FILE, "Can't open file (%d)"},
    {ERR_READ_NULL, "Read NULL (%d)"},
    {ERR_WRITE_NULL, "Write NULL (%d)"},
    {ERR_RANGE, "File is too big or Address wrong (%d)"},
    {ERR_ADDRESS, "File is too big or Address wrong (%d)"},
    {ERR_CRC, "XM CRC Error (%d)"},
    {ERR_NOT_IMPLEMENTED, "Command not implemented (%d)"},
    {ERR_VERIFY, "Verify failed (%d)"},
};

constexpr std::string_view kDefaultPattern = "Error (%d)";

}  // namespace

std::string_view ErrorPattern(LinkError code) {
    // This is a linear scan where the first match wins; ERR_RANGE and ERR_ADDRESS share one text.
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code)
            return e.pattern;
    }
    return kDefaultPattern;
}

std::string DescribeError(LinkError code) {
    // For example, ERR_CRC gives "XM CRC Error (58)".
    return FormatText(ErrorPattern(code), {static_cast<int>(code)});
}

}  // namespace quorlan
