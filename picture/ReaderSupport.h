#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ByteSource.h"
#include "Picture.h"

// What the three readers share and the import's front end calls: little-endian field access, a
// buffered forward reader, and the readers themselves. Internal to the picture library.

namespace pyrelux::detail {

Picture readBitmap(ByteSource& source);
Picture readIcon(ByteSource& source);
Picture readMetafile(ByteSource& source);

// Fields of a fixed-size block read whole; callers pass offsets inside the block.
template <std::size_t N>
std::uint16_t loadU16(const std::array<std::uint8_t, N>& block, std::size_t at) {
    return static_cast<std::uint16_t>(block.at(at) | block.at(at + 1) << 8);
}

template <std::size_t N>
std::uint32_t loadU32(const std::array<std::uint8_t, N>& block, std::size_t at) {
    return static_cast<std::uint32_t>(block.at(at)) |
           static_cast<std::uint32_t>(block.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(block.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(block.at(at + 3)) << 24;
}

template <std::size_t N>
std::int32_t loadI32(const std::array<std::uint8_t, N>& block, std::size_t at) {
    return static_cast<std::int32_t>(loadU32(block, at));
}

template <std::size_t N>
std::int16_t loadI16(const std::array<std::uint8_t, N>& block, std::size_t at) {
    return static_cast<std::int16_t>(loadU16(block, at));
}

// Reads the N bytes at offset whole, or throws EReadError.
template <std::size_t N>
std::array<std::uint8_t, N> readBlock(ByteSource& source, std::uint64_t offset) {
    std::array<std::uint8_t, N> block{};
    source.readAt(offset, block);
    return block;
}

// Reads forward from a start offset up to an end offset (or the end of the data) through a buffer
// of bounded size, so a long run of small reads costs few reads of the source. Reading past the end
// throws EReadError.
class ForwardReader {
public:
    ForwardReader(ByteSource& from, std::uint64_t startOffset, std::uint64_t endOffset);

    std::uint64_t remaining() const { return end - position; }

    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    void skip(std::uint64_t count);

private:
    static constexpr std::size_t BufferSize = 64 * 1024;

    ByteSource& source;
    std::uint64_t end;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart = 0;
    std::size_t bufferLength = 0;
};

}  // namespace pyrelux::detail
