#include <cstdint>

#include "PictureFailures.h"
#include "ReaderSupport.h"

// An icon file is taken on its 6-byte header alone: icons are never drawn, so the images it
// lists are not decoded. The first entry, when the file has one, gives the size for a preview.

namespace pyrelux::detail {

namespace {

constexpr std::uint64_t IconHeaderSize = 6;
constexpr std::uint64_t IconEntrySize = 16;
constexpr std::uint16_t TypeZero = 0;
constexpr std::uint16_t TypeIcon = 1;
// An entry stores 256 pixels as 0.
constexpr std::int32_t LargestIconSide = 256;

std::int32_t iconSide(std::uint8_t stored) {
    return stored == 0 ? LargestIconSide : stored;
}

}  // namespace

Picture readIcon(ByteSource& source) {
    const auto header = readBlock<IconHeaderSize>(source, 0);
    const std::uint16_t type = loadU16(header, 2);
    if (type != TypeZero && type != TypeIcon) {
        throw EInvalidGraphic::invalidIcon();
    }
    const std::uint16_t count = loadU16(header, 4);
    if (count == 0 || source.size() < IconHeaderSize + IconEntrySize) {
        return Picture(PictureKind::Icon, 0, 0);
    }
    const auto entry = readBlock<IconEntrySize>(source, IconHeaderSize);
    return Picture(PictureKind::Icon, iconSide(entry[0]), iconSide(entry[1]));
}

}  // namespace pyrelux::detail
