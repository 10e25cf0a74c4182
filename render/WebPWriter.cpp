#include "WebPWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "OutputScale.h"
#include "RenderErrors.h"

namespace pyrelux {

namespace {

// The container: RIFF header, VP8X chunk (flags and canvas size), ANIM chunk (background colour
// and loop count), then one ANMF chunk per frame.
constexpr std::size_t RiffHeaderSize = 12;
constexpr std::size_t ChunkHeaderSize = 8;
constexpr std::size_t Vp8xPayloadSize = 10;
constexpr std::size_t AnimPayloadSize = 6;
// An ANMF chunk's header and the offsets, size, duration and flags of its frame.
constexpr std::size_t AnmfHeaderSize = ChunkHeaderSize + 16;
constexpr std::size_t FrameOffsets = ChunkHeaderSize;
constexpr std::size_t DurationOffset = ChunkHeaderSize + 12;
constexpr std::size_t FlagsOffset = ChunkHeaderSize + 15;

constexpr std::uint8_t Vp8xAlpha = 0x10;
constexpr std::uint8_t Vp8xAnimation = 0x02;
constexpr std::uint8_t AnmfDoNotBlend = 0x02;
constexpr std::uint32_t BlackBackground = 0xFF000000u;  // the colour of index 0
constexpr std::uint32_t LongestDuration = 0xFFFFFF;     // 24 bits of milliseconds
// The RIFF size counts from offset 8 and is at most 2^32 - 10, so a file is at most 4 GiB - 2.
constexpr std::uint64_t LargestFile = (std::uint64_t{1} << 32) - 2;

void put24(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    put24(at, value);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Receives libwebp's still picture, "RIFF" size "WEBP" and its chunks, and keeps the chunks:
// they are the frame's data in the ANMF chunk.
struct ChunkSink {
    std::vector<std::uint8_t>* coded;
    std::size_t skipped = 0;
};

int keepChunks(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto& sink = *static_cast<ChunkSink*>(picture->custom_ptr);
    const std::size_t skip = std::min(size, RiffHeaderSize - sink.skipped);
    sink.skipped += skip;
    sink.coded->insert(sink.coded->end(), data + skip, data + size);
    return 1;
}

}  // namespace

WebPWriter::WebPWriter(const std::string& output, const BmpInfo& bmpInfo, int outputScale)
    : file(output),
      scale(outputScale),
      canvasWidth(SurfaceWidth * outputScale),
      canvasHeight(SurfaceHeight * outputScale),
      shown(SurfaceSize),
      next(SurfaceSize) {
    const ColourTable table = colourTable(bmpInfo);
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        palette[i] = 0xFF000000u | std::uint32_t{table[i].red} << 16 |
                     std::uint32_t{table[i].green} << 8 | table[i].blue;
    }
    const bool ready = WebPConfigInit(&config) != 0 && WebPPictureInit(&canvas) != 0;
    config.lossless = 1;
    config.exact = 1;  // the transparent pixels are already zero
    // libwebp's default method with the least lossless effort: the fire's noise gains little
    // from more, and it costs twice the time.
    config.quality = 0;
    canvas.use_argb = 1;
    canvas.width = canvasWidth;
    canvas.height = canvasHeight;
    if (!ready || WebPValidateConfig(&config) == 0 || WebPPictureAlloc(&canvas) == 0) {
        failForMemory();
    }
}

// libwebp fails only when it runs out of memory.
void WebPWriter::failForMemory() {
    throw std::bad_alloc();
}

WebPWriter::~WebPWriter() {
    WebPPictureFree(&canvas);
}

void WebPWriter::addFrame(const Dots& dots) {
    for (int y = 0; y < SurfaceHeight; ++y) {
        const std::uint8_t* const cells = dots.data() + dotIndex(0, y);
        std::uint32_t* const row = next.data() + static_cast<std::size_t>(y) * SurfaceWidth;
        std::transform(cells, cells + SurfaceWidth, row,
                       [this](std::uint8_t cell) { return palette[cell]; });
    }
    if (firstFrame) {
        write(headers(false));  // sizes and flags are filled in by finish()
        codeFrame({0, 0, canvasWidth, canvasHeight}, false);
        firstFrame = false;
        return;
    }
    const Area area = changedArea();
    if (area.width == 0) {
        if (codedDuration + WebPFrameMilliseconds <= LongestDuration) {
            codedDuration += WebPFrameMilliseconds;
            return;
        }
        // Too long to say in one frame: go on with a pixel that changes nothing.
        writeCodedFrame();
        codeFrame({0, 0, 1, 1}, true);
        return;
    }
    writeCodedFrame();
    codeFrame(area, true);
}

WebPWriter::Area WebPWriter::changedArea() const {
    const auto rowOf = [](const std::vector<std::uint32_t>& cells, int y) {
        return cells.data() + static_cast<std::size_t>(y) * SurfaceWidth;
    };
    const auto rowChanged = [&](int y) {
        return !std::equal(rowOf(next, y), rowOf(next, y) + SurfaceWidth, rowOf(shown, y));
    };
    int top = 0;
    while (top < SurfaceHeight && !rowChanged(top)) {
        ++top;
    }
    if (top == SurfaceHeight) {
        return {};
    }
    int bottom = SurfaceHeight - 1;
    while (!rowChanged(bottom)) {
        --bottom;
    }
    int left = SurfaceWidth;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint32_t* const now = rowOf(next, y);
        const std::uint32_t* const before = rowOf(shown, y);
        for (int x = 0; x < left; ++x) {
            if (now[x] != before[x]) {
                left = x;
                break;
            }
        }
        for (int x = SurfaceWidth - 1; x > right; --x) {
            if (now[x] != before[x]) {
                right = x;
                break;
            }
        }
    }
    // A frame's offsets are stored halved, so they must be even; the canvas's sizes are.
    Area area{left * scale, top * scale, (right + 1 - left) * scale, (bottom + 1 - top) * scale};
    if (area.left % 2 != 0) {
        --area.left;
        ++area.width;
    }
    if (area.top % 2 != 0) {
        --area.top;
        ++area.height;
    }
    return area;
}

