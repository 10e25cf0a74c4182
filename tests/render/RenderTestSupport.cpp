/*
 * Runs the renderer as a child process and turns its files back into plain pixels that tests can
 * compare. Each reader hands back a result whose read flag is set once decoding succeeds, so a bad
 * file shows up as a failed check, not an exception. GIFs get a second, independent look: a block
 * walker feeds an LZW decoder that reports the first broken rule in words. The remaining helpers
 * supply the reference side, by running the engine in process and converting palette indices to
 * the same 0xAARRGGBB words that the WebP and video readers produce.
 */
#include "RenderTestSupport.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/demux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "FireEngine.h"

namespace pyrelux::test {

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, the same as an empty file; callers treat both
// as nothing to decode.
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

// The child's output goes to files, not pipes, so a long output can't block it while the parent
// waits. They live in a folder of their own, which keeps them out of any listing of the working
// folder.
ProgramRun runRenderer(const std::vector<std::string>& arguments, const fs::path& workingFolder) {
    const ScratchFolder capture;
    const fs::path outFile = capture.path() / "out";
    const fs::path errFile = capture.path() / "err";
    std::vector<std::string> argv{PYRELUX_RENDER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers reach into the strings of argv, so argv must not change from here until
    // execv, which also needs the closing null pointer.
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // Opened before chdir, so a relative capture path would still resolve from the parent's
        // folder.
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
        // Death by a signal is reported as the shell does it: signal 11 becomes 139. If fork or
        // waitpid fails, status keeps its default.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = readWhole(outFile);
    run.err = readWhole(errFile);
    return run;
}

// Drops all trailing newlines first, so "a\nb\n\n" gives "b". Text without a newline comes back
// whole, and text of newlines alone gives an empty string.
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
    // A libpng error in any call below jumps back here with a nonzero value. Fields filled before
    // the error stay in decoded, so its contents count only when read is true.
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
    // An image without a PLTE chunk leaves the palette empty.
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            decoded.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
        }
    }
    // No transformation is requested, so rows arrive as stored: an 8-bit palette image gives one
    // index per pixel, while lower bit depths stay packed.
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
    // Cleanup is done here and not in the helper, so it covers both the normal return and the jump
    // out of an error.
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

