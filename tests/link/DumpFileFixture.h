#pragma once
// What the tests of the dump's file share: a region of ten 1 KiB blocks, the name of a fault,
// appending in blocks as the region code does, and making folders and links.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Bytes.h"
#include "DumpFile.h"

namespace quorlan::test {

inline const char* FaultName(DumpFault f) {
    static const char* const kNames[] = {"None",
                                         "FolderMissing",
                                         "FolderNotWritable",
                                         "TargetIsFolder",
                                         "TargetNotRegular",
                                         "TargetReadOnly",
                                         "TargetUnchecked",
                                         "PartIsLink",
                                         "PartNotRegular",
                                         "PartNotOwned",
                                         "PartHasLinks",
                                         "PartOpen",
                                         "Write",
                                         "Sync",
                                         "Rename",
                                         "FolderSync",
                                         "Checksum",
                                         "Record",
                                         "NotOpen"};
    return kNames[static_cast<int>(f)];
}

inline constexpr std::uint32_t kBlock = 1024;
inline constexpr PartRegion kRegion{0, 0x1000000, 10 * kBlock, kBlock};

// Appends `data` in blocks, as the region code does.
inline void AppendBlocks(DumpFile& file, const Bytes& data, std::size_t from = 0) {
    for (std::size_t at = from; at < data.size(); at += kBlock) {
        const std::size_t n = std::min<std::size_t>(kBlock, data.size() - at);
        const DumpStatus s = file.Append(data.data() + at, n);
        ASSERT_TRUE(s.Ok()) << FaultName(s.fault) << " " << s.path;
    }
}

inline void Mkdir(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // whatever the umask
}

inline void Symlink(const std::string& to, const std::string& at) {
    ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
}

}  // namespace quorlan::test