void WebPWriter::codeFrame(const Area& area, bool blend) {
    // Each pixel row of the area, the cells that stay the same made transparent when blending.
    const auto pixel = [&](std::size_t cell) {
        return blend && next[cell] == shown[cell] ? 0u : next[cell];
    };
    for (int y = area.top; y < area.top + area.height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y / scale * SurfaceWidth);
        std::uint32_t* const row =
            canvas.argb + static_cast<std::ptrdiff_t>(y) * canvas.argb_stride;
        if (y > area.top && y % scale != 0) {
            const std::uint32_t* const above = row - canvas.argb_stride;
            std::copy_n(above + area.left, area.width, row + area.left);
            continue;
        }
        for (int x = area.left; x < area.left + area.width; ++x) {
            row[x] = pixel(rowStart + static_cast<std::size_t>(x / scale));
        }
    }
    std::swap(shown, next);

    WebPPicture view;
    if (WebPPictureView(&canvas, area.left, area.top, area.width, area.height, &view) == 0) {
        failForMemory();
    }
    coded.assign(AnmfHeaderSize, 0);
    std::memcpy(coded.data(), "ANMF", 4);
    std::uint8_t* const offsets = coded.data() + FrameOffsets;
    put24(offsets, static_cast<std::uint32_t>(area.left / 2));
    put24(offsets + 3, static_cast<std::uint32_t>(area.top / 2));
    put24(offsets + 6, static_cast<std::uint32_t>(area.width - 1));
    put24(offsets + 9, static_cast<std::uint32_t>(area.height - 1));
    coded[FlagsOffset] = blend ? 0 : AnmfDoNotBlend;
    ChunkSink sink{&coded};
    view.writer = keepChunks;
    view.custom_ptr = &sink;
    const bool encoded = WebPEncode(&config, &view) != 0;
    WebPPictureFree(&view);  // a view owns nothing; this only clears it
    if (!encoded) {
        failForMemory();
    }
    anyAlpha = anyAlpha || blend;
    codedDuration = WebPFrameMilliseconds;
}

void WebPWriter::writeCodedFrame() {
    put32(coded.data() + 4, static_cast<std::uint32_t>(coded.size() - ChunkHeaderSize));
    put24(coded.data() + DurationOffset, codedDuration);
    write(coded);
}

void WebPWriter::write(std::span<const std::uint8_t> bytes) {
    if (bytesWritten + bytes.size() > LargestFile) {
        throw OutputError("cannot write '" + file.file().name() +
                          "': a WebP holds at most 4 GiB; make fewer steps or a smaller scale");
    }
    file.file().write(bytes);
    bytesWritten += bytes.size();
}

WebPWriter::Headers WebPWriter::headers(bool hasAlpha) const {
    static_assert(HeadersSize == RiffHeaderSize + ChunkHeaderSize + Vp8xPayloadSize +
                                     ChunkHeaderSize + AnimPayloadSize);
    Headers bytes{
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', Vp8xPayloadSize};
    // The RIFF size counts what follows it; until the end is written, the headers alone.
    put32(bytes.data() + 4,
          static_cast<std::uint32_t>(std::max<std::uint64_t>(bytesWritten, HeadersSize) - 8));
    std::uint8_t* const vp8x = bytes.data() + RiffHeaderSize + ChunkHeaderSize;
    vp8x[0] = static_cast<std::uint8_t>(Vp8xAnimation | (hasAlpha ? Vp8xAlpha : 0));
    put24(vp8x + 4, static_cast<std::uint32_t>(canvasWidth - 1));
    put24(vp8x + 7, static_cast<std::uint32_t>(canvasHeight - 1));
    std::uint8_t* const anim = vp8x + Vp8xPayloadSize;
    std::memcpy(anim, "ANIM", 4);
    put32(anim + 4, AnimPayloadSize);
    put32(anim + ChunkHeaderSize, BlackBackground);  // stored blue, green, red, alpha
    // The loop count that follows stays 0: for ever.
    return bytes;
}

void WebPWriter::finish() {
    writeCodedFrame();
    const OutputFile& output = file.file();
    if (::lseek(output.descriptor(), 0, SEEK_SET) != 0) {
        throw OutputError("cannot write '" + output.name() + "': " + std::strerror(errno));
    }
    output.write(headers(anyAlpha));
    file.commit();
}

}  // namespace pyrelux
