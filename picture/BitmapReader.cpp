#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "PictureFailures.h"
#include "ReaderSupport.h"

// A Windows bitmap file is read in stages, each checked before the next: the file header, the
// information header, the colour masks, the colour table and the pixels. Only the pixels of the
// top-left ImportWidth x ImportHeight are decoded; uncompressed rows outside it are never read.

namespace pyrelux::detail {

namespace {

constexpr std::uint64_t FileHeaderSize = 14;
constexpr std::uint32_t CoreHeaderSize = 12;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t InfoRgbMasksHeaderSize = 52;
constexpr std::uint32_t InfoRgbaMasksHeaderSize = 56;
constexpr std::uint32_t Os2HeaderSize = 64;
constexpr std::uint32_t V4HeaderSize = 108;
constexpr std::uint32_t V5HeaderSize = 124;
constexpr std::size_t LargestHeaderSize = V5HeaderSize;
constexpr std::uint64_t MasksSize = 12;
constexpr std::uint64_t MasksOffsetInHeader = 40;

constexpr std::uint32_t CompressionRgb = 0;
constexpr std::uint32_t CompressionRle8 = 1;
constexpr std::uint32_t CompressionRle4 = 2;
constexpr std::uint32_t CompressionBitFields = 3;

// The display keeps the size of a bitmap's pixels in 32 bits; a larger one is not made.
constexpr std::uint64_t LargestPixelBytes = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t DefaultRed16 = 0x7C00;      // 5-5-5
constexpr std::uint32_t DefaultRed32 = 0x00FF0000;  // 8-8-8, top byte unused

constexpr std::size_t LargestColourCount = 256;

// The red field of a direct-colour pixel. The display puts the field's bits at the top of the
// 8-bit component: a 5-bit 31 shows as 248, a 10-bit field shows its top 8 bits.
class RedField {
public:
    explicit RedField(std::uint32_t fieldMask) : mask(fieldMask) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            bits = static_cast<int>(std::bit_width(mask >> shift));
        }
    }

    std::uint8_t red(std::uint32_t pixel) const {
        if (bits == 0) {
            return 0;
        }
        const std::uint32_t field = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>(bits >= 8 ? field >> (bits - 8) : field << (8 - bits));
    }

private:
    std::uint32_t mask;
    int shift = 0;
    int bits = 0;
};

struct BitmapLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // always positive; topDown tells the row order
    bool topDown = false;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = CompressionRgb;
    std::uint32_t headerSize = 0;
    std::uint32_t coloursUsed = 0;  // 0: as many as the bit count allows
    std::uint32_t redMask = 0;
    std::uint64_t stride = 0;  // bytes per uncompressed row, a multiple of 4
};

// Red components of the colour table; indices beyond the file's table show black, as the
// display's table is zero past the entries a file gives.
using ColourReds = std::array<std::uint8_t, LargestColourCount>;

bool isCore(const BitmapLayout& layout) {
    return layout.headerSize == CoreHeaderSize;
}

std::uint32_t readPixelOffset(ByteSource& source) {
    const auto header = readBlock<FileHeaderSize>(source, 0);
    if (header[0] != 'B' || header[1] != 'M') {
        throw EInvalidGraphic::invalidBitmap();
    }
    return loadU32(header, 10);
}

bool isKnownHeaderSize(std::uint32_t size) {
    return size == CoreHeaderSize || size == InfoHeaderSize || size == InfoRgbMasksHeaderSize ||
           size == InfoRgbaMasksHeaderSize || size == Os2HeaderSize || size == V4HeaderSize ||
           size == V5HeaderSize;
}

bool isAllowedBitCount(const BitmapLayout& layout) {
    switch (layout.compression) {
        case CompressionRgb:
            if (isCore(layout)) {
                return layout.bitCount == 1 || layout.bitCount == 4 || layout.bitCount == 8 ||
                       layout.bitCount == 24;
            }
            return layout.bitCount == 1 || layout.bitCount == 2 || layout.bitCount == 4 ||
                   layout.bitCount == 8 || layout.bitCount == 16 || layout.bitCount == 24 ||
                   layout.bitCount == 32;
        case CompressionRle8:
            return layout.bitCount == 8;
        case CompressionRle4:
            return layout.bitCount == 4;
        case CompressionBitFields:
            return layout.bitCount == 16 || layout.bitCount == 32;
        default:
            // JPEG, PNG and every other compression: the display cannot draw them.
            return false;
    }
}

