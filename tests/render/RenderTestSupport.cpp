#include "RenderTestSupport.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/demux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "FireEngine.h"

namespace pyrelux::test {

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

RenderOptions parsedOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return parseRenderArguments(views);
}

ProgramRun runRenderer(const std::vector<std::string>& arguments, const fs::path& workingFolder) {
    const ScratchFolder capture;
    const fs::path outFile = capture.path() / "out";
    const fs::path errFile = capture.path() / "err";
    std::vector<std::string> argv{PYRELUX_RENDER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0 || ::chdir(workingFolder.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = readWhole(outFile);
    run.err = readWhole(errFile);
    return run;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    const auto start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

namespace {

// No object with a destructor lives between setjmp and libpng's longjmp.
bool readPngWithLibpng(png_structp png, png_infop info, std::FILE* file, DecodedPng& decoded) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    decoded.width = png_get_image_width(png, info);
    decoded.height = png_get_image_height(png, info);
    decoded.colourType = png_get_color_type(png, info);
    decoded.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            decoded.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
        }
    }
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    decoded.pixels.resize(rowBytes * decoded.height);
    for (std::uint32_t y = 0; y < decoded.height; ++y) {
        png_read_row(png, decoded.pixels.data() + y * rowBytes, nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

DecodedPng readPng(const std::string& fileName) {
    DecodedPng decoded;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        return decoded;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    decoded.read = readPngWithLibpng(png, info, file, decoded);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return decoded;
}

namespace {

std::vector<PaletteColour> coloursOf(const ColorMapObject* map) {
    std::vector<PaletteColour> colours;
    if (map != nullptr) {
        for (int i = 0; i < map->ColorCount; ++i) {
            colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        }
    }
    return colours;
}

bool isLoopForever(const ExtensionBlock* blocks, int count) {
    for (int i = 0; i + 1 < count; ++i) {
        const ExtensionBlock& application = blocks[i];
        const ExtensionBlock& data = blocks[i + 1];
        if (application.Function == APPLICATION_EXT_FUNC_CODE && application.ByteCount == 11 &&
            std::equal(application.Bytes, application.Bytes + 11, "NETSCAPE2.0") &&
            data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1 &&
            data.Bytes[1] == 0 && data.Bytes[2] == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

DecodedGif readGif(const std::string& fileName) {
    DecodedGif decoded;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(fileName.c_str(), &error);
    if (gif == nullptr) {
        return decoded;
    }
    if (DGifSlurp(gif) == GIF_OK) {
        decoded.read = true;
        decoded.width = gif->SWidth;
        decoded.height = gif->SHeight;
        decoded.globalPalette = coloursOf(gif->SColorMap);
        decoded.loopsForever =
            gif->ImageCount > 0 && isLoopForever(gif->SavedImages[0].ExtensionBlocks,
                                                 gif->SavedImages[0].ExtensionBlockCount);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            DecodedGif::Frame frame;
            frame.left = image.ImageDesc.Left;
            frame.top = image.ImageDesc.Top;
            frame.width = image.ImageDesc.Width;
            frame.height = image.ImageDesc.Height;
            frame.localPalette = image.ImageDesc.ColorMap != nullptr;
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
                frame.delay = control.DelayTime;
                frame.transparent = control.TransparentColor;
                frame.disposal = control.DisposalMode;
            }
            const auto size =
                static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
            frame.pixels.assign(image.RasterBits, image.RasterBits + size);
            decoded.frames.push_back(std::move(frame));
        }
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

namespace {

// The LZW data of one image: its minimum code size, the bytes of its sub-blocks and its size.
struct LzwImage {
    int minimumCodeSize = 0;
    std::size_t pixels = 0;
    std::vector<std::uint8_t> data;
};

// Walks the blocks of a GIF as written by the renderer; empty if the structure is wrong.
std::vector<LzwImage> lzwImagesOf(const std::string& bytes) {
    const auto at = [&](std::size_t i) -> std::uint32_t {
        return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0u;
    };
    std::vector<LzwImage> images;
    std::size_t p = 13;
    if ((at(10) & 0x80) != 0) {
        p += 3 * (std::size_t{2} << (at(10) & 7));
    }
    const auto skipBlocks = [&](std::vector<std::uint8_t>* into) {
        while (p < bytes.size() && at(p) != 0) {
            const std::size_t length = at(p);
            for (std::size_t i = 1; into != nullptr && i <= length; ++i) {
                into->push_back(static_cast<std::uint8_t>(at(p + i)));
            }
            p += length + 1;
        }
        ++p;
    };
    while (p < bytes.size()) {
        const std::uint32_t introducer = at(p++);
        if (introducer == 0x3B) {
            return images;
        }
        if (introducer == 0x21) {
            ++p;
            skipBlocks(nullptr);
        } else if (introducer == 0x2C) {
            LzwImage image;
            image.pixels = std::size_t{at(p + 4) | at(p + 5) << 8} * (at(p + 6) | at(p + 7) << 8);
            const std::uint32_t flags = at(p + 8);
            p += 9 + ((flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 7)) : 0);
            image.minimumCodeSize = static_cast<int>(at(p++));
            skipBlocks(&image.data);
            images.push_back(std::move(image));
        } else {
            return {};
        }
    }
    return {};
}

std::string decodeStrictly(const LzwImage& image) {
    const std::uint32_t clear = 1u << image.minimumCodeSize;
    const std::size_t totalBits = image.data.size() * 8;
    std::size_t bit = 0;
    const auto read = [&](std::uint32_t width, std::uint32_t& code) {
        if (bit + width > totalBits) {
            return false;
        }
        code = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bit) {
            code |= ((std::uint32_t{image.data[bit / 8]} >> (bit % 8)) & 1u) << i;
        }
        return true;
    };
    // Each string as its length only: enough to count pixels and check the codes.
    std::vector<std::size_t> lengths;
    std::size_t pixels = 0;
    std::uint32_t width = 0;
    bool afterClear = true;
    std::size_t previous = 0;
    for (;;) {
        std::uint32_t code = 0;
        if (!read(lengths.empty() ? static_cast<std::uint32_t>(image.minimumCodeSize) + 1 : width,
                  code)) {
            return "the data ends before the end code, after " + std::to_string(pixels) + " pixels";
        }
        if (code == clear) {
            lengths.assign(clear + 2, 1);
            width = static_cast<std::uint32_t>(image.minimumCodeSize) + 1;
            afterClear = true;
            continue;
        }
        if (lengths.empty()) {
            return "the data does not begin with a clear code";
        }
        if (code == clear + 1) {
            break;
        }
        std::size_t length = 0;
        if (code < lengths.size() && code != clear) {
            length = lengths[code];
        } else if (code == lengths.size() && !afterClear) {
            length = previous + 1;
        } else {
            return "code " + std::to_string(code) + " is not in a dictionary of " +
                   std::to_string(lengths.size());
        }
        if (!afterClear && lengths.size() < 4096) {
            lengths.push_back(previous + 1);
        }
        if (lengths.size() == (std::size_t{1} << width) && width < 12) {
            ++width;
        }
        pixels += length;
        previous = length;
        afterClear = false;
    }
    if (pixels != image.pixels) {
        return "the end code comes after " + std::to_string(pixels) + " of " +
               std::to_string(image.pixels) + " pixels";
    }
    if (totalBits - bit >= 8) {
        return "data follows the end code";
    }
    return "";
}

}  // namespace

std::string strictLzwProblem(int minimumCodeSize, std::size_t pixels,
                             const std::vector<std::uint8_t>& blocks) {
    LzwImage image;
    image.minimumCodeSize = minimumCodeSize;
    image.pixels = pixels;
    for (std::size_t at = 0; at < blocks.size(); at += std::size_t{blocks[at]} + 1) {
        const auto first = blocks.begin() + static_cast<std::ptrdiff_t>(at) + 1;
        image.data.insert(image.data.end(), first, first + blocks[at]);
    }
    return decodeStrictly(image);
}

std::string strictLzwProblem(const std::string& file) {
    const std::vector<LzwImage> images = lzwImagesOf(readWhole(file));
    if (images.empty()) {
        return "no images";
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string problem = decodeStrictly(images[i]);
        if (!problem.empty()) {
            return "image " + std::to_string(i) + ": " + problem;
        }
    }
    return "";
}

std::vector<Indices> compositedFrames(const DecodedGif& gif) {
    const auto width = static_cast<std::size_t>(gif.width);
    Indices canvas(width * static_cast<std::size_t>(gif.height), 0);
    std::vector<Indices> shown;
    for (const DecodedGif::Frame& frame : gif.frames) {
        if (frame.left < 0 || frame.top < 0 || frame.width <= 0 || frame.height <= 0 ||
            frame.left + frame.width > gif.width || frame.top + frame.height > gif.height) {
            return {};
        }
        const Indices before = canvas;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t pixel =
                    frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
                if (pixel != frame.transparent) {
                    canvas[static_cast<std::size_t>(frame.top + y) * width +
                           static_cast<std::size_t>(frame.left + x)] = pixel;
                }
            }
        }
        shown.push_back(canvas);
        if (frame.disposal == DISPOSE_BACKGROUND || frame.disposal == DISPOSE_PREVIOUS) {
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(frame.top + y) * width +
                                           static_cast<std::size_t>(frame.left + x);
                    canvas[at] = frame.disposal == DISPOSE_BACKGROUND ? 0 : before[at];
                }
            }
        }
    }
    return shown;
}

DecodedWebP readWebP(const std::string& fileName) {
    DecodedWebP decoded;
    const std::string bytes = readWhole(fileName);
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (bytes.empty() || WebPAnimDecoderOptionsInit(&options) == 0) {
        return decoded;
    }
    options.color_mode = MODE_BGRA;  // 0xAARRGGBB in a little-endian word
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        return decoded;
    }
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder, &info) != 0) {
        decoded.read = true;
        decoded.width = static_cast<int>(info.canvas_width);
        decoded.height = static_cast<int>(info.canvas_height);
        decoded.loopCount = static_cast<int>(info.loop_count);
        const std::size_t size = std::size_t{info.canvas_width} * info.canvas_height;
        int lastTimestamp = 0;
        while (WebPAnimDecoderHasMoreFrames(decoder) != 0) {
            std::uint8_t* rgba = nullptr;
            int timestamp = 0;
            if (WebPAnimDecoderGetNext(decoder, &rgba, &timestamp) == 0) {
                decoded.read = false;
                break;
            }
            std::vector<std::uint32_t> frame(size);
            std::memcpy(frame.data(), rgba, size * sizeof(std::uint32_t));
            decoded.frames.push_back(std::move(frame));
            decoded.durations.push_back(timestamp - lastTimestamp);
            lastTimestamp = timestamp;
        }
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
}

