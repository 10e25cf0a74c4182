#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small builders of picture files for the reader tests and the fuzzer's seed corpus. Each takes
// a struct of fields with the defaults of a sound file, so a test changes one field to make one
// fault. Bitmap pixels follow a pattern that the tests can recompute.

namespace pyrelux::fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void putU8(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
}

inline void putU16(Bytes& bytes, std::uint32_t value) {
    putU8(bytes, value & 0xFF);
    putU8(bytes, value >> 8 & 0xFF);
}

inline void putU32(Bytes& bytes, std::uint32_t value) {
    putU16(bytes, value & 0xFFFF);
    putU16(bytes, value >> 16);
}

inline void putI32(Bytes& bytes, std::int32_t value) {
    putU32(bytes, static_cast<std::uint32_t>(value));
}

inline void putZeros(Bytes& bytes, std::size_t count) {
    bytes.insert(bytes.end(), count, 0);
}

inline Bytes cutTo(Bytes bytes, std::optional<std::size_t> length) {
    if (length && *length < bytes.size()) {
        bytes.resize(*length);
    }
    return bytes;
}

// The pattern of direct-colour bitmaps: the red, green and blue of picture pixel (x, y), x from
// the left and y from the top.
inline std::uint8_t patternRed(int x, int y) {
    return static_cast<std::uint8_t>(x * 7 + y * 13);
}
inline std::uint8_t patternGreen(int x, int y) {
    return static_cast<std::uint8_t>(255 - x - y);
}
inline std::uint8_t patternBlue(int x, int y) {
    return static_cast<std::uint8_t>(x * y);
}

// The pattern of indexed bitmaps: the colour index of pixel (x, y) and the red of table entry i.
inline int patternIndex(int x, int y, int bitCount) {
    return (x + 3 * y) % (1 << bitCount);
}
inline std::uint8_t paletteRed(int index) {
    return static_cast<std::uint8_t>(index * 37 + 11);
}

struct BitmapFile {
    std::int32_t width = 5;
    std::int32_t height = 3;  // negative for top-down rows
    std::uint16_t bitCount = 24;
    std::uint32_t headerSize = 40;
    std::uint32_t compression = 0;
    std::uint16_t planes = 1;
    std::string signature = "BM";
    // Entries of the colour table, stored in the header; 0 writes as many as the bit count allows.
    std::uint32_t coloursUsed = 0;
    // Red, green and blue masks of bit-field bitmaps.
    std::array<std::uint32_t, 3> masks{0xF800, 0x07E0, 0x001F};
    std::optional<std::uint32_t> pixelOffset =
        std::nullopt;                                  // default: right after the colour table
    std::optional<Bytes> pixels = std::nullopt;        // pixel data to store instead of the pattern
    std::optional<std::size_t> length = std::nullopt;  // cut the file to this many bytes
};

// Places an 8-bit component in a mask's field: its top bits when the field is narrower.
inline std::uint32_t inField(std::uint8_t component, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const int bits = static_cast<int>(std::bit_width(mask >> shift));
    const std::uint32_t field =
        bits >= 8 ? std::uint32_t{component} << (bits - 8) : std::uint32_t{component} >> (8 - bits);
    return field << shift & mask;
}

inline bool isCoreHeader(const BitmapFile& file) {
    return file.headerSize == 12;
}

inline bool masksAfterHeader(const BitmapFile& file) {
    return file.compression == 3 && (file.headerSize == 40 || file.headerSize == 64);
}

inline std::uint32_t tableEntries(const BitmapFile& file) {
    if (file.bitCount > 8) {
        return file.coloursUsed;
    }
    return file.coloursUsed != 0 ? file.coloursUsed : 1u << file.bitCount;
}