// Looks for two adjacent blocks: the 11-byte application name, then a sub-block of 1 followed by a
// 16-bit little-endian repeat count. A count of 0 means endless repetition, so the bytes 1, 0, 0
// match and 1, 3, 0 do not.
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
        // giflib attaches extensions to the image that follows them, so a loop block placed ahead
        // of the first picture is found on image 0.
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
            // A frame without a graphics control extension keeps the default delay, transparency
            // and disposal of Frame.
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
                frame.delay = control.DelayTime;
                frame.transparent = control.TransparentColor;
                frame.disposal = control.DisposalMode;
            }
            const auto size =
                static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
            // Copied because closing the file below frees giflib's raster.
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
    // Reads past the end give 0, so a truncated file runs out of the loops below instead of
    // indexing outside the string. The cast keeps bytes above 127 from turning negative.
    const auto at = [&](std::size_t i) -> std::uint32_t {
        return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0u;
    };
    std::vector<LzwImage> images;
    // The signature takes 6 bytes and the screen descriptor 7. Byte 10 holds the flags: with the
    // top bit set and low bits n, a table of 2 << n colours follows. For n = 7 that is 256 colours
    // or 768 bytes, so the blocks start at 781.
    std::size_t p = 13;
    if ((at(10) & 0x80) != 0) {
        p += 3 * (std::size_t{2} << (at(10) & 7));
    }
    // Steps over length-prefixed sub-blocks, collecting their bytes if asked, and leaves p just
    // after the zero byte that ends them.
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
            // Images are returned only on reaching the trailer; a file that ends without one gives
            // an empty list.
            return images;
        }
        if (introducer == 0x21) {
            // Skips the extension's label byte; what follows is ordinary sub-blocks.
            ++p;
            skipBlocks(nullptr);
        } else if (introducer == 0x2C) {
            LzwImage image;
            // p now points at the left position, so width and height are the little-endian pairs
            // at offsets 4 and 6, and the flags are at 8.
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

// Decodes one image and stops at the first broken rule, with problem describing it; an empty
// problem means that every check passed. Pixels decoded up to that point are kept.
StrictLzw decodeStrictly(const LzwImage& image) {
    StrictLzw decoded;
    // For a minimum code size of 8, clear is 256, the end code is 257, the first free code is 258
    // and codes start 9 bits wide.
    const std::uint32_t clear = 1u << image.minimumCodeSize;
    const std::size_t totalBits = image.data.size() * 8;
    std::size_t bit = 0;
    // Codes are packed from the lowest bit up: a first 9-bit code takes all of byte 0 and the
    // lowest bit of byte 1. With too few bits left it returns false and consumes nothing.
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
    // Each string as the one it extends and its last pixel; the roots extend none.
    struct String {
        std::int32_t prefix;
        std::uint8_t last;
        std::uint8_t first;
    };
    std::vector<String> strings;
    // Following prefixes yields the string from its last pixel to its first, so the newly added
    // part is reversed afterwards.
    const auto append = [&](std::uint32_t code) {
        const std::size_t end = decoded.pixels.size();
        for (auto at = static_cast<std::int32_t>(code); at >= 0;
             at = strings[static_cast<std::size_t>(at)].prefix) {
            decoded.pixels.push_back(strings[static_cast<std::size_t>(at)].last);
        }
        std::reverse(decoded.pixels.begin() + static_cast<std::ptrdiff_t>(end),
                     decoded.pixels.end());
    };
    std::uint32_t width = 0;
    std::int32_t previous = -1;  // the code before, or -1 right after a clear
    for (;;) {
        std::uint32_t code = 0;
        if (!read(strings.empty() ? static_cast<std::uint32_t>(image.minimumCodeSize) + 1 : width,
                  code)) {
            decoded.problem = "the data ends before the end code, after " +
                              std::to_string(decoded.pixels.size()) + " pixels";
            return decoded;
        }
        if (code == clear) {
            // The opening clear finds no dictionary and records nothing; later ones record the
            // size reached, reserved codes included.
            if (!strings.empty()) {
                decoded.dictionarySizesAtClears.push_back(strings.size());
            }
            strings.clear();
            // The clear and end codes get placeholder entries too, so that an index into strings
            // equals its code. Both codes are handled before any lookup.
            for (std::uint32_t root = 0; root < clear + 2; ++root) {
                strings.push_back(
                    {-1, static_cast<std::uint8_t>(root), static_cast<std::uint8_t>(root)});
            }
            width = static_cast<std::uint32_t>(image.minimumCodeSize) + 1;
            previous = -1;
            continue;
        }
        if (strings.empty()) {
            decoded.problem = "the data does not begin with a clear code";
            return decoded;
        }
        if (code == clear + 1) {
            break;
        }
        const bool known = code < strings.size() && code != clear;
        // One code may be used before it exists: the very next one, meaning the previous string
        // plus its own first pixel. With clear at 256, three pixels of 65 can arrive as 65, 258:
        // at 258 the dictionary holds 258 entries, entry {65, 65} is added and then expands to the
        // last two pixels.
        if (!known && !(code == strings.size() && previous >= 0)) {
            decoded.problem = "code " + std::to_string(code) + " is not in a dictionary of " +
                              std::to_string(strings.size());
            return decoded;
        }
        // The first code after a clear has nothing to extend and adds no entry. At 4096 entries
        // the dictionary is full and stays as it is until the next clear.
        if (previous >= 0 && strings.size() < 4096) {
            const std::uint8_t first =
                known ? strings[code].first : strings[static_cast<std::size_t>(previous)].first;
            strings.push_back({previous, first, strings[static_cast<std::size_t>(previous)].first});
        }
        // Must follow the insertion above, since code may name the entry just added.
        append(code);
        // The width grows as soon as the size reaches the limit: at 512 entries, codes go from 9
        // to 10 bits. It stops at 12, the longest code GIF permits.
        if (strings.size() == (std::size_t{1} << width) && width < 12) {
            ++width;
        }
        previous = static_cast<std::int32_t>(code);
    }
    // Fewer than 8 leftover bits are padding of the last byte; a whole unused byte counts as data
    // after the end code.
    if (decoded.pixels.size() != image.pixels) {
        decoded.problem = "the end code comes after " + std::to_string(decoded.pixels.size()) +
                          " of " + std::to_string(image.pixels) + " pixels";
    } else if (totalBits - bit >= 8) {
        decoded.problem = "data follows the end code";
    }
    return decoded;
}

}  // namespace

