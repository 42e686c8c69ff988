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
    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingCount_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest of one buffer, as hexadecimal digits.
std::string Sha256Hex(const void* bytes, std::size_t count);

// The compression function, over whole 64-byte chunks. Sha256 uses the processor's SHA
// instructions where it has them (x86 since about 2017: a dump's hashing then costs about a
// tenth), the plain version elsewhere; both are here to be held against each other.
namespace sha256 {
using State = std::array<std::uint32_t, 8>;
void CompressPlain(State& state, const std::uint8_t* chunks, std::size_t count);
// Only where HasShaInstructions() is true.
void CompressWithShaInstructions(State& state, const std::uint8_t* chunks, std::size_t count);
bool HasShaInstructions();
}  // namespace sha256

}  // namespace quorlan
