// The error texts of the link's codes. Plain data: this test runs on every system.
#include <gtest/gtest.h>

#include <utility>

#include "LinkError.h"

namespace quorlan {
namespace {

// Checks DescribeError against a table of link codes: each code maps to its text with the number
// in parentheses, and a mismatch reports the code that failed.
TEST(LinkErrorTest, DescribeErrorTable) {
    // Codes with no text of their own, such as 0, 1, 5, 59 and 255, come out as the plain "Error
    // (n)" form.
    const std::pair<int, const char*> cases[] = {
        {0, "Error (0)"},
        {1, "Error (1)"},
        {2, "Timeout (2)"},
        {3, "Write (3)"},
        {4, "Read (4)"},
        {5, "Error (5)"},
        {6, "Setup comm port (6)"},
        {10, "Port already open (10)"},
        {11, "Can't open port (11)"},
        {15, "Can't open file (15)"},
        {23, "Read NULL (23)"},
        {24, "Write NULL (24)"},
        {56, "File is too big or Address wrong (56)"},
        {57, "File is too big or Address wrong (57)"},
        {58, "XM CRC Error (58)"},
        {59, "Error (59)"},
        {254, "Command not implemented (254)"},
        {255, "Error (255)"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(DescribeError(static_cast<LinkError>(code)), text) << code;
}

}  // namespace
}  // namespace quorlan
