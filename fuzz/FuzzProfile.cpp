// The settings-file parser: any bytes as quorlan.ini, then reads and a write that must read back.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/Profile.h"

using namespace quorlan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The directory is made once per process, so every input reuses one directory and file.
    static const std::string dir = [] {
        char tmpl[] = "/tmp/quorlan-fuzz-ini-XXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    const std::string file = dir + "/quorlan.ini";
    {
        // The inner scope closes the stream, so the bytes are on disk before the readers open the
        // file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* key : {"ComPort", "ComSpeed", "BlockSize", "Language", "FileName1"}) {
        ProfileReadInt(file, "Settings", key, 1);
        const std::string s = ProfileReadString(file, "Settings", key, "x", 16);
        // With a limit of 16, no result may exceed 60 bytes.
        if (s.size() > 15 * 4)
            std::abort();
    }
    ProfileReadString(file, "Ports", "COM1", "");
    if (ProfileWriteString(file, "Settings", "FileName1", "dump1.bin")) {
        if (ProfileReadString(file, "Settings", "FileName1", "") != "dump1.bin")
            std::abort();
    }
    if (ProfileWriteInt(file, "Fuzz", "Number", -123456)) {
        // Section and key are read back in a different case, so a passing run shows that lookup
        // ignores case for both.
        if (ProfileReadInt(file, "fuzz", "NUMBER", 0) != -123456)
            std::abort();
    }
    return 0;
}
