#include <algorithm>
#include <cstdint>
#include <limits>

#include "PictureFailures.h"
#include "ReaderSupport.h"

// A metafile is either an enhanced metafile, known by its header record whatever the file's
// extension, or a Windows metafile behind a placeable header with a correct checksum. Metafiles
// are never drawn: the reader checks that the records form a sound chain and keeps the size.

namespace pyrelux::detail {

namespace {

constexpr std::uint32_t EnhancedHeaderRecord = 1;
constexpr std::uint32_t EnhancedEndRecord = 14;
constexpr std::uint32_t EnhancedSignature = 0x464D4520;  // " EMF"
constexpr std::size_t EnhancedProbeSize = 44;            // up to and with the signature
constexpr std::size_t EnhancedHeaderSize = 88;           // the smallest header record
constexpr std::uint32_t EnhancedRecordPrefix = 8;        // type and size
constexpr std::uint32_t EnhancedRecordAlignment = 4;

constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::size_t PlaceableHeaderSize = 22;
constexpr std::size_t PlaceableChecksumWords = 10;
constexpr std::size_t WindowsHeaderSize = 18;
constexpr std::uint16_t WindowsHeaderWords = WindowsHeaderSize / 2;
constexpr std::uint16_t MemoryMetafile = 1;
constexpr std::uint16_t DiskMetafile = 2;
constexpr std::uint16_t Version100 = 0x0100;
constexpr std::uint16_t Version300 = 0x0300;
constexpr std::uint32_t WindowsRecordPrefixWords = 3;  // size in words and function
constexpr std::uint16_t WindowsEndFunction = 0;

constexpr std::int64_t PreviewDotsPerInch = 96;
constexpr std::int64_t HundredthsOfMillimetrePerInch = 2540;

std::int32_t ToDots(std::int64_t extent, std::int64_t unitsPerInch) {
    const std::int64_t dots = std::max<std::int64_t>(extent, 0) * PreviewDotsPerInch / unitsPerInch;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(dots, std::numeric_limits<std::int32_t>::max()));
}

bool IsEnhanced(ByteSource& source) {
    if (source.Size() < EnhancedProbeSize) {
        return false;
    }
    const auto probe = ReadBlock<EnhancedProbeSize>(source, 0);
    return LoadU32(probe, 0) == EnhancedHeaderRecord && LoadU32(probe, 40) == EnhancedSignature;
}

// Walks the records after the header: each must fit the metafile, and the end record must be
// the last one.
void CheckEnhancedRecords(ByteSource& source, std::uint64_t start, std::uint64_t end) {
    ForwardReader reader(source, start, end);
    while (reader.Remaining() >= EnhancedRecordPrefix) {
        const std::uint32_t type = reader.ReadU32();
        const std::uint32_t size = reader.ReadU32();
        if (size < EnhancedRecordPrefix || size % EnhancedRecordAlignment != 0 ||
            size - EnhancedRecordPrefix > reader.Remaining()) {
            throw EInvalidGraphic::InvalidMetafile();
        }
        reader.Skip(size - EnhancedRecordPrefix);
        if (type == EnhancedEndRecord) {
            if (reader.Remaining() != 0) {
                throw EInvalidGraphic::InvalidMetafile();
            }
            return;
        }
    }
    throw EInvalidGraphic::InvalidMetafile();
}

Picture ReadEnhanced(ByteSource& source) {
    // The records are read whole: a file that ends inside them is a read error.
    const auto header = ReadBlock<EnhancedHeaderSize>(source, 0);
    const std::uint32_t headerSize = LoadU32(header, 4);
    const std::uint32_t totalSize = LoadU32(header, 48);
    if (headerSize < EnhancedHeaderSize || headerSize % EnhancedRecordAlignment != 0 ||
        totalSize < headerSize) {
        throw EInvalidGraphic::InvalidMetafile();
    }
    if (totalSize > source.Size()) {
        throw EReadError::StreamRead();
    }
    CheckEnhancedRecords(source, headerSize, totalSize);
    // The frame is given in hundredths of a millimetre.
    const std::int64_t frameWidth = std::int64_t{LoadI32(header, 32)} - LoadI32(header, 24);
    const std::int64_t frameHeight = std::int64_t{LoadI32(header, 36)} - LoadI32(header, 28);
    return Picture(PictureKind::Metafile, ToDots(frameWidth, HundredthsOfMillimetrePerInch),
                   ToDots(frameHeight, HundredthsOfMillimetrePerInch));
}

void CheckWindowsRecords(ByteSource& source, std::uint64_t start) {
    if (source.Size() < start || source.Size() - start < WindowsHeaderSize) {
        throw EInvalidGraphic::InvalidMetafile();
    }
    const auto header = ReadBlock<WindowsHeaderSize>(source, start);
    const std::uint16_t type = LoadU16(header, 0);
    const std::uint16_t version = LoadU16(header, 4);
    if ((type != MemoryMetafile && type != DiskMetafile) ||
        LoadU16(header, 2) != WindowsHeaderWords ||
        (version != Version100 && version != Version300)) {
        throw EInvalidGraphic::InvalidMetafile();
    }
    ForwardReader reader(source, start + WindowsHeaderSize, source.Size());
    while (reader.Remaining() >= std::uint64_t{WindowsRecordPrefixWords} * 2) {
        const std::uint32_t words = reader.ReadU32();
        const std::uint16_t function = reader.ReadU16();
        if (words < WindowsRecordPrefixWords ||
            (std::uint64_t{words} - WindowsRecordPrefixWords) * 2 > reader.Remaining()) {
            throw EInvalidGraphic::InvalidMetafile();
        }
        if (function == WindowsEndFunction) {
            return;
        }
        reader.Skip((std::uint64_t{words} - WindowsRecordPrefixWords) * 2);
    }
    throw EInvalidGraphic::InvalidMetafile();
}

Picture ReadPlaceable(ByteSource& source) {
    if (source.Size() < PlaceableHeaderSize) {
        throw EInvalidGraphic::InvalidMetafile();
    }
    const auto header = ReadBlock<PlaceableHeaderSize>(source, 0);
    std::uint16_t checksum = 0;
    for (std::size_t word = 0; word < PlaceableChecksumWords; ++word) {
        checksum ^= LoadU16(header, 2 * word);
    }
    const std::uint16_t unitsPerInch = LoadU16(header, 14);
    if (LoadU32(header, 0) != PlaceableKey || checksum != LoadU16(header, 20) ||
        unitsPerInch == 0) {
        throw EInvalidGraphic::InvalidMetafile();
    }
    CheckWindowsRecords(source, PlaceableHeaderSize);
    const std::int64_t width = std::int64_t{LoadI16(header, 10)} - LoadI16(header, 6);
    const std::int64_t height = std::int64_t{LoadI16(header, 12)} - LoadI16(header, 8);
    return Picture(PictureKind::Metafile, ToDots(width, unitsPerInch),
                   ToDots(height, unitsPerInch));
}

}  // namespace

Picture ReadMetafile(ByteSource& source) {
    return IsEnhanced(source) ? ReadEnhanced(source) : ReadPlaceable(source);
}

}  // namespace pyrelux::detail
