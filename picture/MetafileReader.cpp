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
// The header states its own length in 16-bit words, so 18 bytes must appear there as 9.
constexpr std::uint16_t WindowsHeaderWords = WindowsHeaderSize / 2;
constexpr std::uint16_t MemoryMetafile = 1;
constexpr std::uint16_t DiskMetafile = 2;
constexpr std::uint16_t Version100 = 0x0100;
constexpr std::uint16_t Version300 = 0x0300;
constexpr std::uint32_t WindowsRecordPrefixWords = 3;  // size in words and function
constexpr std::uint16_t WindowsEndFunction = 0;

constexpr std::int64_t PreviewDotsPerInch = 96;
constexpr std::int64_t HundredthsOfMillimetrePerInch = 2540;

// Multiplying before dividing keeps the precision: 1000 hundredths of a millimetre give 96000 /
// 2540 = 37 dots. A reversed extent counts as 0, and a result too large for 32 bits is held at the
// maximum. unitsPerInch must not be 0.
std::int32_t toDots(std::int64_t extent, std::int64_t unitsPerInch) {
    const std::int64_t dots = std::max<std::int64_t>(extent, 0) * PreviewDotsPerInch / unitsPerInch;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(dots, std::numeric_limits<std::int32_t>::max()));
}

bool isEnhanced(ByteSource& source) {
    // A source too short for the probe answers false instead of raising a read error, which leaves
    // the verdict to readPlaceable.
    if (source.size() < EnhancedProbeSize) {
        return false;
    }
    const auto probe = readBlock<EnhancedProbeSize>(source, 0);
    return loadU32(probe, 0) == EnhancedHeaderRecord && loadU32(probe, 40) == EnhancedSignature;
}

// Walks the records after the header: each must fit the metafile, and the end record must be
// the last one.
void checkEnhancedRecords(ByteSource& source, std::uint64_t start, std::uint64_t end) {
    ForwardReader reader(source, start, end);
    while (reader.remaining() >= EnhancedRecordPrefix) {
        const std::uint32_t type = reader.readU32();
        const std::uint32_t size = reader.readU32();
        // The lower bound is tested first because the unsigned subtraction after it would wrap for
        // a size under 8. The size counts the 8 bytes already read, so a record of 20 must still
        // have 12 remaining.
        if (size < EnhancedRecordPrefix || size % EnhancedRecordAlignment != 0 ||
            size - EnhancedRecordPrefix > reader.remaining()) {
            throw EInvalidGraphic::invalidMetafile();
        }
        reader.skip(size - EnhancedRecordPrefix);
        if (type == EnhancedEndRecord) {
            // The end record's own body is already skipped here, so anything left lies between it
            // and the declared end. With a header of 88 and a total of 108, a single end record of
            // 20 bytes leaves exactly 0.
            if (reader.remaining() != 0) {
                throw EInvalidGraphic::invalidMetafile();
            }
            return;
        }
    }
    // Fewer than 8 bytes are left and no end record was met, so the chain is incomplete.
    throw EInvalidGraphic::invalidMetafile();
}

Picture readEnhanced(ByteSource& source) {
    // The records are read whole: a file that ends inside them is a read error.
    const auto header = readBlock<EnhancedHeaderSize>(source, 0);
    const std::uint32_t headerSize = loadU32(header, 4);
    const std::uint32_t totalSize = loadU32(header, 48);
    // headerSize becomes the start of the walk and totalSize its end, so the range must not be
    // reversed and the start must be aligned like the records.
    if (headerSize < EnhancedHeaderSize || headerSize % EnhancedRecordAlignment != 0 ||
        totalSize < headerSize) {
        throw EInvalidGraphic::invalidMetafile();
    }
    // This has to precede the walk: ForwardReader quietly cuts its end to the source size, and a
    // truncated file would then be reported as an invalid metafile. Bytes beyond totalSize are
    // ignored.
    if (totalSize > source.size()) {
        throw EReadError::streamRead();
    }
    checkEnhancedRecords(source, headerSize, totalSize);
    // The frame is given in hundredths of a millimetre.
    const std::int64_t frameWidth = std::int64_t{loadI32(header, 32)} - loadI32(header, 24);
    // Widening before the subtraction keeps the difference of two extreme 32-bit edges from
    // overflowing. A top of 0 and a bottom of 1270 give 1270 * 96 / 2540 = 48 dots.
    const std::int64_t frameHeight = std::int64_t{loadI32(header, 36)} - loadI32(header, 28);
    return Picture(PictureKind::Metafile, toDots(frameWidth, HundredthsOfMillimetrePerInch),
                   toDots(frameHeight, HundredthsOfMillimetrePerInch));
}

