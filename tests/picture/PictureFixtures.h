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

inline void PutU8(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
}

inline void PutU16(Bytes& bytes, std::uint32_t value) {
    PutU8(bytes, value & 0xFF);
    PutU8(bytes, value >> 8 & 0xFF);
}

inline void PutU32(Bytes& bytes, std::uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

inline void PutI32(Bytes& bytes, std::int32_t value) {
    PutU32(bytes, static_cast<std::uint32_t>(value));
}

inline void PutZeros(Bytes& bytes, std::size_t count) {
    bytes.insert(bytes.end(), count, 0);
}

inline Bytes CutTo(Bytes bytes, std::optional<std::size_t> length) {
    if (length && *length < bytes.size()) {
        bytes.resize(*length);
    }
    return bytes;
}

// The pattern of direct-colour bitmaps: the red, green and blue of picture pixel (x, y), x from
// the left and y from the top.
inline std::uint8_t PatternRed(int x, int y) {
    return static_cast<std::uint8_t>(x * 7 + y * 13);
}
inline std::uint8_t PatternGreen(int x, int y) {
    return static_cast<std::uint8_t>(255 - x - y);
}
inline std::uint8_t PatternBlue(int x, int y) {
    return static_cast<std::uint8_t>(x * y);
}

// The pattern of indexed bitmaps: the colour index of pixel (x, y) and the red of table entry i.
inline int PatternIndex(int x, int y, int bitCount) {
    return (x + 3 * y) % (1 << bitCount);
}
inline std::uint8_t PaletteRed(int index) {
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
inline std::uint32_t InField(std::uint8_t component, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const int bits = static_cast<int>(std::bit_width(mask >> shift));
    const std::uint32_t field =
        bits >= 8 ? std::uint32_t{component} << (bits - 8) : std::uint32_t{component} >> (8 - bits);
    return field << shift & mask;
}

inline bool IsCoreHeader(const BitmapFile& file) {
    return file.headerSize == 12;
}

inline bool MasksAfterHeader(const BitmapFile& file) {
    return file.compression == 3 && (file.headerSize == 40 || file.headerSize == 64);
}

inline std::uint32_t TableEntries(const BitmapFile& file) {
    if (file.bitCount > 8) {
        return file.coloursUsed;
    }
    return file.coloursUsed != 0 ? file.coloursUsed : 1u << file.bitCount;
}

// The masks a bitmap's pixels are stored with.
inline std::array<std::uint32_t, 3> StoredMasks(const BitmapFile& file) {
    if (file.compression == 3) {
        return file.masks;
    }
    if (file.bitCount == 16) {
        return {0x7C00, 0x03E0, 0x001F};
    }
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

inline void PutPatternPixel(Bytes& row, const BitmapFile& file, int x, int y) {
    switch (file.bitCount) {
        case 24:
            PutU8(row, PatternBlue(x, y));
            PutU8(row, PatternGreen(x, y));
            PutU8(row, PatternRed(x, y));
            return;
        case 16:
        case 32: {
            const auto masks = StoredMasks(file);
            std::uint32_t pixel = InField(PatternRed(x, y), masks[0]) |
                                  InField(PatternGreen(x, y), masks[1]) |
                                  InField(PatternBlue(x, y), masks[2]);
            if (file.bitCount == 16) {
                PutU16(row, pixel);
            } else {
                // Bits outside the masks must not show.
                PutU32(row, pixel | (~(masks[0] | masks[1] | masks[2]) & 0xA5A5A5A5));
            }
            return;
        }
        default:
            return;
    }
}

inline Bytes PatternPixels(const BitmapFile& file) {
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
                       static_cast<std::uint32_t>(PatternIndex(x, y, file.bitCount));
                used += file.bitCount;
                if (used == 8) {
                    PutU8(row, bits);
                    bits = 0;
                    used = 0;
                }
            }
            if (used > 0) {
                PutU8(row, bits << (8 - used));
            }
        } else if (file.bitCount > 8) {
            for (int x = 0; x < file.width; ++x) {
                PutPatternPixel(row, file, x, y);
            }
        }
        row.resize(stride, 0);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

inline Bytes BuildBitmap(const BitmapFile& file) {
    Bytes header;
    PutU32(header, file.headerSize);
    if (IsCoreHeader(file)) {
        PutU16(header, static_cast<std::uint32_t>(file.width));
        PutU16(header, static_cast<std::uint32_t>(file.height));
        PutU16(header, file.planes);
        PutU16(header, file.bitCount);
    } else {
        PutI32(header, file.width);
        PutI32(header, file.height);
        PutU16(header, file.planes);
        PutU16(header, file.bitCount);
        PutU32(header, file.compression);
        PutU32(header, 0);  // image size
        PutU32(header, 2835);
        PutU32(header, 2835);
        PutU32(header, file.coloursUsed);
        PutU32(header, 0);  // important colours
        if (file.headerSize >= 52 && file.headerSize != 64) {
            for (std::uint32_t mask : file.masks) {
                PutU32(header, mask);
            }
        }
        header.resize(std::max<std::size_t>(header.size(), std::min(file.headerSize, 124u)), 0);
    }
    if (MasksAfterHeader(file)) {
        for (std::uint32_t mask : file.masks) {
            PutU32(header, mask);
        }
    }
    for (std::uint32_t entry = 0; entry < TableEntries(file); ++entry) {
        PutU8(header, entry);                                // blue
        PutU8(header, 255 - entry);                          // green
        PutU8(header, PaletteRed(static_cast<int>(entry)));  // red
        if (!IsCoreHeader(file)) {
            PutU8(header, 0);
        }
    }
    const auto offset = static_cast<std::uint32_t>(14 + header.size());
    const Bytes pixels = file.pixels ? *file.pixels : PatternPixels(file);

    Bytes bytes;
    PutU8(bytes, static_cast<std::uint8_t>(file.signature.at(0)));
    PutU8(bytes, static_cast<std::uint8_t>(file.signature.at(1)));
    PutU32(bytes, static_cast<std::uint32_t>(offset + pixels.size()));
    PutU32(bytes, 0);
    PutU32(bytes, file.pixelOffset.value_or(offset));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return CutTo(std::move(bytes), file.length);
}

struct IconFile {
    std::uint16_t type = 1;
    std::uint16_t count = 1;
    std::uint8_t width = 32;
    std::uint8_t height = 48;
    std::optional<std::size_t> length = std::nullopt;
};

inline Bytes BuildIcon(const IconFile& file) {
    Bytes bytes;
    PutU16(bytes, 0);
    PutU16(bytes, file.type);
    PutU16(bytes, file.count);
    for (int entry = 0; entry < file.count; ++entry) {
        PutU8(bytes, file.width);
        PutU8(bytes, file.height);
        PutU8(bytes, 0);    // colours
        PutU8(bytes, 0);    // reserved
        PutU16(bytes, 1);   // planes
        PutU16(bytes, 32);  // bit count
        PutU32(bytes, 40);  // image size
        PutU32(bytes, static_cast<std::uint32_t>(6 + 16 * file.count));
    }
    PutZeros(bytes, 40);  // the image itself is never read
    return CutTo(std::move(bytes), file.length);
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

inline Bytes BuildEnhancedMetafile(const EnhancedMetafileFile& file) {
    Bytes records;
    PutU32(records, 54);  // EMR_LINETO: x, y
    PutU32(records, file.lineRecordSize);
    PutZeros(records, file.lineRecordSize >= 8 ? file.lineRecordSize - 8 : 0);
    if (file.endRecord) {
        PutU32(records, 14);  // EMR_EOF
        PutU32(records, 20);
        PutU32(records, 0);
        PutU32(records, 16);
        PutU32(records, 20);
    }
    const auto realSize = static_cast<std::uint32_t>(file.headerSize + records.size());
    Bytes bytes;
    PutU32(bytes, file.headerType);
    PutU32(bytes, file.headerSize);
    for (std::int32_t bound : {0, 0, 96, 48}) {
        PutI32(bytes, bound);
    }
    for (std::int32_t side : file.frame) {
        PutI32(bytes, side);
    }
    PutU32(bytes, file.signature);
    PutU32(bytes, 0x10000);  // version
    PutU32(bytes, file.totalSize.value_or(realSize));
    PutU32(bytes, file.endRecord ? 3 : 2);  // records
    PutU16(bytes, 1);                       // handles
    PutU16(bytes, 0);
    PutZeros(bytes, file.headerSize - bytes.size());
    bytes.insert(bytes.end(), records.begin(), records.end());
    return CutTo(std::move(bytes), file.length);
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

inline Bytes BuildWindowsMetafile(const WindowsMetafileFile& file) {
    Bytes bytes;
    if (file.placeable) {
        PutU32(bytes, file.key);
        PutU16(bytes, 0);  // handle
        for (std::int16_t side : file.box) {
            PutU16(bytes, static_cast<std::uint16_t>(side));
        }
        PutU16(bytes, file.unitsPerInch);
        PutU32(bytes, 0);
        std::uint16_t checksum = 0;
        for (std::size_t word = 0; word < 10; ++word) {
            checksum ^= static_cast<std::uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
        }
        PutU16(bytes, checksum ^ file.checksumFlip);
    }
    const std::size_t headerAt = bytes.size();
    PutU16(bytes, file.type);
    PutU16(bytes, file.headerWords);
    PutU16(bytes, file.version);
    PutU32(bytes, 0);  // size in words, set below
    PutU16(bytes, 0);  // objects
    PutU32(bytes, 5);  // largest record
    PutU16(bytes, 0);
    PutU32(bytes, 5);  // META_LINETO y, x
    PutU16(bytes, 0x0213);
    PutU16(bytes, 10);
    PutU16(bytes, 20);
    if (file.endRecord) {
        PutU32(bytes, 3);
        PutU16(bytes, 0);
    }
    const auto words = static_cast<std::uint32_t>((bytes.size() - headerAt) / 2);
    for (int i = 0; i < 4; ++i) {
        bytes[headerAt + 6 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(words >> (8 * i));
    }
    return CutTo(std::move(bytes), file.length);
}

}  // namespace pyrelux::fixtures
