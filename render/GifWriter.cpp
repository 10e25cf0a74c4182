#include "GifWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "OutputScale.h"

namespace pyrelux {

namespace {

constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t ApplicationLabel = 0xFF;
constexpr std::uint8_t ImageSeparator = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;
constexpr std::uint8_t DoNotDispose = 1 << 2;  // disposal method 1, in the control block's flags
constexpr std::uint8_t HasTransparency = 1;
// A global table of 256 colours with 8 bits a primary: flag, resolution 7, size 7.
constexpr std::uint8_t GlobalTableOf256 = 0xF7;
constexpr std::size_t WriteSize = std::size_t{1} << 16;

// The smallest code size that holds every index up to `largest`; GIF wants at least 2.
int minimumCodeSizeFor(std::uint8_t largest) {
    return std::max(2, static_cast<int>(std::bit_width(largest)));
}

void putLittle16(std::vector<std::uint8_t>& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

const std::uint8_t* rowOf(const Dots& dots, int x, int y) {
    return dots.data() + dotIndex(x, y);
}

// Row loops over the changed rectangle, written without branches so that they vectorise.

// The largest index a changed cell of the row takes, 0 if none changed.
std::uint8_t largestChangedIn(const std::uint8_t* now, const std::uint8_t* before, int width) {
    std::uint8_t largest = 0;
    for (int x = 0; x < width; ++x) {
        const auto changed = static_cast<std::uint8_t>(0 - (now[x] != before[x]));
        largest = std::max(largest, static_cast<std::uint8_t>(now[x] & changed));
    }
    return largest;
}

// The row with every unchanged cell as `unchanged`.
void markUnchanged(const std::uint8_t* __restrict now, const std::uint8_t* __restrict before,
                   int width, std::uint8_t unchanged, std::uint8_t* __restrict out) {
    for (int x = 0; x < width; ++x) {
        out[x] = now[x] == before[x] ? unchanged : now[x];
    }
}

}  // namespace

std::array<std::uint8_t, PaletteSize> GifWriter::lowestIndexOfEachColour(const ColourTable& table) {
    std::array<std::uint8_t, PaletteSize> lowest{};
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        const auto same =
            std::find(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(i), table[i]);
        lowest[i] = static_cast<std::uint8_t>(same - table.begin());
    }
    return lowest;
}

GifWriter::GifWriter(const std::string& output, const BmpInfo& bmpInfo, int outputScale)
    : file(output), scale(outputScale) {
    const ColourTable table = colourTable(bmpInfo);
    lowestIndex = lowestIndexOfEachColour(table);
    for (std::size_t i = 0; i < PaletteSize && firstRepeatedColour < 0; ++i) {
        if (lowestIndex[i] != i) {
            firstRepeatedColour = static_cast<int>(i);
        }
    }
    bytes = {'G', 'I', 'F', '8', '9', 'a'};
    putLittle16(bytes, SurfaceWidth * scale);
    putLittle16(bytes, SurfaceHeight * scale);
    bytes.insert(bytes.end(), {GlobalTableOf256, 0, 0});  // background 0, square pixels
    for (const RgbColour& colour : table) {
        bytes.insert(bytes.end(), {colour.red, colour.green, colour.blue});
    }
    // The NETSCAPE2.0 application extension with a loop count of 0: loop for ever.
    bytes.insert(bytes.end(), {ExtensionIntroducer, ApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C',
                               'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    writeOut();
}

void GifWriter::addFrame(const Dots& dots) {
    std::swap(shown, previous);
    // A row whose indices are as they were keeps its lowest indices too; a fire changes few rows.
    for (std::size_t row = 0; row < SurfaceSize; row += SurfaceWidth) {
        const auto from = dots.begin() + static_cast<std::ptrdiff_t>(row);
        const auto to = shown->begin() + static_cast<std::ptrdiff_t>(row);
        if (!first && std::equal(from, from + SurfaceWidth,
                                 lastDots.begin() + static_cast<std::ptrdiff_t>(row))) {
            std::copy_n(previous->begin() + static_cast<std::ptrdiff_t>(row), SurfaceWidth, to);
        } else {
            std::transform(from, from + SurfaceWidth, to,
                           [this](std::uint8_t index) { return lowestIndex[index]; });
        }
    }
    lastDots = dots;
    codeImage(first ? prepareWholeFrame() : prepareChangedCells());
    first = false;
    // Frames are written a few at a time, in fewer system calls.
    if (bytes.size() >= WriteSize) {
        writeOut();
    }
}

void GifWriter::writeOut() {
    file.file().write(bytes);
    bytes.clear();
}

void GifWriter::finish() {
    bytes.push_back(Trailer);
    writeOut();
    file.commit();
}

GifWriter::ImagePlace GifWriter::prepareWholeFrame() {
    cells.resize(SurfaceSize);
    for (int y = 0; y < SurfaceHeight; ++y) {
        std::copy_n(rowOf(*shown, 0, y), SurfaceWidth,
                    cells.data() + static_cast<std::ptrdiff_t>(y) * SurfaceWidth);
    }
    ImagePlace place;
    place.width = SurfaceWidth;
    place.height = SurfaceHeight;
    place.minimumCodeSize = minimumCodeSizeFor(*std::max_element(cells.begin(), cells.end()));
    return place;
}

GifWriter::ImagePlace GifWriter::prepareChangedCells() {
    int left = SurfaceWidth, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < SurfaceHeight; ++y) {
        const std::uint8_t* now = rowOf(*shown, 0, y);
        const std::uint8_t* before = rowOf(*previous, 0, y);
        if (std::memcmp(now, before, SurfaceWidth) == 0) {
            continue;
        }
        int firstX = 0;
        while (now[firstX] == before[firstX]) {
            ++firstX;
        }
        int last = SurfaceWidth - 1;
        while (now[last] == before[last]) {
            --last;
        }
        left = std::min(left, firstX);
        right = std::max(right, last);
        top = top < 0 ? y : top;
        bottom = y;
    }
    ImagePlace place;
    if (right < 0) {
        // Nothing changed: one pixel as it already is keeps the frame and its delay.
        cells.assign(1, GetDot(*shown, 0, 0));
        place.width = place.height = 1;
        place.changesNothing = true;
        place.minimumCodeSize = minimumCodeSizeFor(cells[0]);
        return place;
    }
    place.left = left;
    place.top = top;
    place.width = right - left + 1;
    place.height = bottom - top + 1;

    std::uint8_t largestChanged = 0;
    for (int y = top; y <= bottom; ++y) {
        largestChanged = std::max(
            largestChanged,
            largestChangedIn(rowOf(*shown, left, y), rowOf(*previous, left, y), place.width));
    }
    place.transparent = chooseTransparent(place, largestChanged);

    cells.resize(static_cast<std::size_t>(place.width) * static_cast<std::size_t>(place.height));
    std::uint8_t* out = cells.data();
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* now = rowOf(*shown, left, y);
        if (place.transparent < 0) {
            std::copy_n(now, place.width, out);
        } else {
            markUnchanged(now, rowOf(*previous, left, y), place.width,
                          static_cast<std::uint8_t>(place.transparent), out);
        }
        out += place.width;
    }
    place.minimumCodeSize = minimumCodeSizeFor(
        std::max(largestChanged, static_cast<std::uint8_t>(std::max(place.transparent, 0))));
    return place;
}

// Any index no changed cell takes can stand for "as before". The first choice is the last index
// of the code size the changed cells need anyway, which costs no bits; no changed cell takes it
// unless it is their largest. The next is an index whose colour an index below it has, which no
// cell is written as. Only then are the changed cells' indices counted, for the lowest free one;
// when all 256 are taken there is none.
int GifWriter::chooseTransparent(const ImagePlace& place, std::uint8_t largestChanged) const {
    const int candidate = (1 << minimumCodeSizeFor(largestChanged)) - 1;
    if (candidate != largestChanged) {
        return candidate;
    }
    if (firstRepeatedColour >= 0) {
        return firstRepeatedColour;
    }
    std::array<bool, PaletteSize> used{};
    for (int y = place.top; y < place.top + place.height; ++y) {
        const std::uint8_t* now = rowOf(*shown, place.left, y);
        const std::uint8_t* before = rowOf(*previous, place.left, y);
        for (int x = 0; x < place.width; ++x) {
            if (now[x] != before[x]) {
                used[now[x]] = true;
            }
        }
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    return unused == used.end() ? -1 : static_cast<int>(unused - used.begin());
}

void GifWriter::codeImage(const ImagePlace& place) {
    const int pixelsPerCell = place.changesNothing ? 1 : scale;
    const int width = place.width * pixelsPerCell;
    const int height = place.height * pixelsPerCell;
    const std::uint8_t* image = cells.data();
    if (pixelsPerCell > 1) {
        // Each cell becomes a scale x scale block: widen every row, then repeat it.
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        std::uint8_t* out = pixels.data();
        for (int y = 0; y < place.height; ++y) {
            const std::uint8_t* row = cells.data() + static_cast<std::ptrdiff_t>(y) * place.width;
            std::uint8_t* const wideRow = out;
            out = widenRow(row, place.width, scale, out);
            for (int repeat = 1; repeat < scale; ++repeat) {
                out = std::copy_n(wideRow, width, out);
            }
        }
        image = pixels.data();
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    encoder.encode(image, count, place.minimumCodeSize, blocks);

    bytes.insert(
        bytes.end(),
        {ExtensionIntroducer, GraphicControlLabel, 4,
         static_cast<std::uint8_t>(DoNotDispose | (place.transparent >= 0 ? HasTransparency : 0))});
    putLittle16(bytes, GifFrameDelay);
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(std::max(place.transparent, 0)), 0});
    bytes.push_back(ImageSeparator);
    putLittle16(bytes, place.left * pixelsPerCell);
    putLittle16(bytes, place.top * pixelsPerCell);
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    bytes.push_back(0);  // no local colour table, not interlaced
    bytes.push_back(static_cast<std::uint8_t>(place.minimumCodeSize));
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    bytes.push_back(0);  // the empty block that ends the image
}

}  // namespace pyrelux
