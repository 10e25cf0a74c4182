#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "FrameSink.h"
#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

// Writes the presented frames as H.264 in an MP4, the video that sharing sites and browsers take:
// 10 frames a second, one for each presented frame, each cell `scale` pixels wide and high. The
// colours are converted here to BT.709 Y'CbCr of limited range, each 2 x 2 block taking the
// chroma of its top-left pixel, so that at an even scale no cell's colour bleeds into the next.
// libx264 codes with a fixed number of threads, and nothing of the clock or the library versions
// goes into the file, so the same arguments give the same bytes on any machine. The index is moved
// to the front (faststart) in the temporary file, before it takes the output's name.

namespace pyrelux {

inline constexpr int Mp4FramesPerSecond = 10;

class Mp4Writer final : public FrameSink {
public:
    // Throws OutputError, also when the sizes of a frame at `scale` are odd.
    Mp4Writer(const std::string& output, const BmpInfo& bmpInfo, int scale = 1);
    ~Mp4Writer() override;
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    void addFrame(const Dots& dots) override;
    void finish() override;

    // libavformat's file callbacks, which reach the writer through their opaque pointer.
    struct Callbacks;

private:
    struct LumaChroma {
        std::uint8_t y = 0, cb = 0, cr = 0;
    };

    void openEncoder();
    void release();
    void openMuxer();
    void fillFrame(const Dots& dots);
    void encode(const AVFrame* frame);
    // Keeps the message of a failed write for check(); returns the code that libavformat gets.
    int keep(const std::string& failure);
    // Throws the OutputError of a failed write, or for `result` of an FFmpeg call when it is a
    // failure.
    void check(int result) const;

    AtomicFile file;
    int scale;
    int width;
    int height;
    std::array<LumaChroma, PaletteSize> palette{};
    std::int64_t frameCount = 0;
    std::string writeFailure;  // the message of the first write or seek that failed

    AVCodecContext* encoder = nullptr;
    AVFormatContext* muxer = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
};

}  // namespace pyrelux