void readCoreFields(const std::array<std::uint8_t, LargestHeaderSize>& header,
                    BitmapLayout& layout) {
    layout.width = loadU16(header, 4);
    layout.height = loadU16(header, 6);
    if (loadU16(header, 8) != 1) {
        throw EInvalidGraphic::invalidBitmap();
    }
    layout.bitCount = loadU16(header, 10);
}

void readInfoFields(const std::array<std::uint8_t, LargestHeaderSize>& header,
                    BitmapLayout& layout) {
    layout.width = loadI32(header, 4);
    const std::int32_t height = loadI32(header, 8);
    if (loadU16(header, 12) != 1) {
        throw EInvalidGraphic::invalidBitmap();
    }
    layout.bitCount = loadU16(header, 14);
    layout.compression = loadU32(header, 16);
    layout.coloursUsed = loadU32(header, 32);
    // The smallest height has no positive counterpart, so it is refused before it is negated.
    if (height == std::numeric_limits<std::int32_t>::min()) {
        throw EInvalidGraphic::invalidBitmap();
    }
    layout.topDown = height < 0;
    layout.height = layout.topDown ? -height : height;
}

void checkLayout(BitmapLayout& layout) {
    if (layout.width <= 0 || layout.height <= 0 || !isAllowedBitCount(layout)) {
        throw EInvalidGraphic::invalidBitmap();
    }
    // Run-length pictures are always stored bottom-up.
    const bool runLength =
        layout.compression == CompressionRle8 || layout.compression == CompressionRle4;
    if (runLength && layout.topDown) {
        throw EInvalidGraphic::invalidBitmap();
    }
    const std::uint64_t rowBits =
        std::uint64_t{static_cast<std::uint32_t>(layout.width)} * layout.bitCount;
    layout.stride = (rowBits + 31) / 32 * 4;
    const auto rows = std::uint64_t{static_cast<std::uint32_t>(layout.height)};
    if (layout.stride > LargestPixelBytes / rows) {
        throw EInvalidGraphic::invalidBitmap();
    }
}

BitmapLayout readLayout(ByteSource& source) {
    BitmapLayout layout;
    layout.headerSize = loadU32(readBlock<4>(source, FileHeaderSize), 0);
    if (!isKnownHeaderSize(layout.headerSize)) {
        throw EInvalidGraphic::invalidBitmap();
    }
    std::array<std::uint8_t, LargestHeaderSize> header{};
    source.readAt(FileHeaderSize, std::span(header.data(), layout.headerSize));
    if (isCore(layout)) {
        readCoreFields(header, layout);
    } else {
        readInfoFields(header, layout);
    }
    checkLayout(layout);
    return layout;
}

// Returns the offset just past the masks, which are read whole when they follow the header.
std::uint64_t readRedMask(ByteSource& source, BitmapLayout& layout) {
    const std::uint64_t headerEnd = FileHeaderSize + layout.headerSize;
    if (layout.bitCount == 16 || layout.bitCount == 32) {
        layout.redMask = layout.bitCount == 16 ? DefaultRed16 : DefaultRed32;
    }
    if (layout.compression != CompressionBitFields) {
        return headerEnd;
    }
    const bool masksInHeader =
        layout.headerSize >= InfoRgbMasksHeaderSize && layout.headerSize != Os2HeaderSize;
    if (masksInHeader) {
        layout.redMask = loadU32(readBlock<4>(source, FileHeaderSize + MasksOffsetInHeader), 0);
        return headerEnd;
    }
    const auto masks = readBlock<MasksSize>(source, headerEnd);
    layout.redMask = loadU32(masks, 0);
    return headerEnd + MasksSize;
}

