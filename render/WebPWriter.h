#pragma once

#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FrameSink.h"
#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

// Writes the presented frames as a looping, lossless animated WebP, 100 ms a frame: every pixel
// is the palette colour of its cell's index, each cell `scale` pixels wide and high. Each frame is
// coded on its own by libwebp as the rectangle that changed since the frame before, the cells
// that stayed the same made transparent and blended over what is shown, and written out as soon
// as its duration is known: a frame that changes nothing lengthens the one before. Only one coded
// frame is held at a time, and the container's sizes are filled in once the last is written.

namespace pyrelux {

inline constexpr int WebPFrameMilliseconds = 100;

class WebPWriter final : public FrameSink {
public:
    WebPWriter(const std::string& output, const BmpInfo& bmpInfo, int scale = 1);
    ~WebPWriter() override;
    WebPWriter(const WebPWriter&) = delete;
    WebPWriter& operator=(const WebPWriter&) = delete;

    void addFrame(const Dots& dots) override;
    void finish() override;

private:
    // A rectangle of the canvas in pixels.
    struct Area {
        int left = 0, top = 0, width = 0, height = 0;
    };

    [[noreturn]] static void failForMemory();
    Area changedArea() const;
    void codeFrame(const Area& area, bool blend);
    void writeCodedFrame();
    void write(std::span<const std::uint8_t> bytes);
    // The RIFF header and the VP8X and ANIM chunks, for what has been written so far.
    static constexpr std::size_t HeadersSize = 44;
    using Headers = std::array<std::uint8_t, HeadersSize>;
    Headers headers(bool hasAlpha) const;

    AtomicFile file;
    int scale;
    int canvasWidth;
    int canvasHeight;
    std::array<std::uint32_t, PaletteSize> palette{};  // 0xAARRGGBB, opaque
    std::vector<std::uint32_t> shown;                  // the cells' colours as shown now
    std::vector<std::uint32_t> next;                   // and as the next frame has them
    bool firstFrame = true;
    WebPConfig config{};
    WebPPicture canvas{};  // the frame being coded, full size; a view of it is coded

    // The frame coded last, waiting for its duration: its ANMF chunk.
    std::vector<std::uint8_t> coded;
    std::uint32_t codedDuration = 0;
    bool anyAlpha = false;
    std::uint64_t bytesWritten = 0;
};

}  // namespace pyrelux
