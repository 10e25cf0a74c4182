/*
 * Multi-byte reads are built from readU8, which alone refills the buffer; skip merely moves the
 * position, and the next read reloads if needed.
 */
#include "ReaderSupport.h"

#include <algorithm>

#include "PictureFailures.h"

namespace pyrelux::detail {

// end is initialised before position, which is clamped to it, so remaining() cannot wrap even for
// a start beyond the data.
ForwardReader::ForwardReader(ByteSource& from, std::uint64_t startOffset, std::uint64_t endOffset)
    : source(from), end(std::min(endOffset, from.size())), position(std::min(startOffset, end)) {}

std::uint8_t ForwardReader::readU8() {
    if (position >= end) {
        throw EReadError::streamRead();
    }
    // The position only moves forward, so it is never before the buffered bytes.
    if (position - bufferStart >= bufferLength) {
        if (buffer.empty()) {
            buffer.resize(BufferSize);
        }
        bufferStart = position;
        bufferLength =
            static_cast<std::size_t>(std::min<std::uint64_t>(BufferSize, end - position));
        source.readAt(bufferStart, std::span(buffer.data(), bufferLength));
    }
    const std::uint8_t byte = buffer[static_cast<std::size_t>(position - bufferStart)];
    ++position;
    return byte;
}

std::uint16_t ForwardReader::readU16() {
    const std::uint8_t low = readU8();
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order.
    return static_cast<std::uint16_t>(low | readU8() << 8);
}

std::uint32_t ForwardReader::readU32() {
    const std::uint16_t low = readU16();
    return low | static_cast<std::uint32_t>(readU16()) << 16;
}

void ForwardReader::skip(std::uint64_t count) {
    // Comparing with the distance left avoids the overflow that position + count could have.
    if (count > end - position) {
        position = end;
        throw EReadError::streamRead();
    }
    position += count;
}

}  // namespace pyrelux::detail
