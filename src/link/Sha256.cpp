/*
 * Computes SHA-256 incrementally. Update collects bytes in pending_ and sends whole 64-byte chunks
 * to Compress, which picks the processor's SHA-instruction path (checked once per process) or the
 * portable one; both advance the same eight-word state. Finish pads through Update itself, reads
 * the state out big-endian and resets, so one object can hash one stream after another. Hex and
 * Sha256Hex turn the 32-byte digest into text.
 */
#include "Sha256.h"

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Only GCC or Clang on x86 gets the intrinsic path; every other build compiles the fallbacks
// further down.
#define QUORLAN_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define QUORLAN_SHA_INSTRUCTIONS 0
#endif

namespace quorlan {
namespace {

constexpr std::array<std::uint32_t, 64> K{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Callers pass shift counts from 2 to 25, so both shifts stay below 32 and neither is undefined.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

void Sha256::Reset() {
    state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    pendingCount_ = 0;
    totalBytes_ = 0;
}

namespace sha256 {

// Reads `count` consecutive 64-byte chunks, each as sixteen big-endian words, and folds each into
// `state` in order.
void CompressPlain(State& state, const std::uint8_t* chunks, std::size_t count) {
    for (const std::uint8_t* chunk = chunks; count > 0; --count, chunk += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = (std::uint32_t{chunk[4 * i]} << 24) | (std::uint32_t{chunk[4 * i + 1]} << 16) |
                   (std::uint32_t{chunk[4 * i + 2]} << 8) | std::uint32_t{chunk[4 * i + 3]};
        }
        // Expands the sixteen message words to the 64 the rounds consume, each from four earlier
        // words.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + K[i] + w[i];
            const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the chunk's result onto the incoming state is what chains one chunk to the next.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if QUORLAN_SHA_INSTRUCTIONS

// The SHA extensions keep the state as two vectors, ABEF and CDGH, and do two rounds an
// instruction; the message schedule's four words at a time come from sha256msg1/msg2.
__attribute__((target("sha,sse4.1"))) void CompressWithShaInstructions(State& state,
                                                                       const std::uint8_t* chunks,
                                                                       std::size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // These shuffles regroup the eight words into the ABEF and CDGH vectors the instructions
    // expect; the end of the function undoes the regrouping.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; --count, chunks += 64) {
        // Kept so the end of the chunk can add them back, as the plain version adds its state.
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];  // the schedule's last sixteen words, four to a vector, by quarter mod 4
        for (int quarter = 0; quarter < 16; ++quarter) {
            __m128i words;
            if (quarter < 4) {
                words = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunks + 16 * quarter)),
                    byteSwap);
            } else {
                const __m128i& back1 = w[(quarter - 1) & 3];
                const __m128i& back2 = w[(quarter - 2) & 3];
                const __m128i& back3 = w[(quarter - 3) & 3];
                // Before it is overwritten, slot quarter & 3 still holds the words from four
                // quarters back, the oldest the next four schedule words depend on.
                const __m128i& back4 = w[quarter & 3];
                words = _mm_sha256msg1_epu32(back4, back3);
                words = _mm_add_epi32(words, _mm_alignr_epi8(back1, back2, 4));
                words = _mm_sha256msg2_epu32(words, back1);
            }
            w[quarter & 3] = words;
            __m128i sum = _mm_add_epi32(
                words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&K[4 * quarter])));
            // Each rnds2 runs two rounds from the low two words of `sum`; the shuffle then brings
            // the other two down for the next pair.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
            sum = _mm_shuffle_epi32(sum, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

bool HasShaInstructions() {
    // The static initializer runs the cpuid probe once; later calls only read the cached answer.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0)
            return false;
        const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
            return false;
        // The intrinsic path also needs SSSE3 for the byte shuffle and SSE4.1 for the blend, so
        // all three features are required.
        return ssse3 && sse41 && (b & bit_SHA) != 0;
    }();
    return has;
}

#else

// Lets callers use the header's functions unchanged on targets without the intrinsics.
void CompressWithShaInstructions(State& state, const std::uint8_t* chunks, std::size_t count) {
    CompressPlain(state, chunks, count);
}

bool HasShaInstructions() {
    return false;
}

#endif

}  // namespace sha256

namespace {

void Compress(sha256::State& state, const std::uint8_t* chunks, std::size_t count) {
    if (sha256::HasShaInstructions())
        sha256::CompressWithShaInstructions(state, chunks, count);
    else
        sha256::CompressPlain(state, chunks, count);
}

}  // namespace

void Sha256::Update(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // The total counts every byte, buffered or not, because Finish encodes it as the message
    // length.
    totalBytes_ += count;
    if (pendingCount_ > 0) {
        // Tops up a partial chunk first. With 50 bytes pending and 100 new ones, 14 complete it,
        // 86 remain, one chunk is compressed straight from the input, and 22 stay pending.
        const std::size_t take = std::min(count, pending_.size() - pendingCount_);
        std::memcpy(pending_.data() + pendingCount_, p, take);
        pendingCount_ += take;
        p += take;
        count -= take;
        // pendingCount_ therefore stays below 64 whenever Update returns.
        if (pendingCount_ < pending_.size())
            return;
        Compress(state_, pending_.data(), 1);
        pendingCount_ = 0;
    }
    // Whole chunks are compressed in place from the caller's buffer without being copied.
    if (count >= 64) {
        Compress(state_, p, count / 64);
        p += count / 64 * 64;
        count %= 64;
    }
    if (count > 0) {
        std::memcpy(pending_.data(), p, count);
        pendingCount_ = count;
    }
}

Sha256::Digest Sha256::Finish() {
    // Taken before the padding goes through Update, which adds the padding to totalBytes_.
    const std::uint64_t bits = totalBytes_ * 8;
    // 0x80, zeros up to 56 bytes into a chunk, then the bit count big-endian.
    std::uint8_t tail[72] = {0x80};
    // With 10 bytes pending, padding is 46, and 46 + 8 brings the chunk to 64. From 56 on it
    // spills into a second chunk: 56 pending gives 64 + 8 = 72, the size of tail.
    const std::size_t padding = (pendingCount_ < 56 ? 56 : 120) - pendingCount_;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(tail, padding + 8);
    Digest digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
    // Resetting lets the same object start a new message at once.
    Reset();
    return digest;
}

std::string Sha256::Hex(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest) {
        // High nibble first: 0xa5 becomes "a5".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

std::string Sha256Hex(const void* bytes, std::size_t count) {
    // A one-shot Update and Finish on a fresh object.
    Sha256 hash;
    hash.Update(bytes, count);
    return Sha256::Hex(hash.Finish());
}

}  // namespace quorlan
