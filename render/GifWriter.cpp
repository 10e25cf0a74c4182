#include "GifWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pyrelux {

namespace {

static_assert(std::endian::native == std::endian::little, "rows are compared eight bytes a load");

constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t ApplicationLabel = 0xFF;
constexpr std::uint8_t ImageSeparator = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;
constexpr std::uint8_t DoNotDispose = 1 << 2;  // disposal method 1, in the control block's flags
constexpr std::uint8_t HasTransparency = 1;
// A global table of 256 colours with 8 bits a primary: flag, resolution 7, size 7.
constexpr std::uint8_t GlobalTableOf256 = 0xF7;

std::uint64_t loadWord(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The first and the last x at which two rows of the surface differ; first is SurfaceWidth when
// they do not.
struct RowChange {
    int first = SurfaceWidth;
    int last = -1;
};

RowChange compareRows(const std::uint8_t* now, const std::uint8_t* before) {
    static_assert(SurfaceWidth % 8 == 0);
    RowChange change;
    for (int x = 0; x < SurfaceWidth; x += 8) {
        const std::uint64_t difference = loadWord(now + x) ^ loadWord(before + x);
        if (difference != 0) {
            change.first = x + std::countr_zero(difference) / 8;
            break;
        }
    }
    for (int x = SurfaceWidth - 8; x >= change.first - change.first % 8; x -= 8) {
        const std::uint64_t difference = loadWord(now + x) ^ loadWord(before + x);
        if (difference != 0) {
            change.last = x + (63 - std::countl_zero(difference)) / 8;
            break;
        }
    }
    return change;
}

// The smallest code size that holds every index up to `largest`; GIF wants at least 2.
int minimumCodeSizeFor(std::uint8_t largest) {
    return std::max(2, static_cast<int>(std::bit_width(largest)));
}

void putLittle16(std::vector<std::uint8_t>& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

}  // namespace

AnimatedGifWriter::AnimatedGifWriter(std::FILE* output, const BmpInfo& bmpInfo, int outputScale)
    : file(output), scale(outputScale) {
    bytes.assign({'G', 'I', 'F', '8', '9', 'a'});
    putLittle16(bytes, SurfaceWidth * scale);
    putLittle16(bytes, SurfaceHeight * scale);
    bytes.insert(bytes.end(), {GlobalTableOf256, 0, 0});  // background 0, square pixels
    for (const RgbColour& colour : colourTable(bmpInfo)) {
        bytes.insert(bytes.end(), {colour.red, colour.green, colour.blue});
    }
    // The NETSCAPE2.0 application extension with a loop count of 0: loop for ever.
    bytes.insert(bytes.end(), {ExtensionIntroducer, ApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C',
                               'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    flush();
}

bool AnimatedGifWriter::addFrame(const Dots& dots) {
    const FrameImage image = first ? prepareWholeFrame(dots) : prepareChangedCells(dots);
    first = false;
    writeImage(image);
    return flush();
}

bool AnimatedGifWriter::finish() {
    bytes.push_back(Trailer);
    return flush() && std::fflush(file) == 0;
}

AnimatedGifWriter::FrameImage AnimatedGifWriter::prepareWholeFrame(const Dots& dots) {
    cells.resize(SurfaceSize);
    for (int y = 0; y < SurfaceHeight; ++y) {
        std::copy_n(dots.data() + dotIndex(0, y), SurfaceWidth,
                    cells.data() + static_cast<std::ptrdiff_t>(y) * SurfaceWidth);
    }
    FrameImage image;
    image.width = SurfaceWidth;
    image.height = SurfaceHeight;
    image.minimumCodeSize = minimumCodeSizeFor(*std::max_element(cells.begin(), cells.end()));
    previous = dots;
    return image;
}

AnimatedGifWriter::FrameImage AnimatedGifWriter::prepareChangedCells(const Dots& dots) {
    FrameImage image;
    int left = SurfaceWidth, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < SurfaceHeight; ++y) {
        const RowChange change =
            compareRows(dots.data() + dotIndex(0, y), previous.data() + dotIndex(0, y));
        if (change.last >= 0) {
            left = std::min(left, change.first);
            right = std::max(right, change.last);
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (right < 0) {
        // Nothing changed: one pixel as it already is keeps the frame and its delay.
        cells.assign(1, GetDot(dots, 0, 0));
        image.width = image.height = 1;
        image.changesNothing = true;
        image.minimumCodeSize = minimumCodeSizeFor(cells[0]);
        return image;
    }
    image.left = left;
    image.top = top;
    image.width = right - left + 1;
    image.height = bottom - top + 1;

    // The indices the changed cells use; any other one can stand for "as before". An unchanged
    // cell marks the extra entry, so that the loop only stores.
    std::array<std::uint8_t, PaletteSize + 1> used{};
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* now = dots.data() + dotIndex(left, y);
        const std::uint8_t* before = previous.data() + dotIndex(left, y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t same = 0u - static_cast<std::uint32_t>(now[x] == before[x]);
            used[(now[x] & ~same) | (PaletteSize & same)] = 1;
        }
    }
    const auto unused = std::find(used.begin(), used.end() - 1, 0);
    image.transparent = unused == used.end() - 1 ? -1 : static_cast<int>(unused - used.begin());

    cells.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    std::uint8_t* out = cells.data();
    std::uint8_t largest = 0;
    const auto unchanged = static_cast<std::uint8_t>(image.transparent);
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* now = dots.data() + dotIndex(left, y);
        const std::uint8_t* before = previous.data() + dotIndex(left, y);
        if (image.transparent < 0) {
            std::copy_n(now, image.width, out);
        } else {
            for (int x = 0; x < image.width; ++x) {
                out[x] = now[x] == before[x] ? unchanged : now[x];
            }
        }
        largest = std::max(largest, *std::max_element(out, out + image.width));
        out += image.width;
    }
    image.minimumCodeSize = minimumCodeSizeFor(largest);
    // Only the changed rows differ from the frame before: the bottom-up rows bottom..top.
    std::copy(dots.begin() + static_cast<std::ptrdiff_t>(dotIndex(0, bottom)),
              dots.begin() + static_cast<std::ptrdiff_t>(dotIndex(0, top) + SurfaceWidth),
              previous.begin() + static_cast<std::ptrdiff_t>(dotIndex(0, bottom)));
    return image;
}

void AnimatedGifWriter::writeImage(const FrameImage& image) {
    const int pixelsPerCell = image.changesNothing ? 1 : scale;
    const int width = image.width * pixelsPerCell;
    const int height = image.height * pixelsPerCell;
    const std::uint8_t* firstRow = cells.data();
    if (pixelsPerCell > 1) {
        // Each cell becomes a scale x scale block: widen every row, then repeat it.
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        std::uint8_t* out = pixels.data();
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* row = cells.data() + static_cast<std::ptrdiff_t>(y) * image.width;
            std::uint8_t* const wideRow = out;
            for (int x = 0; x < image.width; ++x) {
                out = std::fill_n(out, scale, row[x]);
            }
            for (int repeat = 1; repeat < scale; ++repeat) {
                out = std::copy_n(wideRow, width, out);
            }
        }
        firstRow = pixels.data();
    }
    encoder.encode(firstRow, static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                   image.minimumCodeSize, blocks);

    bytes.insert(
        bytes.end(),
        {ExtensionIntroducer, GraphicControlLabel, 4,
         static_cast<std::uint8_t>(DoNotDispose | (image.transparent >= 0 ? HasTransparency : 0))});
    putLittle16(bytes, GifFrameDelay);
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(std::max(image.transparent, 0)), 0});
    bytes.push_back(ImageSeparator);
    putLittle16(bytes, image.left * pixelsPerCell);
    putLittle16(bytes, image.top * pixelsPerCell);
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    bytes.push_back(0);  // no local colour table, not interlaced
    bytes.push_back(static_cast<std::uint8_t>(image.minimumCodeSize));
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    bytes.push_back(0);  // the empty block that ends the image
}

bool AnimatedGifWriter::flush() {
    if (healthy && !bytes.empty()) {
        healthy = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    bytes.clear();
    return healthy;
}

}  // namespace pyrelux
