#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "PictureFailures.h"
#include "PictureKind.h"

// A picture as the import holds it after a successful load: its kind, its size as the file
// declares it, and for a bitmap the red component of each pixel of its top-left 320 x 200, which
// is all that the import ever reads. Loading and sampling follow the import's steps: load (a
// failure leaves the caller's previous picture alone), then copy the samples, which refuses every
// picture that is not a bitmap.

namespace pyrelux {

inline constexpr int ImportWidth = 320;
inline constexpr int ImportHeight = 200;
inline constexpr std::size_t ImportSize = std::size_t{ImportWidth} * ImportHeight;  // 64000

// The sample of a point that lies outside the picture.
inline constexpr std::uint8_t SampleOutside = 255;

class Picture {
public:
    // An empty bitmap without pixels: every sample is SampleOutside.
    Picture() = default;
    // A picture of the given declared size; a bitmap's samples inside it start at 0.
    Picture(PictureKind kind, std::int32_t width, std::int32_t height);

    PictureKind kind() const { return pictureKind; }
    std::int32_t width() const { return declaredWidth; }
    std::int32_t height() const { return declaredHeight; }

    // The red component that the display shows at picture pixel (x, y), x from the left and y
    // from the top whatever the row order of the file; SampleOutside outside the picture. Only
    // the top-left ImportWidth x ImportHeight pixels are kept: 0 <= x < 320, 0 <= y < 200.
    std::uint8_t sample(int x, int y) const;
    // Width and height of the kept part: at most ImportWidth x ImportHeight.
    int keptWidth() const { return keptColumns; }
    int keptHeight() const { return keptRows; }
    // The keptColumns samples of kept row y, 0 <= y < keptRows.
    std::span<const std::uint8_t> keptRow(int y) const;

    // For the readers: store the sample of a kept pixel, or the samples of a kept row from its
    // left; points outside the kept part are ignored.
    void setSample(int x, int y, std::uint8_t red) {
        if (x >= 0 && y >= 0 && x < keptColumns && y < keptRows) {
            samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(keptColumns) +
                    static_cast<std::size_t>(x)] = red;
        }
    }
    void setKeptRow(int y, std::span<const std::uint8_t> reds);
    void fillKept(std::uint8_t red) { std::fill(samples.begin(), samples.end(), red); }

private:
    PictureKind pictureKind = PictureKind::Bitmap;
    std::int32_t declaredWidth = 0;
    std::int32_t declaredHeight = 0;
    int keptColumns = 0;
    int keptRows = 0;
    std::vector<std::uint8_t> samples;  // keptRows rows of keptColumns, top row first
};

// Chooses the reader by the extension of path, opens the file read-only and reads it. Throws
// EInvalidGraphic for an unknown extension, EFOpenError when the file cannot be opened, and
// whatever the reader throws (see readPicture).
Picture loadPictureFromFile(const std::string& path);

// Reads a picture of the given kind. Throws EReadError when the data ends inside a part that must
// be read whole, EInvalidGraphic with the kind's message when the content is not a picture of
// that kind that the display accepts, and EOutOfResources when memory runs out.
Picture readPicture(PictureKind kind, ByteSource& source);

// Copies the samples of x = 0..319, y = 0..199 into rows of ImportWidth, top row first: the byte
// of (x, y) goes to topDownRows[y * ImportWidth + x]. Throws EInvalidOperation, copying nothing,
// when the picture is not a bitmap: icons and metafiles are held but never drawn.
void copyRedSamples(const Picture& picture, std::span<std::uint8_t, ImportSize> topDownRows);

}  // namespace pyrelux
