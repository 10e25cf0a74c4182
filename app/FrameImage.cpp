#include "FrameImage.h"

#include <array>

#include "PictureFailures.h"

namespace pyrelux {

namespace {

constexpr char DeviceContextMessage[] = "ﾃﾞﾊﾞｲｽ ｺﾝﾃｷｽﾄの作成に失敗しました";

// One store per pixel bounds this loop. The pointers never overlap; saying so lets the compiler
// keep the index loads ahead of the stores (a byte pointer may otherwise alias anything).
void ConvertRow(const std::uint8_t* __restrict source, QRgb* __restrict target,
                const QRgb* __restrict colours) {
#pragma GCC unroll 8
    for (std::size_t x = 0; x < SurfaceWidth; ++x) {
        target[x] = colours[source[x]];
    }
}

}  // namespace

QImage MakeFrameImage() {
    QImage image(SurfaceWidth, SurfaceHeight, QImage::Format_RGB32);
    if (image.isNull()) {
        throw EOutOfResources(DeviceContextMessage);
    }
    return image;
}

void ConvertFrame(const Dots& dots, const BmpInfo& bmpInfo, QImage& image) {
    std::array<QRgb, PaletteSize> colours;
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        colours[i] = ColourTableArgb(bmpInfo, i);
    }
    uchar* const bits = image.bits();
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    for (int y = 0; y < SurfaceHeight; ++y) {
        ConvertRow(dots.data() + DotIndex(0, y),
                   reinterpret_cast<QRgb*>(bits + static_cast<std::size_t>(y) * stride),
                   colours.data());
    }
}

QRect FrameSourceRect(const BmpInfo& bmpInfo) {
    return {0, 0, HeaderWidth(bmpInfo), HeaderHeight(bmpInfo)};
}

}  // namespace pyrelux
