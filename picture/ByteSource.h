#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Where a reader takes a picture's bytes from: a file, read with seeks so that only the parts a
// reader needs are read, or a block of memory. A read that would pass the end of the data fails
// with EReadError instead of returning zeros.

namespace pyrelux {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;
    // Fills all of out from offset on, or throws EReadError when the data ends first.
    virtual void readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Bytes that the caller keeps alive for as long as the source is used.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> data) : bytes(data) {}

    std::uint64_t size() const override { return bytes.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> bytes;
};

// A regular file opened read-only. Opening throws EFOpenError naming the path as given when the
// file is missing, cannot be read or is not a regular file (a folder, a pipe or a device).
// A file that the system sizes as 0 bytes is read whole on opening, since files such as those
// of /proc have content all the same: at most UnsizedFileLimit bytes are held (more throws
// EOutOfResources), and a read that fails throws EReadError. Only a file that reads as no bytes
// at all is empty.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    static constexpr std::size_t UnsizedFileLimit = std::size_t{16} << 20;

    std::uint64_t size() const override { return fileSize; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    void readUnsizedContent();

    int descriptor = -1;
    std::uint64_t fileSize = 0;
    std::vector<std::uint8_t> content;  // the whole file when the system gave no size
};

}  // namespace pyrelux
