// What the file seam builds from its calls alike on both systems.
#include "Files.h"

#include <algorithm>
#include <cerrno>

namespace quorlan {

// An empty folder gives the name alone, and a folder that already ends in a separator gets no
// second one: "a/" and "b" give "a/b", while "a" and "b" give "a", the system's separator and "b".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return IsPathSeparator(folder.back()) ? folder + name : folder + PathSeparator() + name;
}

File::~File() {
    Close();
}

// The moved-from File is left at -1, so its destructor's Close does nothing and the descriptor is
// closed only once.
File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other one is taken over, so it is not
        // leaked; the self-check keeps an object from closing the descriptor it is about to keep.
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ReadWindow::ReadWindow(int descriptor, std::uint64_t end, std::size_t window)
    : fd_(descriptor), end_(end), window_(window) {}

int ReadWindow::Get(std::uint64_t at, std::size_t count, const std::uint8_t*& data) {
    data = nullptr;
    // Refills unless [at, at+count) lies inside the bytes already read. The tests run in this
    // order so that neither subtraction wraps below zero. Example: start_=1000, have_=65536,
    // at=1100, count=16 gives offset 100, and 16 ≤ 65436, so the request is served from the
    // buffer.
    if (at < start_ || at - start_ > have_ || count > have_ - (at - start_)) {
        // Refilled from `at`: the bytes before it are not asked for again (a walk that goes
        // back starts a new window).
        const std::uint64_t wanted = end_ > at ? end_ - at : 0;
        // The size is max(count, min(window, wanted)). With end_=1000, at=900 and count=8, wanted
        // is 100, so 100 bytes are read. With count=100000 the whole piece is read in one refill.
        // When at is at or past end_, the size is just count.
        const auto size = static_cast<std::size_t>(
            std::max<std::uint64_t>(count, std::min<std::uint64_t>(window_, wanted)));
        // The buffer only grows and is reused by later refills.
        if (bytes_.size() < size)
            bytes_.resize(size);
        start_ = at;
        // have_ is reset before reading, so a failed read leaves an empty window rather than stale
        // bytes labelled with the new start.
        have_ = 0;
        while (have_ < size) {
            std::size_t got = 0;
            if (const int e = ReadAt(fd_, at + have_, bytes_.data() + have_, size - have_, got);
                e != 0) {
                have_ = 0;
                return e;
            }
            if (got == 0)
                break;  // the file's end
            have_ += got;
        }
        // The bytes read up to the file's end stay in the window, but a piece that runs past them
        // fails.
        if (count > have_)
            return EIO;
    }
    data = bytes_.data() + (at - start_);
    return 0;
}

// The steps run in order: write, optional sync, close, rename. An error from the close counts only
// when nothing failed before it. Once the temporary file exists, any failure removes it, and
// `path` is left as it was.
int ReplaceWithText(const std::string& path, std::string_view text, bool sync) {
    const std::string temp = path + ".new";
    File file;
    if (const int e = file.CreateEmpty(temp); e != 0)
        return e;
    int error = file.Write(text.data(), text.size());
    if (sync && error == 0)
        error = file.Sync();
    if (const int e = file.Close(); e != 0 && error == 0)
        error = e;
    if (error == 0)
        error = RenameOver(temp, path);
    if (error != 0)
        RemoveFile(temp);
    return error;
}

// Reads in 64 KiB pieces and checks the limit before appending, so the text never exceeds it. With
// a limit of 100 and a 150-byte file, the first read already gives EFBIG. `content` is set only on
// success.
int ReadWholeFile(const std::string& path, std::string& content, std::size_t limit) {
    File file;
    if (const int e = file.OpenRead(path); e != 0)
        return e;
    std::string text;
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (const int e = file.Read(buffer, sizeof buffer, got); e != 0)
            return e;
        if (got == 0)
            break;
        if (text.size() + got > limit)
            return EFBIG;
        text.append(buffer, got);
    }
    content = std::move(text);
    return 0;
}

}  // namespace quorlan
