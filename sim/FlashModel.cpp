// Flash model, the phone's own CRC, and the loader resource file.
#include <cstdio>
#include <cstring>

#include "Simulator.h"

namespace quorlan::sim {

// Shifts MSB-first with polynomial 0x1021, starting from 0 with no final XOR, so an empty input
// gives 0.
uint16_t Crc16(const uint8_t* data, size_t count) {
    // Bitwise on purpose: the PC side uses a table, so the two are written differently.
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        // Each byte enters the top 8 bits, and the eight shifts below push it through.
        crc ^= static_cast<uint16_t>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

namespace {
// Each call adds a fixed constant to the state and mixes the sum, so one seed always yields the
// same sequence.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void FillRandom(std::vector<uint8_t>& v, uint64_t& state) {
    size_t i = 0;
    while (i < v.size()) {
        uint64_t r = SplitMix(state);
        // Each 64-bit draw fills up to eight bytes, lowest byte first. For 10 bytes, the second
        // draw's six unused bytes are discarded.
        for (int k = 0; k < 8 && i < v.size(); ++k, ++i) {
            v[i] = static_cast<uint8_t>(r >> (8 * k));
        }
    }
}
}  // namespace

// Both windows start erased (0xFF) until Seed or LoadImage fills them.
FlashModel::FlashModel() : w1_(WINDOW_SIZE, 0xFF), w2_(WINDOW_SIZE, 0xFF) {}

void FlashModel::Seed(uint64_t seed) {
    uint64_t state = seed;
    FillRandom(w1_, state);
    // The state carries on from window 1 into window 2, so the two windows get different contents.
    FillRandom(w2_, state);
}

bool FlashModel::LoadImage(int window, const std::string& path, std::string* error) {
    if (window != 1 && window != 2) {
        if (error)
            *error = "no flash window " + std::to_string(window);
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error)
            *error = "cannot open flash image " + path + ": " + std::strerror(errno);
        return false;
    }
    auto& w = Mutable(window);
    // A short file overwrites only the start of the window, leaving the rest as it was; a longer
    // file is read only up to the window size. A short read is not an error.
    size_t n = std::fread(w.data(), 1, w.size(), f);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        if (error)
            *error = "cannot read flash image " + path;
        return false;
    }
    (void)n;
    return true;
}

bool FlashModel::SaveImage(int window, const std::string& path, std::string* error) const {
    if (window != 1 && window != 2) {
        if (error)
            *error = "no flash window " + std::to_string(window);
        return false;
    }
    // Written beside the target and renamed, so a failed save never leaves half an image.
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create flash image " + path + ": " + std::strerror(errno);
        return false;
    }
    const auto& w = Window(window);
    bool ok = std::fwrite(w.data(), 1, w.size(), f) == w.size();
    ok = (std::fclose(f) == 0) && ok;
    // The fclose result counts too, since buffered data may fail only then. On any failure,
    // including the rename, the temporary file is removed.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        if (error)
            *error = "cannot write flash image " + path;
        return false;
    }
    return true;
}

int FlashModel::Locate(uint32_t address, uint32_t length, uint32_t* offset) {
    int window = 0;
    uint32_t base = 0;
    // Window 2 is tested first. The offset is widened to 64 bits so that off + length cannot wrap.
    // A range starting 4 bytes before a window's end with length 8 gets 0.
    if (address >= WINDOW2_BASE && address - WINDOW2_BASE < WINDOW_SIZE) {
        window = 2;
        base = WINDOW2_BASE;
    } else if (address >= WINDOW1_BASE && address - WINDOW1_BASE < WINDOW_SIZE) {
        window = 1;
        base = WINDOW1_BASE;
    } else {
        return 0;
    }
    uint64_t off = address - base;
    if (off + length > WINDOW_SIZE)
        return 0;
    if (offset)
        *offset = static_cast<uint32_t>(off);
    return window;
}

// Returns the bytes from `offset` to the end of its sector. In window 1, 0x2100 lies in an 0x2000
// sector, giving 0x1F00. In window 2, 0x7F0000 is still in a 0x10000 sector, and 0x7F2001 gives
// 0x1FFF.
uint32_t FlashModel::SectorRoom(int window, uint32_t offset) {
    bool big;
    if (window == 1) {
        big = offset >= 0x10000;
    } else if (window == 2) {
        big = offset <= 0x7F0000;
    } else {
        return 0;
    }
    uint32_t sector = big ? 0x10000 : 0x2000;
    return sector - (offset % sector);
}

