#pragma once
// SHA-256 (FIPS 180-4), fed piece by piece: a dump hashes each block as it stores it, so the
// checksum of a finished file costs no second read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorlan {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256() { Reset(); }
    // Back to the state of no bytes hashed.
    void Reset();
    void Update(const void* bytes, std::size_t count);
    // The digest of every byte given since the last Reset; the object is Reset afterwards.
    Digest Finish();

    // The digest as 64 lower-case hexadecimal digits.
    static std::string Hex(const Digest& digest);

private:
    void Compress(const std::uint8_t* chunk);

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingCount_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest of one buffer, as hexadecimal digits.
std::string Sha256Hex(const void* bytes, std::size_t count);

}  // namespace quorlan
