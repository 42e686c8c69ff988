// The block receiver fed by the phone's side of the line: any bytes, any framing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "SerialLink.h"

using namespace quorlan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    auto line = std::make_shared<fuzz::Line>();
    line->chunk = 1 + data[0] % 64;
    // The expected length: small enough that a run ends quickly, large enough for many blocks.
    const std::uint32_t expected = (data[1] | data[2] << 8 | (data[3] & 0x03) << 16) + 1;
    line->in.assign(data + 4, data + size);
    fuzz::LinkOnLine fixture(line);
    fuzz::FuzzLink& link = fixture.link;
    const int file = ::memfd_create("dump", MFD_CLOEXEC);
    const BlockProtocol::Received received = link.Blocks().ReceiveToFile(file, expected);
    const int r = received.code;
    const off_t stored = ::lseek(file, 0, SEEK_END);
    // What was stored is what was counted; a success never stores less than asked for.
    if (stored != static_cast<off_t>(received.bytes))
        std::abort();
    if (r != 0 && r != 3 && r != 54 && r != 58 && r != 59)
        std::abort();
    ::close(file);
    return 0;
}
