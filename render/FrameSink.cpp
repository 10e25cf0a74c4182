/*
 * Maps an output kind to the writer that implements it and hands it over as a FrameSink; a
 * constructor's exception passes straight to the caller. Only the frames writer is given
 * frameCount.
 */
#include "FrameSink.h"

#include "FramesWriter.h"
#include "GifWriter.h"
#include "Mp4Writer.h"
#include "PngWriter.h"
#include "WebPWriter.h"

namespace pyrelux {

std::unique_ptr<FrameSink> openFrameSink(OutputKind kind, const std::string& output,
                                         const BmpInfo& bmpInfo, std::uint64_t frameCount,
                                         int scale) {
    switch (kind) {
        case OutputKind::Png:
            return std::make_unique<PngWriter>(output, bmpInfo, scale);
        case OutputKind::Gif:
            return std::make_unique<GifWriter>(output, bmpInfo, scale);
        case OutputKind::WebP:
            return std::make_unique<WebPWriter>(output, bmpInfo, scale);
        case OutputKind::Mp4:
            return std::make_unique<Mp4Writer>(output, bmpInfo, scale);
        case OutputKind::Frames:
            return std::make_unique<FramesWriter>(output, bmpInfo, frameCount, scale);
    }
    // Reached only for a value that matches no case, and the caller then gets a null pointer.
    return nullptr;
}

}  // namespace pyrelux
