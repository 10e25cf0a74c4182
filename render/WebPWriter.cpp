#include "WebPWriter.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>

#include "OutputScale.h"
#include "RenderErrors.h"

namespace pyrelux {

class WebPWriter::Encoder {
public:
    Encoder(const BmpInfo& bmpInfo, int outputScale) : scale(outputScale) {
        const ColourTable table = colourTable(bmpInfo);
        for (std::size_t i = 0; i < PaletteSize; ++i) {
            colours[i] = 0xFF000000u | std::uint32_t{table[i].red} << 16 |
                         std::uint32_t{table[i].green} << 8 | table[i].blue;
        }
        WebPAnimEncoderOptions options;
        healthy = WebPAnimEncoderOptionsInit(&options) != 0 && WebPConfigInit(&config) != 0 &&
                  WebPPictureInit(&picture) != 0;
        if (!healthy) {
            return;
        }
        options.anim_params.loop_count = 0;  // for ever
        config.lossless = 1;
        config.exact = 1;
        picture.use_argb = 1;
        picture.width = SurfaceWidth * scale;
        picture.height = SurfaceHeight * scale;
        healthy = WebPValidateConfig(&config) != 0 && WebPPictureAlloc(&picture) != 0;
        if (healthy) {
            animation = WebPAnimEncoderNew(picture.width, picture.height, &options);
            healthy = animation != nullptr;
        }
    }

    ~Encoder() {
        WebPPictureFree(&picture);
        if (animation != nullptr) {
            WebPAnimEncoderDelete(animation);
        }
    }

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool addFrame(const Dots& dots) {
        if (!healthy) {
            return false;
        }
        for (int y = 0; y < SurfaceHeight; ++y) {
            std::uint32_t* const firstRow = picture.argb + y * scale * picture.argb_stride;
            const std::uint8_t* const cells = dots.data() + dotIndex(0, y);
            widenRow(cells, SurfaceWidth, scale, firstRow,
                     [this](std::uint8_t cell) { return colours[cell]; });
            for (int repeat = 1; repeat < scale; ++repeat) {
                std::copy_n(firstRow, picture.width, firstRow + repeat * picture.argb_stride);
            }
        }
        healthy = WebPAnimEncoderAdd(animation, &picture, timestamp(), &config) != 0;
        ++frameCount;
        return healthy;
    }

    bool finish(const OutputFile& file) {
        if (!healthy || WebPAnimEncoderAdd(animation, nullptr, timestamp(), nullptr) == 0) {
            return false;
        }
        WebPData data;
        WebPDataInit(&data);
        const bool assembled = WebPAnimEncoderAssemble(animation, &data) != 0;
        try {
            if (assembled) {
                file.write({data.bytes, data.size});
            }
        } catch (...) {
            WebPDataClear(&data);
            throw;
        }
        WebPDataClear(&data);
        return assembled;
    }

private:
    // The frame count is bounded by the steps a render may make, so the milliseconds fit.
    int timestamp() const { return static_cast<int>(frameCount) * WebPFrameMilliseconds; }

    int scale;
    std::array<std::uint32_t, PaletteSize> colours{};  // 0xAARRGGBB, opaque
    WebPConfig config{};
    WebPPicture picture{};
    WebPAnimEncoder* animation = nullptr;
    std::uint64_t frameCount = 0;
    bool healthy = false;
};

WebPWriter::WebPWriter(const std::string& output, const BmpInfo& bmpInfo, int scale)
    : file(output), encoder(std::make_unique<Encoder>(bmpInfo, scale)) {}

WebPWriter::~WebPWriter() = default;

// libwebp fails to code a frame only when it runs out of memory.
void WebPWriter::failForMemory() const {
    throw OutputError("cannot write '" + file.file().name() + "': out of memory");
}

void WebPWriter::addFrame(const Dots& dots) {
    if (!encoder->addFrame(dots)) {
        failForMemory();
    }
}

void WebPWriter::finish() {
    if (!encoder->finish(file.file())) {
        failForMemory();
    }
    file.commit();
}

}  // namespace pyrelux