// Returns the offset just past the colour table, which is read whole.
std::uint64_t readColourTable(ByteSource& source, const BitmapLayout& layout,
                              std::uint64_t tableOffset, ColourReds& reds) {
    reds.fill(0);
    if (layout.bitCount > 8) {
        return tableOffset;
    }
    const std::uint32_t allowed = 1u << layout.bitCount;
    const std::uint32_t count =
        layout.coloursUsed == 0 ? allowed : std::min(layout.coloursUsed, allowed);
    const std::size_t entrySize = isCore(layout) ? 3 : 4;
    std::array<std::uint8_t, LargestColourCount * 4> table{};
    source.readAt(tableOffset, std::span(table.data(), count * entrySize));
    for (std::size_t entry = 0; entry < count; ++entry) {
        reds[entry] = table[entry * entrySize + 2];  // blue, green, red
    }
    return tableOffset + count * entrySize;
}

int keptWidth(const BitmapLayout& layout) {
    return std::min(layout.width, ImportWidth);
}

int keptHeight(const BitmapLayout& layout) {
    return std::min(layout.height, ImportHeight);
}

std::uint8_t redOfPixel(const std::uint8_t* row, int x, const BitmapLayout& layout,
                        const ColourReds& reds, const RedField& redField) {
    const auto column = static_cast<std::size_t>(x);
    switch (layout.bitCount) {
        case 1:
        case 2:
        case 4: {
            // Pixels are packed from the most significant bit of each byte.
            const std::size_t bit = column * layout.bitCount;
            const int shift = 8 - layout.bitCount - static_cast<int>(bit % 8);
            const unsigned mask = (1u << layout.bitCount) - 1;
            return reds[(row[bit / 8] >> shift) & mask];
        }
        case 8:
            return reds[row[column]];
        case 16:
            return redField.red(static_cast<std::uint32_t>(row[2 * column]) |
                                static_cast<std::uint32_t>(row[2 * column + 1]) << 8);
        case 24:
            return row[3 * column + 2];
        default:
            return redField.red(static_cast<std::uint32_t>(row[4 * column]) |
                                static_cast<std::uint32_t>(row[4 * column + 1]) << 8 |
                                static_cast<std::uint32_t>(row[4 * column + 2]) << 16 |
                                static_cast<std::uint32_t>(row[4 * column + 3]) << 24);
    }
}

// Reads only the kept rows, and of each only the bytes of its kept pixels. Pixels that the file
// does not reach keep the bitmap's starting content, zero bits, as the display shows a file whose
// pixel data is cut short.
void decodeUncompressed(ByteSource& source, const BitmapLayout& layout, std::uint64_t pixelOffset,
                        const ColourReds& reds, Picture& picture) {
    const RedField redField(layout.redMask);
    const std::uint64_t keptBytes =
        (std::uint64_t{static_cast<std::uint32_t>(keptWidth(layout))} * layout.bitCount + 7) / 8;
    std::array<std::uint8_t, std::size_t{ImportWidth} * 4> row{};
    std::array<std::uint8_t, ImportWidth> rowReds{};
    for (int y = 0; y < keptHeight(layout); ++y) {
        const int fileRow = layout.topDown ? y : layout.height - 1 - y;
        const std::uint64_t rowOffset =
            pixelOffset + static_cast<std::uint64_t>(fileRow) * layout.stride;
        const std::uint64_t available =
            rowOffset < source.size() ? std::min(keptBytes, source.size() - rowOffset) : 0;
        row.fill(0);
        if (available > 0) {
            source.readAt(rowOffset, std::span(row.data(), static_cast<std::size_t>(available)));
        }
        for (int x = 0; x < keptWidth(layout); ++x) {
            rowReds[static_cast<std::size_t>(x)] =
                redOfPixel(row.data(), x, layout, reds, redField);
        }
        picture.setKeptRow(y, rowReds);
    }
}

// Decodes run-length data into the kept part of the picture. The write position never leaves
// the picture: runs are clipped at the end of their row (the whole command is still consumed),
// a delta stops at the right edge, and a move past the top row ends the picture.
class RunLengthDecoder {
public:
    RunLengthDecoder(const BitmapLayout& bitmapLayout, const ColourReds& colourReds,
                     Picture& target)
        : layout(bitmapLayout), reds(colourReds), picture(target) {}

