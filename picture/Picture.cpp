/*
 * Loading picks a reader by kind and returns its Picture; copying then moves the kept samples into
 * a fixed 320 x 200 grid. Both load functions go through readWithReaderOf inside
 * withOutOfMemoryFailure, so they report exhausted memory alike. The row accessors share one
 * layout, in which row y starts at y * keptColumns.
 */
#include "Picture.h"

#include <algorithm>

#include "ReaderSupport.h"

namespace pyrelux {

// Negative sizes become 0, and the declared size stays uncut. Only a bitmap gets samples: one of
// 640 x 100 keeps 320 x 100, or 32000 bytes, while other kinds keep none.
Picture::Picture(PictureKind kind, std::int32_t width, std::int32_t height)
    : pictureKind(kind), declaredWidth(std::max(width, 0)), declaredHeight(std::max(height, 0)) {
    if (pictureKind == PictureKind::Bitmap) {
        keptColumns = std::min(declaredWidth, ImportWidth);
        keptRows = std::min(declaredHeight, ImportHeight);
        samples.assign(static_cast<std::size_t>(keptColumns) * static_cast<std::size_t>(keptRows),
                       0);
    }
}

std::uint8_t Picture::sample(int x, int y) const {
    if (x < 0 || y < 0 || x >= keptColumns || y >= keptRows) {
        return SampleOutside;
    }
    return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(keptColumns) +
                   static_cast<std::size_t>(x)];
}

void Picture::setKeptRow(int y, std::span<const std::uint8_t> reds) {
    if (y < 0 || y >= keptRows) {
        return;
    }
    // A longer row is cut at the kept width; a shorter one leaves the rest of the row as it was.
    const std::size_t count = std::min(reds.size(), static_cast<std::size_t>(keptColumns));
    std::copy_n(reds.begin(), count,
                samples.begin() + static_cast<std::ptrdiff_t>(y) * keptColumns);
}

std::span<const std::uint8_t> Picture::keptRow(int y) const {
    if (y < 0 || y >= keptRows) {
        return {};
    }
    return std::span(samples).subspan(
        static_cast<std::size_t>(y) * static_cast<std::size_t>(keptColumns),
        static_cast<std::size_t>(keptColumns));
}

namespace {

Picture readWithReaderOf(PictureKind kind, ByteSource& source) {
    switch (kind) {
        case PictureKind::Icon:
            return detail::readIcon(source);
        case PictureKind::Metafile:
            return detail::readMetafile(source);
        case PictureKind::Bitmap:
            break;
    }
    return detail::readBitmap(source);
}

}  // namespace

Picture loadPictureFromFile(const std::string& path) {
    return withOutOfMemoryFailure([&] {
        // The kind is settled before the file is opened, so an unknown extension is reported even
        // when the path does not exist.
        const PictureKind kind = pictureKindFor(path);
        FileByteSource source(path);
        return readWithReaderOf(kind, source);
    });
}

Picture readPicture(PictureKind kind, ByteSource& source) {
    return withOutOfMemoryFailure([&] { return readWithReaderOf(kind, source); });
}

void copyRedSamples(const Picture& picture, std::span<std::uint8_t, ImportSize> topDownRows) {
    if (picture.kind() != PictureKind::Bitmap) {
        throw EInvalidOperation::bitmapOnly();
    }
    // Filling first supplies the value for all columns and rows that a smaller picture does not
    // reach.
    std::fill(topDownRows.begin(), topDownRows.end(), SampleOutside);
    for (int y = 0; y < picture.keptHeight(); ++y) {
        const auto row = picture.keptRow(y);
        // The target advances by 320 whatever the picture's width: for a picture 100 wide, row 2
        // starts at 640 and columns 100 to 319 keep the fill value.
        std::copy(row.begin(), row.end(),
                  topDownRows.begin() + static_cast<std::ptrdiff_t>(y) * ImportWidth);
    }
}

}  // namespace pyrelux