// The masks a bitmap's pixels are stored with.
inline std::array<std::uint32_t, 3> storedMasks(const BitmapFile& file) {
    if (file.compression == 3) {
        return file.masks;
    }
    if (file.bitCount == 16) {
        return {0x7C00, 0x03E0, 0x001F};
    }
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

inline void putPatternPixel(Bytes& row, const BitmapFile& file, int x, int y) {
    switch (file.bitCount) {
        case 24:
            putU8(row, patternBlue(x, y));
            putU8(row, patternGreen(x, y));
            putU8(row, patternRed(x, y));
            return;
        case 16:
        case 32: {
            const auto masks = storedMasks(file);
            std::uint32_t pixel = inField(patternRed(x, y), masks[0]) |
                                  inField(patternGreen(x, y), masks[1]) |
                                  inField(patternBlue(x, y), masks[2]);
            if (file.bitCount == 16) {
                putU16(row, pixel);
            } else {
                // Bits outside the masks must not show.
                putU32(row, pixel | (~(masks[0] | masks[1] | masks[2]) & 0xA5A5A5A5));
            }
            return;
        }
        default:
            return;
    }
}

inline Bytes patternPixels(const BitmapFile& file) {
    const int rows = file.height < 0 ? -file.height : file.height;
    const std::size_t stride = (static_cast<std::size_t>(file.width) * file.bitCount + 31) / 32 * 4;
    Bytes pixels;
    for (int fileRow = 0; fileRow < rows; ++fileRow) {
        const int y = file.height < 0 ? fileRow : rows - 1 - fileRow;
        Bytes row;
        if (file.bitCount == 1 || file.bitCount == 2 || file.bitCount == 4 || file.bitCount == 8) {
            std::uint32_t bits = 0;
            int used = 0;
            for (int x = 0; x < file.width; ++x) {
                bits = bits << file.bitCount |
                       static_cast<std::uint32_t>(patternIndex(x, y, file.bitCount));
                used += file.bitCount;
                if (used == 8) {
                    putU8(row, bits);
                    bits = 0;
                    used = 0;
                }
            }
            if (used > 0) {
                putU8(row, bits << (8 - used));
            }
        } else if (file.bitCount > 8) {
            for (int x = 0; x < file.width; ++x) {
                putPatternPixel(row, file, x, y);
            }
        }
        row.resize(stride, 0);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

inline Bytes buildBitmap(const BitmapFile& file) {
    Bytes header;
    putU32(header, file.headerSize);
    if (isCoreHeader(file)) {
        putU16(header, static_cast<std::uint32_t>(file.width));
        putU16(header, static_cast<std::uint32_t>(file.height));
        putU16(header, file.planes);
        putU16(header, file.bitCount);
    } else {
        putI32(header, file.width);
        putI32(header, file.height);
        putU16(header, file.planes);
        putU16(header, file.bitCount);
        putU32(header, file.compression);
        putU32(header, 0);  // image size
        putU32(header, 2835);
        putU32(header, 2835);
        putU32(header, file.coloursUsed);
        putU32(header, 0);  // important colours
        if (file.headerSize >= 52 && file.headerSize != 64) {
            for (std::uint32_t mask : file.masks) {
                putU32(header, mask);
            }
        }
        header.resize(std::max<std::size_t>(header.size(), std::min(file.headerSize, 124u)), 0);
    }
    if (masksAfterHeader(file)) {
        for (std::uint32_t mask : file.masks) {
            putU32(header, mask);
        }
    }
    for (std::uint32_t entry = 0; entry < tableEntries(file); ++entry) {
        putU8(header, entry);                                // blue
        putU8(header, 255 - entry);                          // green
        putU8(header, paletteRed(static_cast<int>(entry)));  // red
        if (!isCoreHeader(file)) {
            putU8(header, 0);
        }
    }
    const auto offset = static_cast<std::uint32_t>(14 + header.size());
    const Bytes pixels = file.pixels ? *file.pixels : patternPixels(file);

    Bytes bytes;
    putU8(bytes, static_cast<std::uint8_t>(file.signature.at(0)));
    putU8(bytes, static_cast<std::uint8_t>(file.signature.at(1)));
    putU32(bytes, static_cast<std::uint32_t>(offset + pixels.size()));
    putU32(bytes, 0);
    putU32(bytes, file.pixelOffset.value_or(offset));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return cutTo(std::move(bytes), file.length);
}

struct IconFile {
    std::uint16_t type = 1;
    std::uint16_t count = 1;
    std::uint8_t width = 32;
    std::uint8_t height = 48;
    std::optional<std::size_t> length = std::nullopt;
};

inline Bytes buildIcon(const IconFile& file) {
    Bytes bytes;
    putU16(bytes, 0);
    putU16(bytes, file.type);
    putU16(bytes, file.count);
    for (int entry = 0; entry < file.count; ++entry) {
        putU8(bytes, file.width);
        putU8(bytes, file.height);
        putU8(bytes, 0);    // colours
        putU8(bytes, 0);    // reserved
        putU16(bytes, 1);   // planes
        putU16(bytes, 32);  // bit count
        putU32(bytes, 40);  // image size
        putU32(bytes, static_cast<std::uint32_t>(6 + 16 * file.count));
    }
    putZeros(bytes, 40);  // the image itself is never read
    return cutTo(std::move(bytes), file.length);
}

struct EnhancedMetafileFile {
    std::uint32_t headerType = 1;
    std::uint32_t signature = 0x464D4520;
    std::uint32_t headerSize = 108;
    std::array<std::int32_t, 4> frame{0, 0, 2540, 1270};    // hundredths of a millimetre
    std::optional<std::uint32_t> totalSize = std::nullopt;  // default: the real size
    std::uint32_t lineRecordSize = 16;                      // a LineTo record between
    bool endRecord = true;
    std::optional<std::size_t> length = std::nullopt;
};

inline Bytes buildEnhancedMetafile(const EnhancedMetafileFile& file) {
    Bytes records;
    putU32(records, 54);  // EMR_LINETO: x, y
    putU32(records, file.lineRecordSize);
    putZeros(records, file.lineRecordSize >= 8 ? file.lineRecordSize - 8 : 0);
    if (file.endRecord) {
        putU32(records, 14);  // EMR_EOF
        putU32(records, 20);
        putU32(records, 0);
        putU32(records, 16);
        putU32(records, 20);
    }
    const auto realSize = static_cast<std::uint32_t>(file.headerSize + records.size());
    Bytes bytes;
    putU32(bytes, file.headerType);
    putU32(bytes, file.headerSize);
    for (std::int32_t bound : {0, 0, 96, 48}) {
        putI32(bytes, bound);
    }
    for (std::int32_t side : file.frame) {
        putI32(bytes, side);
    }
    putU32(bytes, file.signature);
    putU32(bytes, 0x10000);  // version
    putU32(bytes, file.totalSize.value_or(realSize));
    putU32(bytes, file.endRecord ? 3 : 2);  // records
    putU16(bytes, 1);                       // handles
    putU16(bytes, 0);
    putZeros(bytes, file.headerSize - bytes.size());
    bytes.insert(bytes.end(), records.begin(), records.end());
    return cutTo(std::move(bytes), file.length);
}

struct WindowsMetafileFile {
    bool placeable = true;
    std::uint32_t key = 0x9AC6CDD7;
    std::array<std::int16_t, 4> box{0, 0, 1440, 720};  // left, top, right, bottom
    std::uint16_t unitsPerInch = 1440;
    std::uint16_t checksumFlip = 0;  // XORed into the stored checksum
    std::uint16_t type = 1;
    std::uint16_t headerWords = 9;
    std::uint16_t version = 0x0300;
    bool endRecord = true;
    std::optional<std::size_t> length = std::nullopt;
};

inline Bytes buildWindowsMetafile(const WindowsMetafileFile& file) {
    Bytes bytes;
    if (file.placeable) {
        putU32(bytes, file.key);
        putU16(bytes, 0);  // handle
        for (std::int16_t side : file.box) {
            putU16(bytes, static_cast<std::uint16_t>(side));
        }
        putU16(bytes, file.unitsPerInch);
        putU32(bytes, 0);
        std::uint16_t checksum = 0;
        for (std::size_t word = 0; word < 10; ++word) {
            checksum ^= static_cast<std::uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
        }
        putU16(bytes, checksum ^ file.checksumFlip);
    }
    const std::size_t headerAt = bytes.size();
    putU16(bytes, file.type);
    putU16(bytes, file.headerWords);
    putU16(bytes, file.version);
    putU32(bytes, 0);  // size in words, set below
    putU16(bytes, 0);  // objects
    putU32(bytes, 5);  // largest record
    putU16(bytes, 0);
    putU32(bytes, 5);  // META_LINETO y, x
    putU16(bytes, 0x0213);
    putU16(bytes, 10);
    putU16(bytes, 20);
    if (file.endRecord) {
        putU32(bytes, 3);
        putU16(bytes, 0);
    }
    const auto words = static_cast<std::uint32_t>((bytes.size() - headerAt) / 2);
    for (int i = 0; i < 4; ++i) {
        bytes[headerAt + 6 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(words >> (8 * i));
    }
    return cutTo(std::move(bytes), file.length);
}

}  // namespace pyrelux::fixtures
