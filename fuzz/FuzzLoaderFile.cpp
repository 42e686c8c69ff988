// The loader resource file reader: lengths past the end, a length field cut short, anything. The
// file is the input; the phone acknowledges every line, command and block.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "SerialLink.h"

using namespace quorlan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int file = ::memfd_create("Quorlan.res", MFD_CLOEXEC);
    if (size > 1 && ::write(file, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        std::abort();
    auto line = std::make_shared<fuzz::Line>();
    line->answerPhone = true;
    line->chunk = 64;
    line->in.push_back(0x81);
    fuzz::LinkOnLine fixture(line, data[0] & 1 ? 8192 : 1024, file);
    fuzz::FuzzLink& link = fixture.link;
    const int r = (data[0] & 2) ? link.SendLoaderBlocks(file) : link.UploadLoader(file);
    if (r != 0 && r != 22 && r != 2)
        std::abort();
    ::close(file);
    return 0;
}
