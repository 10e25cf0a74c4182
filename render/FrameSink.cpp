#include "FrameSink.h"

#include "FramesWriter.h"
#include "GifWriter.h"
#include "Mp4Writer.h"
#include "OutputFiles.h"
#include "PngWriter.h"
#include "WebPWriter.h"

namespace pyrelux {

namespace {

class AnimatedGif final : public FrameSink {
public:
    AnimatedGif(const std::string& output, const BmpInfo& bmpInfo, int scale)
        : file(output), writer(file.file(), bmpInfo, scale) {}

    void addFrame(const Dots& dots) override { writer.addFrame(dots); }

    void finish() override {
        writer.finish();
        file.commit();
    }

private:
    AtomicFile file;
    AnimatedGifWriter writer;
};

}  // namespace

std::unique_ptr<FrameSink> openFrameSink(OutputKind kind, const std::string& output,
                                         const BmpInfo& bmpInfo, std::uint64_t frameCount,
                                         int scale) {
    switch (kind) {
        case OutputKind::Png:
            return std::make_unique<PngWriter>(output, bmpInfo, scale);
        case OutputKind::Gif:
            return std::make_unique<AnimatedGif>(output, bmpInfo, scale);
        case OutputKind::WebP:
            return std::make_unique<WebPWriter>(output, bmpInfo, scale);
        case OutputKind::Mp4:
            return std::make_unique<Mp4Writer>(output, bmpInfo, scale);
        case OutputKind::Frames:
            return std::make_unique<FramesWriter>(output, bmpInfo, frameCount, scale);
    }
    return nullptr;
}

}  // namespace pyrelux
