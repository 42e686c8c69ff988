// Cost of storing a dump block by block: a plain write of each block against DumpFile::Append,
// which also hashes the block and rewrites the resume record beside the .part. Compared with the
// time one block takes on the line at the fastest speed, so the record's share can be read off.
//
// quorlan-dumpfile-bench [folder [block size [total bytes]]]; the folder defaults to TMPDIR.
// Benchmarks are not tests: nothing here fails on a time; the exit status is 1 only when a dump
// was not stored as written.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Bytes.h"
#include "DumpFile.h"
#include "Files.h"
#include "TempDir.h"

namespace {

using namespace quorlan;
using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    test::TempDir scratch;
    const std::string folder = argc > 1 ? argv[1] : scratch.Path().string();
    const std::size_t block = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    const std::size_t total = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 8u << 20;
    const test::Bytes data = test::Pattern(total, 1);
    const std::size_t blocks = (total + block - 1) / block;

    // Baseline: the bytes only, as the link stored them before.
    const std::string plain = folder + "/bench-plain.bin";
    const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(plain.c_str());
        return 1;
    }
    auto t0 = Clock::now();
    for (std::size_t at = 0; at < total; at += block) {
        const std::size_t n = std::min(block, total - at);
        if (::write(fd, data.data() + at, n) != static_cast<ssize_t>(n))
            return 1;
    }
    const double plainUs = MicrosSince(t0);
    ::close(fd);
    ::unlink(plain.c_str());

    const std::string target = folder + "/bench-dump.bin";
    DumpFile file;
    if (!file.Start(target, PartRegion{0, 0x1000000, static_cast<std::uint32_t>(total),
                                       static_cast<std::uint32_t>(block)})
             .Ok()) {
        std::fprintf(stderr, "cannot start a dump in %s\n", folder.c_str());
        return 1;
    }
    t0 = Clock::now();
    for (std::size_t at = 0; at < total; at += block) {
        if (!file.Append(data.data() + at, std::min(block, total - at)).Ok())
            return 1;
    }
    const double dumpUs = MicrosSince(t0);
    t0 = Clock::now();
    const bool committed = file.Commit().Ok();
    const double commitUs = MicrosSince(t0);
    const bool same = committed && test::ReadFile(target) == data;
    ::unlink(target.c_str());
    ::unlink((target + ".sha256").c_str());

    // One block on the line at 460800 bit/s, 8N1: the block frame (7 bytes around the payload)
    // and the ACK.
    const double lineUs = (block + 8) * 10.0 / 460800.0 * 1e6;
    const double plainPer = plainUs / blocks, dumpPer = dumpUs / blocks;
    std::printf("folder %s, %zu blocks of %zu bytes\n", folder.c_str(), blocks, block);
    std::printf("plain write      %8.1f us/block\n", plainPer);
    std::printf("Append           %8.1f us/block (write + SHA-256 + record)\n", dumpPer);
    std::printf(
        "  extra          %8.1f us/block = %.2f %% of the %.0f us a block takes on the "
        "line at 460800 bit/s\n",
        dumpPer - plainPer, (dumpPer - plainPer) / lineUs * 100.0, lineUs);
    std::printf("Commit           %8.1f ms (fsync, rename, checksum file, folder fsync)\n",
                commitUs / 1000.0);
    std::printf("stored as written: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
