#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "FireEngine.h"
#include "Picture.h"
#include "PictureFailures.h"
#include "PictureImport.h"
#include "PictureKind.h"

// The web edition's entry into the engine and the picture readers: a small C interface that the
// page's script calls. The module holds one fire; the page resets it, burns a step per tick and
// draws the frame that frameRgba converts through the display header's colour table. A picture
// import reads the file's bytes, which the page has put into the module's picture buffer, through
// the readers' memory byte source. A failure comes back as the message the page's error box shows,
// with its "." already appended; success as a null pointer.

namespace pyrelux {
namespace {

class WebFire {
public:
    void reset(std::uint64_t seed) {
        engine.fixSeed(seed);
        engine.InitFire();
    }

    // The page presents after every step itself; the engine needs no presentation of its own.
    void step(char command) { engine.BurnStep(command); }

    const std::uint8_t* frameRgba() {
        const Dots& dots = engine.dots();
        std::array<std::uint32_t, PaletteSize> colours{};
        const ColourTable table = colourTable(engine.bmpInfo());
        for (std::size_t i = 0; i < PaletteSize; ++i) {
            // Red, green, blue, alpha in memory: wasm is little-endian.
            colours[i] = std::uint32_t{table[i].red} | std::uint32_t{table[i].green} << 8 |
                         std::uint32_t{table[i].blue} << 16 | 0xff000000u;
        }
        // Bottom-up rows into the canvas's top-down ones.
        std::uint32_t* out = rgba.data();
        for (int y = 0; y < SurfaceHeight; ++y) {
            const std::uint8_t* row = dots.data() + dotIndex(0, y);
            for (int x = 0; x < SurfaceWidth; ++x) {
                *out++ = colours[row[x]];
            }
        }
        return reinterpret_cast<const std::uint8_t*>(rgba.data());
    }

    // Paints a stroke of the pointer from one cell to the next, a 3 x 3 block at every cell of the
    // line between them: one cell a step along the longer axis, so that a fast stroke leaves no
    // gap. The engine leaves out every cell outside the fire field.
    void paintLine(int fromX, int fromY, int toX, int toY, std::uint8_t heat) {
        const int dx = std::abs(toX - fromX);
        const int dy = -std::abs(toY - fromY);
        const int stepX = fromX < toX ? 1 : -1;
        const int stepY = fromY < toY ? 1 : -1;
        int error = dx + dy;
        int x = fromX;
        int y = fromY;
        for (;;) {
            engine.paintBlock(x, y, heat);
            if (x == toX && y == toY) {
                return;
            }
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += stepX;
            }
            if (twice <= dx) {
                error += dx;
                y += stepY;
            }
        }
    }

    const Dots& surface() const { return engine.dots(); }
    const BmpInfo& header() const { return engine.bmpInfo(); }
    const HeatLineCells& HeatLine() const { return engine.HeatLine(); }

    // A buffer of size bytes for the next import, or nothing when memory runs out.
    std::uint8_t* pictureBuffer(std::size_t size) {
        std::vector<std::uint8_t>().swap(pictureBytes);
        try {
            pictureBytes.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // A pointer into an empty vector may be null; give an empty file a place of its own.
        return size == 0 ? &emptyPicture : pictureBytes.data();
    }

    // Failure messages are kept until the next call that reports one.
    const char* kindFailure(const std::string& name) {
        return guarded([&] { pictureKindFor(name); });
    }

    const char* importPicture(const std::string& name) {
        const char* failure = guarded([&] {
            const PictureKind kind = pictureKindFor(name);
            MemoryByteSource source(pictureBytes);
            pyrelux::importPicture(readPicture(kind, source), engine.editDots());
        });
        std::vector<std::uint8_t>().swap(pictureBytes);
        return failure;
    }

    const char* openFailure(const std::string& name) {
        return guarded([&] { throw EFOpenError::cannotOpen(name); });
    }

    const char* memoryFailure() {
        return guarded([] { throw EOutOfResources::outOfMemory(); });
    }

    std::string& name() { return pictureName; }

private:
    template <class Action>
    const char* guarded(Action action) {
        try {
            action();
            return nullptr;
        } catch (...) {
            message = failureTextForDisplay(std::current_exception());
            return message.c_str();
        }
    }

    FireEngine<> engine;
    std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(SurfaceSize);
    std::vector<std::uint8_t> pictureBytes;
    std::uint8_t emptyPicture = 0;
    std::string pictureName;
    std::string message;
};

WebFire& fire() {
    static WebFire theFire;
    return theFire;
}

}  // namespace
}  // namespace pyrelux

using pyrelux::fire;

extern "C" {

// The seed in two halves: JavaScript numbers hold no 64-bit integer.
EMSCRIPTEN_KEEPALIVE void pyreluxReset(std::uint32_t seedLow, std::uint32_t seedHigh) {
    fire().reset(std::uint64_t{seedHigh} << 32 | seedLow);
}

EMSCRIPTEN_KEEPALIVE void pyreluxStep(int command) {
    fire().step(static_cast<char>(command));
}

// A stroke of the pointer over the picture, in surface cells; the page keeps them within 65536 of
// the surface, so that no line is long.
EMSCRIPTEN_KEEPALIVE void pyreluxPaintLine(int fromX, int fromY, int toX, int toY, int heat) {
    fire().paintLine(fromX, fromY, toX, toY, static_cast<std::uint8_t>(heat));
}

// 320 x 200 RGBA pixels, top row first, valid until the next call into the module.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pyreluxFrameRgba() {
    return fire().frameRgba();
}

// The 64000 palette indices in the surface's own bottom-up order.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pyreluxDots() {
    return fire().surface().data();
}

// The 1064-byte display header with its colour table.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pyreluxBmpInfo() {
    return fire().header().data();
}

// The 291 heat-line cells 20..310, copied out.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* pyreluxHeatLine() {
    static std::array<std::uint8_t, pyrelux::HeatLineSize> cells;
    for (int i = pyrelux::HeatLineFirst; i <= pyrelux::HeatLineLast; ++i) {
        cells[static_cast<std::size_t>(i - pyrelux::HeatLineFirst)] = fire().HeatLine()[i];
    }
    return cells.data();
}

// Room for a file name of size bytes in UTF-8, without its terminating zero.
EMSCRIPTEN_KEEPALIVE char* pyreluxNameBuffer(std::size_t size) {
    std::string& name = fire().name();
    name.assign(size, '\0');
    return name.data();
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* pyreluxPictureBuffer(std::size_t size) {
    return fire().pictureBuffer(size);
}

// For the name in the name buffer: the failure of a name whose extension no reader takes.
EMSCRIPTEN_KEEPALIVE const char* pyreluxKindFailure() {
    return fire().kindFailure(fire().name());
}

// Imports the file of the name in the name buffer, whose bytes are in the picture buffer.
EMSCRIPTEN_KEEPALIVE const char* pyreluxImport() {
    return fire().importPicture(fire().name());
}

// The message for a file of the name in the name buffer that the browser could not read.
EMSCRIPTEN_KEEPALIVE const char* pyreluxOpenFailure() {
    return fire().openFailure(fire().name());
}

// The message for a file too large to be given memory.
EMSCRIPTEN_KEEPALIVE const char* pyreluxMemoryFailure() {
    return fire().memoryFailure();
}

}  // extern "C"