Indices scaled(const Indices& frame, int scale) {
    Indices scaled;
    for (int y = 0; y < SurfaceHeight * scale; ++y) {
        for (int x = 0; x < SurfaceWidth * scale; ++x) {
            scaled.push_back(frame[static_cast<std::size_t>(y / scale * SurfaceWidth + x / scale)]);
        }
    }
    return scaled;
}

std::vector<std::uint32_t> colours(const Indices& frame) {
    BmpInfo header;
    MakePalette(header);
    const ColourTable table = colourTable(header);
    std::vector<std::uint32_t> argb;
    for (const std::uint8_t index : frame) {
        const RgbColour& colour = table[index];
        argb.push_back(0xFF000000u | std::uint32_t{colour.red} << 16 |
                       std::uint32_t{colour.green} << 8 | colour.blue);
    }
    return argb;
}

std::vector<PaletteColour> fireColourTable() {
    BmpInfo header;
    MakePalette(header);
    const ColourTable table = colourTable(header);
    return {table.begin(), table.end()};
}

Indices displayOrder(const Dots& dots) {
    Indices pixels;
    for (int y = 0; y < SurfaceHeight; ++y) {
        for (int x = 0; x < SurfaceWidth; ++x) {
            pixels.push_back(GetDot(dots, x, y));
        }
    }
    return pixels;
}

std::vector<Indices> engineFrames(std::uint64_t seed, const std::string& commands,
                                  const std::optional<Dots>& imported) {
    std::vector<Indices> frames;
    FireEngine<> engine;
    engine.setShowFrame([&] { frames.push_back(displayOrder(engine.dots())); });
    engine.fixSeed(seed);
    engine.InitFire();
    if (imported) {
        engine.editDots() = *imported;
        frames.back() = displayOrder(engine.dots());
    }
    for (const char command : commands) {
        engine.BurnStep(command);
    }
    return frames;
}

}  // namespace pyrelux::test