// Takes sub-blocks still carrying their length bytes, each of which must be followed by that many
// bytes. The zero terminator adds no data and moves the loop on by one.
StrictLzw decodeLzwStrictly(int minimumCodeSize, std::size_t pixels,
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

std::vector<StrictLzw> decodeLzwStrictly(const std::string& file) {
    std::vector<StrictLzw> decoded;
    for (const LzwImage& image : lzwImagesOf(readWhole(file))) {
        decoded.push_back(decodeStrictly(image));
    }
    return decoded;
}

// Gives an empty string when each image decodes without a problem. A file that is absent or
// wrongly structured yields no images and is reported as such.
std::string strictLzwProblem(const std::string& file) {
    const std::vector<StrictLzw> images = decodeLzwStrictly(file);
    if (images.empty()) {
        return "no images";
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!images[i].problem.empty()) {
            return "image " + std::to_string(i) + ": " + images[i].problem;
        }
    }
    return "";
}

// Plays the frames as a viewer would, but in palette indices, with a canvas that starts at 0. A
// frame that is empty or reaches outside the canvas makes the whole result empty.
std::vector<Indices> compositedFrames(const DecodedGif& gif) {
    const auto width = static_cast<std::size_t>(gif.width);
    Indices canvas(width * static_cast<std::size_t>(gif.height), 0);
    std::vector<Indices> shown;
    for (const DecodedGif::Frame& frame : gif.frames) {
        if (frame.left < 0 || frame.top < 0 || frame.width <= 0 || frame.height <= 0 ||
            frame.left + frame.width > gif.width || frame.top + frame.height > gif.height) {
            return {};
        }
        // The state to return to if this frame asks for the previous contents to be restored.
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
        // Stored before disposal, which changes only what the next frame is drawn on.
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
    // This merely points into bytes, which therefore has to outlive the decoder.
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
                // Frames decoded before the failure remain in the result, but it no longer counts
                // as read.
                decoded.read = false;
                break;
            }
            std::vector<std::uint32_t> frame(size);
            // The decoder owns this buffer and reuses it for the next frame, so the full canvas is
            // copied out, four bytes per pixel.
            std::memcpy(frame.data(), rgba, size * sizeof(std::uint32_t));
            decoded.frames.push_back(std::move(frame));
            // libwebp gives the time at which each frame ends, counted from the start: 40, 80, 120
            // become three durations of 40.
            decoded.durations.push_back(timestamp - lastTimestamp);
            lastTimestamp = timestamp;
        }
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
}

namespace {

std::uint8_t clampedByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// The inverse of BT.709 limited range, as a player shows it.
std::uint32_t rgbOf(int luma, int blue, int red) {
    // Luma spans 16 to 235 and chroma is centred on 128. Luma 235 with both chromas at 128 gives y
    // = 255 and so white; luma 16 gives black. Green is what remains of luma once the weighted red
    // and blue are taken off.
    constexpr double RedWeight = 0.2126;
    constexpr double BlueWeight = 0.0722;
    const double y = (luma - 16) * 255.0 / 219.0;
    const double pb = (blue - 128) * 255.0 / 224.0 * 2 * (1 - BlueWeight);
    const double pr = (red - 128) * 255.0 / 224.0 * 2 * (1 - RedWeight);
    const double r = y + pr;
    const double b = y + pb;
    const double g = (y - RedWeight * r - BlueWeight * b) / (1 - RedWeight - BlueWeight);
    return 0xFF000000u | std::uint32_t{clampedByte(r)} << 16 | std::uint32_t{clampedByte(g)} << 8 |
           clampedByte(b);
}

void keepFrame(const AVFrame& frame, DecodedVideo& video) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        // Rows are located by linesize, which may exceed the width because of padding. Each chroma
        // sample serves a block of 2 by 2 pixels, hence the halved coordinates.
        const std::uint8_t* const luma = frame.data[0] + y * frame.linesize[0];
        const std::uint8_t* const blue = frame.data[1] + y / 2 * frame.linesize[1];
        const std::uint8_t* const red = frame.data[2] + y / 2 * frame.linesize[2];
        for (int x = 0; x < frame.width; ++x) {
            pixels.push_back(rgbOf(luma[x], blue[x / 2], red[x / 2]));
        }
    }
    video.frames.push_back(std::move(pixels));
}

}  // namespace