// This chain is bounded by the end of the source, not by a length from the header, and bytes after
// the end record are accepted.
void checkWindowsRecords(ByteSource& source, std::uint64_t start) {
    // The first comparison protects the subtraction from wrapping. Testing the length before
    // readBlock makes a short file an invalid metafile, not a read error.
    if (source.size() < start || source.size() - start < WindowsHeaderSize) {
        throw EInvalidGraphic::invalidMetafile();
    }
    const auto header = readBlock<WindowsHeaderSize>(source, start);
    const std::uint16_t type = loadU16(header, 0);
    const std::uint16_t version = loadU16(header, 4);
    if ((type != MemoryMetafile && type != DiskMetafile) ||
        loadU16(header, 2) != WindowsHeaderWords ||
        (version != Version100 && version != Version300)) {
        throw EInvalidGraphic::invalidMetafile();
    }
    ForwardReader reader(source, start + WindowsHeaderSize, source.size());
    while (reader.remaining() >= std::uint64_t{WindowsRecordPrefixWords} * 2) {
        const std::uint32_t words = reader.readU32();
        const std::uint16_t function = reader.readU16();
        // The count is in words and includes the 3-word prefix: 5 words mean (5 - 3) * 2 = 4 more
        // bytes. The arithmetic is 64-bit because doubling a large 32-bit count would overflow and
        // could pass the check.
        if (words < WindowsRecordPrefixWords ||
            (std::uint64_t{words} - WindowsRecordPrefixWords) * 2 > reader.remaining()) {
            throw EInvalidGraphic::invalidMetafile();
        }
        if (function == WindowsEndFunction) {
            return;
        }
        reader.skip((std::uint64_t{words} - WindowsRecordPrefixWords) * 2);
    }
    throw EInvalidGraphic::invalidMetafile();
}

Picture readPlaceable(ByteSource& source) {
    if (source.size() < PlaceableHeaderSize) {
        throw EInvalidGraphic::invalidMetafile();
    }
    const auto header = readBlock<PlaceableHeaderSize>(source, 0);
    std::uint16_t checksum = 0;
    // The ten words cover bytes 0 to 19, and their exclusive-or must equal the word stored right
    // after them at offset 20.
    for (std::size_t word = 0; word < PlaceableChecksumWords; ++word) {
        checksum ^= loadU16(header, 2 * word);
    }
    const std::uint16_t unitsPerInch = loadU16(header, 14);
    if (loadU32(header, 0) != PlaceableKey || checksum != loadU16(header, 20) ||
        unitsPerInch == 0) {
        throw EInvalidGraphic::invalidMetafile();
    }
    checkWindowsRecords(source, PlaceableHeaderSize);
    // The header gives the edges in its own units: with left 0, right 1440 and 1440 units per
    // inch, the width is 96 dots.
    const std::int64_t width = std::int64_t{loadI16(header, 10)} - loadI16(header, 6);
    const std::int64_t height = std::int64_t{loadI16(header, 12)} - loadI16(header, 8);
    return Picture(PictureKind::Metafile, toDots(width, unitsPerInch),
                   toDots(height, unitsPerInch));
}

}  // namespace

Picture readMetafile(ByteSource& source) {
    return isEnhanced(source) ? readEnhanced(source) : readPlaceable(source);
}

}  // namespace pyrelux::detail
