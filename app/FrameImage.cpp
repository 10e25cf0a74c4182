#include "FrameImage.h"

#include "PictureFailures.h"

namespace pyrelux {

namespace {

constexpr char DeviceContextMessage[] = "ﾃﾞﾊﾞｲｽ ｺﾝﾃｷｽﾄの作成に失敗しました";

}  // namespace

QImage makeFrameImage() {
    QImage image(SurfaceWidth, SurfaceHeight, QImage::Format_RGB32);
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
        const std::uint8_t* const source = dots.data() + dotIndex(0, y);
        auto* const target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::size_t x = 0; x < SurfaceWidth; ++x) {
            target[x] = colours[source[x]];
        }
    }
}

QRect frameSourceRect(const BmpInfo& bmpInfo) {
    return {0, 0, headerWidth(bmpInfo), headerHeight(bmpInfo)};
}

}  // namespace pyrelux
