#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "FireEngine.h"
#include "Picture.h"
#include "PictureFailures.h"
#include "PictureKind.h"

// The web edition's entry into the engine and the picture readers: a small C interface that the
// page's script calls. The module holds one fire; the page resets it, burns a step per tick and
// draws the frame that frameRgba converts through the display header's colour table. A picture
// is imported in two halves: a module of its own in the page's import worker reads the file as
// the readers ask for it, slice by slice, and keeps its red samples; the page's module writes
// those samples into its surface. A failure comes back as the message the page's error box shows,
// with its "." already appended; success as a null pointer.

// Reads size bytes of the picture file from offset on into out, through the page's script, which
// holds the file: 0 when all came, 1 when the file ended first, 2 when it could not be read.
// clang-format off
EM_JS(int, pyreluxReadFileSlice, (double offset, std::size_t size, std::uint8_t* out), {
    return Module["readFileSlice"](offset, size, out);
});
// clang-format on

namespace pyrelux {
namespace {

// The picture file of the import worker, read through pyreluxReadFileSlice. Its size comes from
// the browser as a double, exact for every size a file can have.
class PageFileSource final : public ByteSource {
public:
    PageFileSource(const std::string& name, double size)
        : fileName(name), fileSize(static_cast<std::uint64_t>(size)) {}

    std::uint64_t size() const override { return fileSize; }

    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset > fileSize || out.size() > fileSize - offset) {
            throw EReadError::streamRead();
        }
        if (out.empty()) {
            return;
        }
        switch (pyreluxReadFileSlice(static_cast<double>(offset), out.size(), out.data())) {
            case 0:
                return;
            case 1:
                throw EReadError::streamRead();  // the file shrank since it was chosen
            default:
                throw EFOpenError::cannotOpen(fileName);
        }
    }

private:
    std::string fileName;
    std::uint64_t fileSize;
};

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

    // The engine leaves out every cell outside the fire field.
    void paintLine(int fromX, int fromY, int toX, int toY, std::uint8_t heat) {
        engine.paintLine(fromX, fromY, toX, toY, heat);
    }

    const Dots& surface() const { return engine.dots(); }
    const BmpInfo& header() const { return engine.bmpInfo(); }
    const HeatLineCells& HeatLine() const { return engine.HeatLine(); }

    // In the import worker: reads the picture of the name in the name buffer, size bytes long,
    // and keeps its red samples for importedRows.
    const char* readPictureFile(double size) {
        return guarded([&] {
            const PictureKind kind = pictureKindFor(pictureName);
            PageFileSource source(pictureName, size);
            const Picture picture = readPicture(kind, source);
            copyRedSamples(picture, rows);  // refuses icons and metafiles
        });
    }

    // In the page: the samples that the worker read, written into the surface.
    void putImportedRows() { putTopDownRows(engine.editDots(), rows); }

    std::uint8_t* importedRows() { return rows.data(); }

    const char* openFailure(const std::string& name) {
        return guarded([&] { throw EFOpenError::cannotOpen(name); });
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
    std::array<std::uint8_t, ImportSize> rows{};  // top row first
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

// In the import worker: reads the file of the name in the name buffer, of size bytes, through
// the module's readFileSlice; null when its samples are ready in the imported rows.
EMSCRIPTEN_KEEPALIVE const char* pyreluxReadPicture(double size) {
    return fire().readPictureFile(size);
}

// The 64000 red samples of an import, top row first: where the worker leaves them and where the
// page puts them before pyreluxPutImportedRows.
EMSCRIPTEN_KEEPALIVE std::uint8_t* pyreluxImportedRows() {
    return fire().importedRows();
}

EMSCRIPTEN_KEEPALIVE void pyreluxPutImportedRows() {
    fire().putImportedRows();
}

// The message for a file of the name in the name buffer that the browser could not read.
EMSCRIPTEN_KEEPALIVE const char* pyreluxOpenFailure() {
    return fire().openFailure(fire().name());
}

}  // extern "C"