bool FlashModel::Read(uint32_t address, uint32_t length, std::vector<uint8_t>& out) const {
    uint32_t off = 0;
    int w = Locate(address, length, &off);
    if (!w)
        return false;
    const auto& v = Window(w);
    // A zero length yields an empty `out`, but the address must still fall inside a window.
    out.assign(v.begin() + off, v.begin() + off + length);
    return true;
}

bool FlashModel::Write(uint32_t address, const uint8_t* data, uint32_t length) {
    uint32_t off = 0;
    int w = Locate(address, length, &off);
    if (!w)
        return false;
    // Skipping the copy for zero length means `data` may then be null.
    if (length)
        std::memcpy(Mutable(w).data() + off, data, length);
    return true;
}

// ---- Loader resource file ----------------------------------------------------------------------

LoaderResource MakeSyntheticResource(uint64_t seed, size_t loaderBytes, size_t block1Bytes,
                                     size_t block2Bytes) {
    LoaderResource res;
    const char tag[] = "QRLNSIM01";  // 9 bytes, ignored by the PC
    res.header.assign(tag, tag + 9);
    uint64_t state = seed ^ 0x51AB1E5EEDull;
    // Each part is capped at 0xFFFF so that its length fits the file's 16-bit field.
    res.image.resize(std::min<size_t>(loaderBytes, 0xFFFF));
    FillRandom(res.image, state);
    for (size_t n : {block1Bytes, block2Bytes}) {
        std::vector<uint8_t> b(std::min<size_t>(n, 0xFFFF));
        FillRandom(b, state);
        res.blocks.push_back(std::move(b));
    }
    return res;
}

bool WriteResourceFile(const std::string& path, const LoaderResource& res, std::string* error) {
    std::vector<uint8_t> out(res.header);
    // The header is padded with zeros, or cut, to exactly 9 bytes.
    out.resize(9, 0);
    // Each record is a little-endian 16-bit length, then the bytes: 300 bytes start with 0x2C
    // 0x01.
    auto put = [&out](const std::vector<uint8_t>& v) {
        out.push_back(static_cast<uint8_t>(v.size() & 0xFF));
        out.push_back(static_cast<uint8_t>((v.size() >> 8) & 0xFF));
        out.insert(out.end(), v.begin(), v.end());
    };
    // The length checks come before the file is opened, so an over-long part creates no file.
    if (res.image.size() > 0xFFFF) {
        if (error)
            *error = "loader image longer than 65535 bytes";
        return false;
    }
    put(res.image);
    for (const auto& b : res.blocks) {
        if (b.size() > 0xFFFF) {
            if (error)
                *error = "resource block longer than 65535 bytes";
            return false;
        }
        put(b);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && error)
        *error = "cannot write " + path;
    return ok;
}

bool ReadResourceFile(const std::string& path, LoaderResource& res, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> in;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        in.insert(in.end(), buf, buf + n);
    std::fclose(f);
    // The result is cleared first; on a failure it may hold the part parsed so far.
    res = {};
    // Eleven is the 9-byte header plus the image's 2-byte length field, so the image record is
    // always required.
    if (in.size() < 11) {
        if (error)
            *error = path + ": shorter than its header";
        return false;
    }
    res.header.assign(in.begin(), in.begin() + 9);
    size_t pos = 9;
    bool first = true;
    while (pos < in.size()) {
        if (pos + 2 > in.size()) {
            if (error)
                *error = path + ": length field cut short at offset " + std::to_string(pos);
            return false;
        }
        size_t len = in[pos] | (in[pos + 1] << 8);
        pos += 2;
        if (pos + len > in.size()) {
            if (error)
                *error = path + ": block at offset " + std::to_string(pos - 2) + " is short";
            return false;
        }
        std::vector<uint8_t> v(in.begin() + pos, in.begin() + pos + len);
        pos += len;
        // The first record is the loader image and every later one is a block. Zero-length records
        // are accepted.
        if (first) {
            res.image = std::move(v);
            first = false;
        } else {
            res.blocks.push_back(std::move(v));
        }
    }
    return true;
}

bool MakeResourceFile(const std::string& path, uint64_t seed, std::string* error) {
    // Uses MakeSyntheticResource's default part sizes for the given seed.
    return WriteResourceFile(path, MakeSyntheticResource(seed), error);
}

}  // namespace quorlan::sim
