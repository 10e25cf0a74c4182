/*
 * Serves bounded reads at any offset from memory or from a file descriptor. A file with a reported
 * size is read on demand, while one reported as 0 bytes is loaded into memory by the constructor
 * and served from there.
 */
#include "ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "PictureFailures.h"

namespace pyrelux {

void MemoryByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // Comparing with the remainder avoids overflow in offset + size: with 100 bytes, offset 90 and
    // 20 wanted, 20 > 10 throws.
    if (offset > bytes.size() || out.size() > bytes.size() - offset) {
        throw EReadError::streamRead();
    }
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
}

FileByteSource::FileByteSource(const std::string& path) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; such files are refused below.
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        throw EFOpenError::cannotOpen(path);
    }
    struct stat status {};
    // Checking the open descriptor rather than the path ensures that the file tested is the one
    // read later.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw EFOpenError::cannotOpen(path);
    }
    fileSize = static_cast<std::uint64_t>(status.st_size);
    if (fileSize == 0) {
        // A constructor that throws never runs its destructor, so the descriptor must be closed
        // here.
        try {
            readUnsizedContent();
        } catch (...) {
            ::close(descriptor);
            throw;
        }
    }
}

void FileByteSource::readUnsizedContent() {
    constexpr std::size_t ChunkSize = 64 * 1024;
    for (;;) {
        const std::size_t held = content.size();
        // Exactly the limit may be held; one more read must then find the end, or the next pass
        // throws.
        if (held > UnsizedFileLimit) {
            throw EOutOfResources::outOfMemory();
        }
        content.resize(held + ChunkSize);
        const ssize_t got = ::read(descriptor, content.data() + held, ChunkSize);
        if (got < 0 && errno == EINTR) {
            // Drops the unfilled chunk so that the retry appends at the same place.
            content.resize(held);
            continue;
        }
        if (got < 0) {
            throw EReadError::streamRead();
        }
        // A read may return less than a chunk; trimming keeps zero filler out of the content.
        content.resize(held + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
    }
    // Replaces the reported 0, so size() and the bounds check in readAt match the bytes held.
    fileSize = content.size();
}

FileByteSource::~FileByteSource() {
    ::close(descriptor);
}

void FileByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > fileSize || out.size() > fileSize - offset) {
        throw EReadError::streamRead();
    }
    if (!content.empty()) {
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may deliver only part of the request, so the loop continues from what has arrived.
        const ssize_t got = ::pread(descriptor, out.data() + done, out.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The file shrank since it was opened, or the device failed.
            throw EReadError::streamRead();
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace pyrelux
