/*
 * Reads and writes whole files in binary mode so every byte passes unchanged; the byte overload of
 * WriteFile views the buffer as characters and hands it to the string_view one.
 */
#include "Files.h"

#include <fstream>
#include <iterator>

namespace quorlan::test {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The stream reads false if opening or the write failed, so an unreachable directory comes
    // back as false.
    return static_cast<bool>(out);
}

bool WriteFile(const std::string& path, const Bytes& data) {
    return WriteFile(path,
                     std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace quorlan::test