DecodedVideo readVideo(const std::string& file) {
    DecodedVideo video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        return video;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The order matters: a decoder exists only if a stream was found, so index is valid by the
    // time it is used.
    bool ok = decoder != nullptr && packet != nullptr && frame != nullptr &&
              avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
              avcodec_open2(decoder, codec, nullptr) >= 0;
    // Takes every frame that is ready. EAGAIN means more packets are needed and EOF that the
    // decoder is drained; other errors or another pixel format fail the whole read, as keepFrame
    // expects three planes of 4:2:0.
    const auto receive = [&] {
        for (;;) {
            const int got = avcodec_receive_frame(decoder, frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return;
            }
            if (got < 0 || frame->format != AV_PIX_FMT_YUV420P) {
                ok = false;
                return;
            }
            keepFrame(*frame, video);
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            ok = avcodec_send_packet(decoder, packet) >= 0;
            receive();
        }
        av_packet_unref(packet);
    }
    if (ok) {
        // A null packet starts draining. Without it, frames the decoder holds back for reordering
        // would be missing from the end.
        ok = avcodec_send_packet(decoder, nullptr) >= 0;
        receive();
    }
    video.read = ok;
    if (ok) {
        video.width = decoder->width;
        video.height = decoder->height;
    }
    // Reached with or without success once the file is open; these functions accept pointers that
    // are still null.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return video;
}

// Peak signal-to-noise ratio in decibels over red, green and blue, with alpha ignored. Equal
// images give infinity, while empty or differently sized ones give 0 and so fail any positive
// threshold. If every channel is off by 1, the mean square is 1 and the result about 48.1.
double psnr(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& exact) {
    if (shown.size() != exact.size() || shown.empty()) {
        return 0;
    }
    double squares = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const double difference = static_cast<double>((shown[i] >> shift) & 0xFF) -
                                      static_cast<double>((exact[i] >> shift) & 0xFF);
            squares += difference * difference;
        }
    }
    if (squares == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double meanSquare = squares / (3.0 * static_cast<double>(shown.size()));
    return 10 * std::log10(255.0 * 255.0 / meanSquare);
}

Indices scaled(const Indices& frame, int scale) {
    Indices scaled;
    for (int y = 0; y < SurfaceHeight * scale; ++y) {
        for (int x = 0; x < SurfaceWidth * scale; ++x) {
            // The division comes before the multiplication, which picks the source row: at scale
            // 2, rows 0 and 1 both read row 0.
            scaled.push_back(frame[static_cast<std::size_t>(y / scale * SurfaceWidth + x / scale)]);
        }
    }
    return scaled;
}

// Alpha is set to 0xFF, as in rgbOf(), so that the results compare directly with decoded opaque
// frames.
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

// Rows from the top, each from left to right, as image files are decoded. Going through GetDot
// keeps this independent of how Dots is laid out.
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
    // Set before InitFire, whose starting frame has to be captured: the import below replaces
    // frames.back(), which needs a frame to be there.
    engine.setShowFrame([&] { frames.push_back(displayOrder(engine.dots())); });
    engine.fixSeed(seed);
    engine.InitFire();
    if (imported) {
        engine.editDots() = *imported;
        // Editing the dots replaces the starting frame instead of adding one, so n commands still
        // give frame 0 plus one frame per step.
        frames.back() = displayOrder(engine.dots());
    }
    for (const char command : commands) {
        engine.BurnStep(command);
    }
    return frames;
}

}  // namespace pyrelux::test
