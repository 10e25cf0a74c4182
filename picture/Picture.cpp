#include "Picture.h"

#include <algorithm>
#include <new>

#include "ReaderSupport.h"

namespace pyrelux {

Picture::Picture(PictureKind pictureKind, std::int32_t pictureWidth, std::int32_t pictureHeight)
    : kind(pictureKind), width(std::max(pictureWidth, 0)), height(std::max(pictureHeight, 0)) {
    if (kind == PictureKind::Bitmap) {
        keptWidth = std::min(width, ImportWidth);
        keptHeight = std::min(height, ImportHeight);
        samples.assign(static_cast<std::size_t>(keptWidth) * static_cast<std::size_t>(keptHeight),
                       0);
    }
}

std::uint8_t Picture::Sample(int x, int y) const {
    if (x < 0 || y < 0 || x >= keptWidth || y >= keptHeight) {
        return SampleOutside;
    }
    return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(keptWidth) +
                   static_cast<std::size_t>(x)];
}

void Picture::SetKeptRow(int y, std::span<const std::uint8_t> reds) {
    if (y < 0 || y >= keptHeight) {
        return;
    }
    const std::size_t count = std::min(reds.size(), static_cast<std::size_t>(keptWidth));
    std::copy_n(reds.begin(), count, samples.begin() + static_cast<std::ptrdiff_t>(y) * keptWidth);
}

std::span<const std::uint8_t> Picture::KeptRow(int y) const {
    if (y < 0 || y >= keptHeight) {
        return {};
    }
    return std::span(samples).subspan(
        static_cast<std::size_t>(y) * static_cast<std::size_t>(keptWidth),
        static_cast<std::size_t>(keptWidth));
}

Picture LoadPictureFromFile(const std::string& path) {
    const PictureKind kind = PictureKindFor(path);
    FileByteSource source(path);
    return ReadPicture(kind, source);
}

Picture ReadPicture(PictureKind kind, ByteSource& source) {
    try {
        switch (kind) {
            case PictureKind::Icon:
                return detail::ReadIcon(source);
            case PictureKind::Metafile:
                return detail::ReadMetafile(source);
            case PictureKind::Bitmap:
                break;
        }
        return detail::ReadBitmap(source);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources::OutOfMemory();
    }
}

void CopyRedSamples(const Picture& picture, std::span<std::uint8_t, ImportSize> topDownRows) {
    if (picture.Kind() != PictureKind::Bitmap) {
        throw EInvalidOperation::BitmapOnly();
    }
    std::fill(topDownRows.begin(), topDownRows.end(), SampleOutside);
    for (int y = 0; y < picture.KeptHeight(); ++y) {
        const auto row = picture.KeptRow(y);
        std::copy(row.begin(), row.end(),
                  topDownRows.begin() + static_cast<std::ptrdiff_t>(y) * ImportWidth);
    }
}

}  // namespace pyrelux
