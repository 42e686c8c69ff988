#include "UserFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/JobCheck.h"
#include "link/LinkCodec.h"

namespace quorlan {
namespace {

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Reason(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return Reason(e != 0 ? e : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        return Reason(e);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        return Reason(e);
    }
    return {};
}

std::string InstallLoaderFile(const std::string& from, const std::string& to) {
    const std::vector<JobProblem> problems = CheckLoaderFile(from);
    if (!problems.empty())
        return DescribeProblem(problems.front());
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return FormatText(LoadText(TEXT_LOADER_COPY_FAILED, TEXT_CAPACITY_LONG), {to, Reason(EIO)});
    if (const std::string why = WriteWholeFile(to, bytes); !why.empty())
        return FormatText(LoadText(TEXT_LOADER_COPY_FAILED, TEXT_CAPACITY_LONG), {to, why});
    return {};
}

}  // namespace quorlan
