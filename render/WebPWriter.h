#pragma once

#include <cstdint>
#include <memory>

#include <string>

#include "FrameSink.h"
#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

// Writes frames of the surface as a looping, lossless animated WebP through libwebp's animation
// encoder, 100 ms a frame: every pixel is the palette colour of its cell's index, each cell
// `scale` pixels wide and high. The encoder keeps the coded frames until finish() writes the file;
// where it folds a frame that changes nothing into the one before, that one lasts longer, so the
// timing stays exact.

namespace pyrelux {

inline constexpr int WebPFrameMilliseconds = 100;

class WebPWriter final : public FrameSink {
public:
    WebPWriter(const std::string& output, const BmpInfo& bmpInfo, int scale = 1);
    ~WebPWriter() override;
    WebPWriter(const WebPWriter&) = delete;
    WebPWriter& operator=(const WebPWriter&) = delete;

    // Codes a frame.
    void addFrame(const Dots& dots) override;

    // Assembles the animation and writes it.
    void finish() override;

private:
    class Encoder;
    [[noreturn]] void failForMemory() const;

    AtomicFile file;
    std::unique_ptr<Encoder> encoder;
};

}  // namespace pyrelux