    void decode(ForwardReader& reader) {
        while (row < layout.height) {
            const std::uint8_t count = reader.readU8();
            const std::uint8_t value = reader.readU8();
            if (count > 0) {
                run(count, value);
                continue;
            }
            switch (value) {
                case EndOfLine:
                    x = 0;
                    ++row;
                    break;
                case EndOfBitmap:
                    return;
                case Delta: {
                    const std::uint8_t right = reader.readU8();
                    const std::uint8_t up = reader.readU8();
                    x = std::min(x + right, layout.width);
                    row = std::min(row + up, layout.height);
                    break;
                }
                default:
                    absolute(reader, value);
                    break;
            }
        }
    }

private:
    static constexpr std::uint8_t EndOfLine = 0;
    static constexpr std::uint8_t EndOfBitmap = 1;
    static constexpr std::uint8_t Delta = 2;

    bool fourBit() const { return layout.compression == CompressionRle4; }

    // Stores the pixel at the write position (the picture keeps it only inside the kept part),
    // then moves right.
    void put(std::uint8_t index) {
        picture.setSample(x, layout.height - 1 - row, reds[index]);
        ++x;
    }

    void run(int count, std::uint8_t value) {
        const int end = std::min(x + count, layout.width);
        const int stored = std::min(end, ImportWidth);
        for (int pixel = 0; x < stored; ++pixel) {
            put(fourBit() ? static_cast<std::uint8_t>(pixel % 2 == 0 ? value >> 4 : value & 0x0F)
                          : value);
        }
        x = end;
    }

    void absolute(ForwardReader& reader, int count) {
        const int bytes = fourBit() ? (count + 1) / 2 : count;
        std::uint8_t byte = 0;
        for (int pixel = 0; pixel < count; ++pixel) {
            if (!fourBit() || pixel % 2 == 0) {
                byte = reader.readU8();
            }
            const auto index =
                fourBit() ? static_cast<std::uint8_t>(pixel % 2 == 0 ? byte >> 4 : byte & 0x0F)
                          : byte;
            if (x < layout.width) {
                put(index);
            }
        }
        // Absolute runs are padded to a 16-bit boundary.
        if (bytes % 2 != 0) {
            reader.skip(1);
        }
    }

    const BitmapLayout& layout;
    const ColourReds& reds;
    Picture& picture;
    int x = 0;
    int row = 0;  // counted from the bottom, as the data runs
};

void decodeRunLength(ByteSource& source, const BitmapLayout& layout, std::uint64_t pixelOffset,
                     const ColourReds& reds, Picture& picture) {
    // Pixels that no command reaches keep the bitmap's starting content: colour index 0.
    picture.fillKept(reds[0]);
    ForwardReader reader(source, pixelOffset, source.size());
    RunLengthDecoder decoder(layout, reds, picture);
    try {
        decoder.decode(reader);
    } catch (const EReadError&) {
        // Data that ends without an end-of-bitmap shows what was decoded up to there.
    }
}

}  // namespace

Picture readBitmap(ByteSource& source) {
    // The display loads an empty file as a bitmap without pixels.
    if (source.size() == 0) {
        return Picture();
    }
    const std::uint32_t declaredPixelOffset = readPixelOffset(source);
    BitmapLayout layout = readLayout(source);
    const std::uint64_t tableOffset = readRedMask(source, layout);
    ColourReds reds{};
    const std::uint64_t tableEnd = readColourTable(source, layout, tableOffset, reds);
    // An offset that points into the headers or the table is taken to mean "right after them".
    const std::uint64_t pixelOffset = std::max<std::uint64_t>(declaredPixelOffset, tableEnd);

    Picture picture(PictureKind::Bitmap, layout.width, layout.height);
    if (layout.compression == CompressionRle8 || layout.compression == CompressionRle4) {
        decodeRunLength(source, layout, pixelOffset, reds, picture);
    } else {
        decodeUncompressed(source, layout, pixelOffset, reds, picture);
    }
    return picture;
}

}  // namespace pyrelux::detail
