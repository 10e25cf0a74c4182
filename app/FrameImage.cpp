/*
 * Turns the surface's palette indices into 32-bit pixels, then enlarges a chosen part of them by a
 * whole factor. makeFrameImage allocates the image, convertFrame overwrites every pixel of it, and
 * scaleCells reads that result, so the conversion must come first. Nothing is kept here between
 * calls; the callers hold both images.
 */
#include "FrameImage.h"

#include <algorithm>
#include <cstring>

#include "PictureFailures.h"

namespace pyrelux {

namespace {

constexpr char DeviceContextMessage[] = "ﾃﾞﾊﾞｲｽ ｺﾝﾃｷｽﾄの作成に失敗しました";

}  // namespace

QImage makeFrameImage() {
    QImage image(SurfaceWidth, SurfaceHeight, QImage::Format_RGB32);
    // QImage reports a failed allocation only by being null, so it becomes an exception here.
    if (image.isNull()) {
        throw EOutOfResources(DeviceContextMessage);
    }
    return image;
}

std::array<QRgb, PaletteSize> frameColours(const BmpInfo& bmpInfo) {
    const ColourTable table = colourTable(bmpInfo);
    std::array<QRgb, PaletteSize> colours;
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        colours[i] = qRgb(table[i].red, table[i].green, table[i].blue);
    }
    return colours;
}

void convertFrame(const Dots& dots, const BmpInfo& bmpInfo, QImage& image) {
    const std::array<QRgb, PaletteSize> colours = frameColours(bmpInfo);
    for (int y = 0; y < SurfaceHeight; ++y) {
        // dotIndex gives the start of picture row y, whose indices then follow from left to right.
        const std::uint8_t* const source = dots.data() + dotIndex(0, y);
        auto* const target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::size_t x = 0; x < SurfaceWidth; ++x) {
            target[x] = colours[source[x]];
        }
    }
}

void scaleCells(const QImage& frame, const FirePlacement& placement, QImage& scaled) {
    const QSize size(placement.width(), placement.height());
    // An image that already fits is reused, so later frames at the same size allocate nothing.
    if (scaled.size() != size || scaled.format() != QImage::Format_RGB32) {
        scaled = QImage(size, QImage::Format_RGB32);
        if (scaled.isNull()) {
            return;
        }
    }
    const CellRect& cells = placement.cells;
    const int scale = placement.scale;
    const auto rowBytes = static_cast<std::size_t>(size.width()) * sizeof(QRgb);
    for (int row = 0; row < cells.height; ++row) {
        const auto* const source =
            reinterpret_cast<const QRgb*>(frame.constScanLine(cells.top + row)) + cells.left;
        auto* const first = reinterpret_cast<QRgb*>(scaled.scanLine(row * scale));
        for (int column = 0; column < cells.width; ++column) {
            // With scale 3, column 2 fills pixels 6 to 8 of this row.
            std::fill_n(first + column * scale, scale, source[column]);
        }
        // The other rows of the block are copies of its first.
        for (int copy = 1; copy < scale; ++copy) {
            std::memcpy(scaled.scanLine(row * scale + copy), first, rowBytes);
        }
    }
}

// The size comes from the header, not from the surface constants.
QRect frameSourceRect(const BmpInfo& bmpInfo) {
    return {0, 0, headerWidth(bmpInfo), headerHeight(bmpInfo)};
}

}  // namespace pyrelux
