#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "FirePlacement.h"
#include "Palette.h"
#include "RandomSource.h"
#include "Surface.h"

// The fire: the heat line that feeds the bottom row, the reset and the burn step. The engine owns
// the surface and the display header and shows a frame only through the presentation its owner
// gives it, once at the end of the reset and once at the end of every step. The random source is
// a template parameter so that tests can script every draw.

namespace pyrelux {

inline constexpr int HeatLineFirst = 20;
inline constexpr int HeatLineLast = 310;
inline constexpr int HeatLineSize = HeatLineLast - HeatLineFirst + 1;  // 291

// A program-wide value, 3 from program start, that the reset leaves alone: the exclusive bound of a
// warm heat-line cell's random rise, so a warm cell gains 0..2.
inline std::uint8_t FlickerRange = 3;

// The 291 heat-line cells, indexed 20..310 like the columns they feed.
class HeatLineCells {
public:
    std::uint8_t& operator[](int i) { return cells[static_cast<std::size_t>(i - HeatLineFirst)]; }
    std::uint8_t operator[](int i) const {
        return cells[static_cast<std::size_t>(i - HeatLineFirst)];
    }
    void fill(std::uint8_t value) { cells.fill(value); }

private:
    std::array<std::uint8_t, HeatLineSize> cells{};
};

// Calls visit(x, y) for every cell of the line from one cell to the other, both included, in order
// from the first: Bresenham's walk, one cell per step along the longer axis, each cell the one
// nearest the true line. The coordinates must lie within 2^29 of each other, so that the error
// terms fit.
template <class Visit>
void walkLine(int fromX, int fromY, int toX, int toY, Visit visit) {
    const int dx = std::abs(toX - fromX);
    const int dy = -std::abs(toY - fromY);
    const int stepX = fromX < toX ? 1 : -1;
    const int stepY = fromY < toY ? 1 : -1;
    int error = dx + dy;
    int x = fromX;
    int y = fromY;
    for (;;) {
        visit(x, y);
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

// The command characters of a step.
inline constexpr char CommandFuel = ' ';
inline constexpr char CommandWater = 'W';
inline constexpr char CommandClear = 'C';
inline constexpr char CommandNone = '.';

template <class Random = Pcg32Source>
class FireEngine {
public:
    using ShowFrameFunction = std::function<void()>;

    explicit FireEngine(ShowFrameFunction showFrame = {}) : ShowFrame(std::move(showFrame)) {}

    void setShowFrame(ShowFrameFunction showFrame) { ShowFrame = std::move(showFrame); }

    // Every later reset seeds the random source with this seed instead of the clock.
    void fixSeed(std::uint64_t seed) { fixedSeed = seed; }

    void InitFire();
    void BurnStep(char command);
    int RandomSpread(int n) {
        return static_cast<int>(random.below(static_cast<std::uint32_t>(2 * n + 1))) - n;
    }

    const Dots& dots() const { return surface; }
    // For writing the surface from outside (a picture import): every row of it is active again.
    Dots& editDots() {
        activeTop.fill(FireTop);
        return surface;
    }
    // Paints by hand (a stroke of the mouse): every cell of the fire field within one cell of
    // (x, y) is set to value through PutDot. The fire field is where the fire moves, below the
    // palette strip: columns 20..310, rows 21..199; nothing outside it is written. Only the
    // painted columns become active again, so the next step stays as fast as before.
    void paintBlock(int x, int y, std::uint8_t value);
    // Paints a stroke from one cell to the next: a block as paintBlock paints it at every cell of
    // the line between them, both ends included (walkLine), so that a fast stroke leaves no gap.
    void paintLine(int fromX, int fromY, int toX, int toY, std::uint8_t value) {
        walkLine(fromX, fromY, toX, toY, [&](int x, int y) { paintBlock(x, y, value); });
    }
    const BmpInfo& bmpInfo() const { return displayHeader; }
    void releaseBmpInfo() { BmpInfo().swap(displayHeader); }
    const HeatLineCells& HeatLine() const { return heatLine; }
    HeatLineCells& HeatLine() { return heatLine; }
    int HeatBias() const { return heatBias; }
    Random& randomSource() { return random; }

private:
    static constexpr int FireTop = 20;            // row that receives values but is never read
    static constexpr int FireBottom = 199;        // row the heat line feeds
    static constexpr int RiseThreshold = 10;      // a surface value of 10 or more rises
    static constexpr int HotThreshold = 50;       // a heat-line cell of 50 or more swings
    static constexpr int WarmThreshold = 11;      // a heat-line cell of 11..49 flickers upwards
    static constexpr std::uint8_t Hottest = 255;  // a burst's heat, and the heat update's clamp
    static constexpr int Spread = 20;
    static constexpr int PaletteStripWidth = static_cast<int>(PaletteSize);  // one column a colour
    // The front ends show the cells that the fire moves in and that strokes paint as FireField.
    static_assert(FireField ==
                  CellRect{HeatLineFirst, FireTop + 1, HeatLineSize, FireBottom - FireTop});

    // The bounds of the draws. A rising value cools by 0..9 (never to 0, as it is 10 or more) and
    // lands one column to the right, straight above or one column to the left.
    static constexpr std::uint32_t CoolingDraw = RiseThreshold;
    static constexpr std::uint32_t DriftDraw = 3;
    // A chance burst comes in one step of 50; it fuels five cells from a start that keeps the last
    // two cells (309 and 310) out of its reach.
    static constexpr std::uint32_t BurstChanceDraw = 50;
    static constexpr int BurstWidth = 5;
    static constexpr std::uint32_t BurstStartDraw = HeatLineSize - BurstWidth - 1;  // 285
    // Water puts out up to ten cells, each drawn from the whole line.
    static constexpr int WaterDrops = 10;
    static constexpr std::uint32_t WaterDraw = HeatLineSize;

    void clearSurface();
    void paintPaletteStrip();
    void feed();
    void move();
    void clearColumn(int x);
    int moveColumn(int x, int start);
    void fuel(char command);
    void clear(char command);
    void water(char command);
    void updateHeat();
    void smooth();

    ShowFrameFunction ShowFrame;
    std::optional<std::uint64_t> fixedSeed;
    Random random;
    BmpInfo displayHeader;
    HeatLineCells heatLine;
    int heatBias = 0;
    int CellValue = 0;
    Dots surface{};
    // Per column, the highest row that may hold a value other than 0 (the move's own bookkeeping).
    std::array<std::int16_t, HeatLineLast + 1> activeTop{};
};

inline char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

template <class Random>
void FireEngine<Random>::InitFire() {
    random.reseed(fixedSeed ? *fixedSeed : clockSeed());
    heatBias = 1;
    MakePalette(displayHeader);
    clearSurface();
    paintPaletteStrip();
    activeTop.fill(FireTop);
    if (ShowFrame) {
        ShowFrame();
    }
    heatLine.fill(0);
}

template <class Random>
void FireEngine<Random>::clearSurface() {
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            PutDot(surface, x, y, 0);
        }
    }
}

template <class Random>
void FireEngine<Random>::paintPaletteStrip() {
    for (int x = 0; x < PaletteStripWidth; ++x) {
        for (int y = 0; y <= FireTop; ++y) {
            PutDot(surface, x, y, static_cast<std::uint8_t>(x));
        }
    }
}

template <class Random>
void FireEngine<Random>::paintBlock(int x, int y, std::uint8_t value) {
    constexpr int FieldTop = FireTop + 1;  // the palette strip ends in the fire's top row
    // Tested before any arithmetic, so that no coordinate can overflow.
    if (x < HeatLineFirst - 1 || x > HeatLineLast + 1 || y < FieldTop - 1 || y > FireBottom + 1) {
        return;
    }
    const int left = std::max(x - 1, HeatLineFirst);
    const int right = std::min(x + 1, HeatLineLast);
    const int top = std::max(y - 1, FieldTop);
    const int bottom = std::min(y + 1, FireBottom);
    for (int column = left; column <= right; ++column) {
        for (int row = top; row <= bottom; ++row) {
            PutDot(surface, column, row, value);
        }
        // A 0 only takes heat away: the column's top still bounds what it holds.
        if (value != 0) {
            std::int16_t& columnTop = activeTop[static_cast<std::size_t>(column)];
            columnTop = std::min(columnTop, static_cast<std::int16_t>(top));
        }
    }
}

template <class Random>
void FireEngine<Random>::BurnStep(char command) {
    feed();
    move();
    fuel(command);
    clear(command);
    water(command);
    updateHeat();
    smooth();
    if (ShowFrame) {
        ShowFrame();
    }
}

template <class Random>
void FireEngine<Random>::feed() {
    for (int x = HeatLineFirst; x <= HeatLineLast; ++x) {
        PutDot(surface, x, FireBottom, heatLine[x]);
    }
}

template <class Random>
void FireEngine<Random>::move() {
    clearColumn(HeatLineFirst);
    // Rows above a column's active top hold 0 and would only write 0 over 0, so each column's
    // move starts at the higher of its own top and the highest drift that came in from the left.
    int driftTop = SurfaceHeight;
    std::array<std::int16_t, HeatLineLast + 1> firstRising;
    for (int x = HeatLineFirst + 1; x < HeatLineLast; ++x) {
        const int start =
            std::max(FireTop + 1, std::min<int>(activeTop[static_cast<std::size_t>(x)], driftTop));
        const int first = moveColumn(x, start);
        firstRising[static_cast<std::size_t>(x)] = static_cast<std::int16_t>(first);
        driftTop = first - 1;
    }
    firstRising[HeatLineLast] = SurfaceHeight;
    clearColumn(HeatLineLast);
    // Afterwards a column holds values only from one row above its own first rising cell or
    // that of its right neighbour (which drifts left into it), and in the fed bottom row.
    for (int x = HeatLineFirst + 1; x < HeatLineLast; ++x) {
        const int first = std::min(firstRising[static_cast<std::size_t>(x)],
                                   firstRising[static_cast<std::size_t>(x + 1)]);
        activeTop[static_cast<std::size_t>(x)] =
            static_cast<std::int16_t>(std::max(FireTop, first - 1));
    }
}

template <class Random>
void FireEngine<Random>::clearColumn(int x) {
    // Columns 20 and 310 never rise: every cell writes 0 above itself.
    for (int y = FireTop; y < FireBottom; ++y) {
        PutDot(surface, x, y, 0);
    }
}

// Moves one column from row start down and returns the row of its first rising cell (200 when
// none rises). Rows are handled from the top down, so every cell is read before the cell below it
// writes upwards; a value drifting right lands in the next column and is moved again there.
template <class Random>
int FireEngine<Random>::moveColumn(int x, int start) {
    std::uint8_t* const bottom = surface.data() + dotIndex(x, FireBottom);
    constexpr std::ptrdiff_t up = SurfaceWidth;  // rows are stored bottom-up
    // A local copy of the generator stays in registers, where the member could not: the
    // surface's byte stores could alias it.
    Random local = std::move(random);
    const auto rise = [&](std::uint8_t* cell, unsigned value) {
        const unsigned a = local.below(CoolingDraw);
        const unsigned b = local.below(DriftDraw);
        cell[up + 1 - static_cast<std::ptrdiff_t>(b)] = static_cast<std::uint8_t>(value - a);
    };
    // The bottom row is never written by the move, so while the rows above it are moved it holds
    // a still 0 that ends every run of rising cells there: the runs need no test of the row.
    const unsigned bottomValue = *bottom;
    *bottom = 0;
    std::uint8_t* cell = bottom + (FireBottom - start) * up;
    const auto moveStillRun = [&] {
        while (cell != bottom && *cell < RiseThreshold) {
            cell[up] = 0;
            cell -= up;
        }
    };
    moveStillRun();
    int first = FireBottom - static_cast<int>((cell - bottom) / up);
    while (cell != bottom) {
        unsigned value = *cell;
        do {
            // The next row is read before this cell's write, whose address waits for the draws.
            const unsigned below = cell[-up];
            rise(cell, value);
            cell -= up;
            value = below;
        } while (value >= RiseThreshold);
        moveStillRun();
    }
    *bottom = static_cast<std::uint8_t>(bottomValue);
    if (bottomValue >= RiseThreshold) {
        rise(bottom, bottomValue);
    } else {
        bottom[up] = 0;
        first = first == FireBottom ? SurfaceHeight : first;
    }
    random = std::move(local);
    CellValue = static_cast<int>(bottomValue);  // scratch: the last value read
    return first;
}

template <class Random>
void FireEngine<Random>::fuel(char command) {
    // The chance draw is made in every step, before the command is looked at.
    const bool chance = random.below(BurstChanceDraw) == 0;
    if (chance || command == CommandFuel) {
        const int start = HeatLineFirst + static_cast<int>(random.below(BurstStartDraw));
        for (int i = start; i < start + BurstWidth; ++i) {
            heatLine[i] = Hottest;
        }
    }
}

template <class Random>
void FireEngine<Random>::clear(char command) {
    if (upperAscii(command) == CommandClear) {
        heatLine.fill(0);
    }
}

template <class Random>
void FireEngine<Random>::water(char command) {
    if (upperAscii(command) == CommandWater) {
        for (int drop = 0; drop < WaterDrops; ++drop) {
            heatLine[HeatLineFirst + static_cast<int>(random.below(WaterDraw))] = 0;
        }
    }
}

template <class Random>
void FireEngine<Random>::updateHeat() {
    for (int i = HeatLineFirst; i <= HeatLineLast; ++i) {
        int c = heatLine[i];
        if (c >= HotThreshold) {
            c += RandomSpread(Spread) + heatBias;
        } else if (c >= WarmThreshold) {
            c += static_cast<int>(random.below(FlickerRange));
        }
        heatLine[i] = static_cast<std::uint8_t>(std::min<int>(c, Hottest));
    }
}

template <class Random>
void FireEngine<Random>::smooth() {
    // In place: the left neighbour is already smoothed, the right one not yet.
    for (int j = HeatLineFirst + 1; j < HeatLineLast; ++j) {
        heatLine[j] =
            static_cast<std::uint8_t>((heatLine[j - 1] + heatLine[j] + heatLine[j + 1]) / 3);
    }
}

}  // namespace pyrelux
