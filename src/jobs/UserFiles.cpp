#include "UserFiles.h"

#include <system_error>

#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/JobCheck.h"
#include "link/LinkCodec.h"
#include "system/Files.h"

namespace quorlan {
namespace {

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    File file;
    if (const int e = file.CreateEmpty(temporary); e != 0)
        return Reason(e);
    int e = file.Write(text.data(), text.size());
    if (e == 0)
        e = file.Sync();
    if (const int closed = file.Close(); e == 0)
        e = closed;
    if (e == 0)
        e = RenameOver(temporary, path);
    if (e != 0) {
        RemoveFile(temporary);
        return Reason(e);
    }
    return {};
}

std::string InstallLoaderFile(const std::string& from, const std::string& to) {
    const std::vector<JobProblem> problems = CheckLoaderFile(from);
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
