/*
 * Writes files for the user outside a job and turns system error codes into readable reasons. The
 * loader install checks the file, reads it whole, then writes the copy through WriteWholeFile.
 */
#include "UserFiles.h"

#include <system_error>

#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/JobCheck.h"
#include "link/LinkCodec.h"
#include "system/Files.h"

namespace quorlan {
namespace {

// Turns an errno value into the system's message.
std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::string& text) {
    const int e = ReplaceWithText(path, text, true);
    return e == 0 ? std::string() : Reason(e);
}

std::string InstallLoaderFile(const std::string& from, const std::string& to) {
    const std::vector<JobProblem> problems = CheckLoaderFile(from);
    // Only the first problem is described.
    if (!problems.empty())
        return DescribeProblem(problems.front());
    std::string bytes;
    if (const int e = ReadWholeFile(from, bytes); e != 0)
        return FormatText(LoadText(TEXT_LOADER_COPY_FAILED, TEXT_CAPACITY_LONG), {to, Reason(e)});
    if (const std::string why = WriteWholeFile(to, bytes); !why.empty())
        return FormatText(LoadText(TEXT_LOADER_COPY_FAILED, TEXT_CAPACITY_LONG), {to, why});
    return {};
}

}  // namespace quorlan
