#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "FireEngine.h"

namespace pyrelux {
namespace {

// Records every bound asked for and answers with scripted values (0 once the script runs out).
struct ScriptedSource {
    std::vector<std::uint32_t> bounds;
    std::deque<std::uint32_t> script;

    void reseed(std::uint64_t) {}
    std::uint32_t below(std::uint32_t n) {
        bounds.push_back(n);
        if (script.empty()) {
            return 0;
        }
        const std::uint32_t value = script.front();
        script.pop_front();
        return value;
    }
};

using ScriptedEngine = FireEngine<ScriptedSource>;

bool isResetFrame(const Dots& dots) {
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            const int expected = (x < 256 && y <= 20) ? x : 0;
            if (GetDot(dots, x, y) != expected) {
                return false;
            }
        }
    }
    return true;
}

TEST(InitFire, ResetStateAndOnePresentation) {
    int presented = 0;
    ScriptedEngine engine([&] { ++presented; });
    engine.HeatLine().fill(99);
    engine.editDots().fill(7);
    engine.InitFire();
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(isResetFrame(engine.dots()));
    EXPECT_EQ(engine.HeatBias(), 1);
    for (int i = HeatLineFirst; i <= HeatLineLast; ++i) {
        EXPECT_EQ(engine.HeatLine()[i], 0) << i;
    }
    EXPECT_EQ(engine.bmpInfo().size(), BmpInfoSize);
    EXPECT_TRUE(engine.randomSource().bounds.empty());
}

TEST(BurnStep, FirstStepAfterResetClearsRow20OfTheFireOnly) {
    int presented = 0;
    ScriptedEngine engine([&] { ++presented; });
    engine.InitFire();
    engine.randomSource().script = {1};  // no chance burst
    engine.BurnStep(CommandNone);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(engine.randomSource().bounds, (std::vector<std::uint32_t>{50}));
    const Dots& dots = engine.dots();
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y <= 20; ++y) {
            const int strip = x < 256 ? x : 0;
            const int expected = (y == 20 && x >= 20 && x <= 310) ? 0 : strip;
            EXPECT_EQ(GetDot(dots, x, y), expected) << x << "," << y;
        }
    }
}

TEST(BurnStep, MoveDrawsInLoopOrderAndReadsItsOwnWrites) {
    ScriptedEngine engine;
    engine.InitFire();
    Dots& dots = engine.editDots();
    PutDot(dots, 21, 100, 100);
    PutDot(dots, 21, 150, 10);  // exactly 10 rises
    PutDot(dots, 22, 120, 9);   // 9 never rises: writes 0 above itself
    PutDot(dots, 22, 119, 33);
    PutDot(dots, 20, 60, 200);  // columns 20 and 310 never rise
    PutDot(dots, 310, 60, 200);
    PutDot(dots, 309, 70, 50);
    // (21,100): cool 3, drift right to (22,99), which is moved again in column 22: cool 5, left.
    // (21,150): cool 9, straight up. (22,119) rises (cool 4, left) before (22,120) clears it.
    // (309,70): cool 0, right into column 310, which is then cleared. Every cold cell writes 0
    // above itself, so the sources themselves end as 0.
    engine.randomSource().script = {3, 0, 9, 1, 5, 2, 4, 2, 0, 0, 1};
    engine.BurnStep(CommandNone);
    EXPECT_EQ(engine.randomSource().bounds,
              (std::vector<std::uint32_t>{10, 3, 10, 3, 10, 3, 10, 3, 10, 3, 50}));
    EXPECT_EQ(GetDot(dots, 21, 98), 92);
    EXPECT_EQ(GetDot(dots, 21, 118), 29);
    EXPECT_EQ(GetDot(dots, 21, 149), 1);
    EXPECT_EQ(GetDot(dots, 22, 99), 0);
    EXPECT_EQ(GetDot(dots, 21, 100), 0);
    EXPECT_EQ(GetDot(dots, 22, 119), 0);
    EXPECT_EQ(GetDot(dots, 20, 59), 0);
    EXPECT_EQ(GetDot(dots, 310, 69), 0);
    EXPECT_EQ(GetDot(dots, 310, 60), 0);
}

TEST(BurnStep, FuelAndHeatUpdateDrawOrder) {
    ScriptedEngine engine;
    engine.InitFire();
    engine.HeatLine()[40] = 20;   // warm
    engine.HeatLine()[300] = 10;  // cold: no draw
    // Both cells are fed into the bottom row and rise there first (10 rises on the surface).
    // Chance draw 7 (no chance burst), the space command bursts at 20 + 0. Hot cells 20..24 then
    // draw below 41 in ascending order, the warm cell below 3.
    engine.randomSource().script = {0, 1, 0, 1, 7, 0, 40, 0, 20, 19, 1, 2};
    engine.BurnStep(CommandFuel);
    EXPECT_EQ(engine.randomSource().bounds,
              (std::vector<std::uint32_t>{10, 3, 10, 3, 50, 285, 41, 41, 41, 41, 41, 3}));
    // Before smoothing: 255 (clamped 276), 236, 255 (256), 255, 237, then 20 + 2 at cell 40.
    const HeatLineCells& line = engine.HeatLine();
    EXPECT_EQ(line[20], 255);
    EXPECT_EQ(line[21], (255 + 236 + 255) / 3);
    EXPECT_EQ(line[40], (22 / 3 + 22 + 0) / 3);  // the left neighbour is already smoothed
    EXPECT_EQ(line[300], (10 / 3 + 10 + 0) / 3);
}

TEST(BurnStep, ChanceBurstUnderEveryCommandAndWaterDraws) {
    for (char command : {'.', 'w', 'W', 'c', 'C'}) {
        ScriptedEngine engine;
        engine.InitFire();
        engine.randomSource().script = {0, 284};
        engine.BurnStep(command);
        const bool water = command == 'w' || command == 'W';
        const bool clear = command == 'c' || command == 'C';
        std::vector<std::uint32_t> expected{50, 285};
        if (water) {
            expected.insert(expected.end(), 10, 291);
        }
        if (!clear) {
            expected.insert(expected.end(), 5, 41);  // the burst at 304..308 is hot
        }
        EXPECT_EQ(engine.randomSource().bounds, expected) << command;
        EXPECT_EQ(engine.HeatLine()[310], 0) << command;
    }
}

TEST(BurnStep, WaterPutsOutDrawnCells) {
    ScriptedEngine engine;
    engine.InitFire();
    engine.HeatLine().fill(5);
    engine.randomSource().script = {1, 0, 0, 290, 5, 5, 5, 5, 5, 5, 5};
    engine.BurnStep('w');
    // Before smoothing, cells 20, 25 and 310 were 0 and the rest 5.
    EXPECT_EQ(engine.HeatLine()[21], (0 + 5 + 5) / 3);
    EXPECT_EQ(engine.HeatLine()[24], 3);
    EXPECT_EQ(engine.HeatLine()[310], 0);
}

TEST(BurnStep, SmoothingInPlace) {
    ScriptedEngine engine;
    engine.InitFire();
    const int before[] = {0, 90, 90, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        engine.HeatLine()[20 + i] = static_cast<std::uint8_t>(before[i]);
    }
    // The two fed cells rise straight up, no burst, both hot cells keep 90.
    engine.randomSource().script = {0, 1, 0, 1, 1, 19, 19};
    engine.BurnStep(CommandNone);
    const int after[] = {0, 60, 50, 16, 5, 1, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(engine.HeatLine()[20 + i], after[i]) << 20 + i;
    }
}

// The step written plainly, straight from the rules, as a reference for the engine's own.
struct ReferenceFire {
    Dots dots{};
    std::uint8_t heat[321]{};
    Pcg32Source random;

    void step(char command) {
        for (int x = 20; x <= 310; ++x)
            PutDot(dots, x, 199, heat[x]);
        for (int x = 20; x <= 310; ++x) {
            for (int y = 21; y <= 199; ++y) {
                const int v = GetDot(dots, x, y);
                if (v >= 10 && x >= 21 && x <= 309) {
                    const int a = static_cast<int>(random.below(10));
                    const int b = static_cast<int>(random.below(3));
                    PutDot(dots, x + 1 - b, y - 1, static_cast<std::uint8_t>(v - a));
                } else {
                    PutDot(dots, x, y - 1, 0);
                }
            }
        }
        if (random.below(50) == 0 || command == ' ') {
            const int s = static_cast<int>(random.below(285));
            for (int i = 20 + s; i <= 24 + s; ++i)
                heat[i] = 255;
        }
        if (command == 'c' || command == 'C') {
            for (int i = 20; i <= 310; ++i)
                heat[i] = 0;
        }
        if (command == 'w' || command == 'W') {
            for (int k = 0; k < 10; ++k)
                heat[20 + random.below(291)] = 0;
        }
        for (int i = 20; i <= 310; ++i) {
            int c = heat[i];
            if (c >= 50) {
                c += static_cast<int>(random.below(41)) - 20 + 1;
            } else if (c >= 11) {
                c += static_cast<int>(random.below(3));
            }
            heat[i] = static_cast<std::uint8_t>(c > 255 ? 255 : c);
        }
        for (int j = 21; j <= 309; ++j) {
            heat[j] = static_cast<std::uint8_t>((heat[j - 1] + heat[j] + heat[j + 1]) / 3);
        }
    }
};

TEST(BurnStep, MatchesThePlainReferenceOverALongRun) {
    FireEngine<> engine;
    engine.fixSeed(2026);
    engine.InitFire();
    ReferenceFire reference;
    reference.dots = engine.dots();
    reference.random.reseed(2026);
    const char schedule[] = {' ', '.', 'w', ' ', 'c', '.', 'W', ' '};
    for (int step = 0; step < 1200; ++step) {
        const char command = schedule[(step / 150) % 8];
        if (step == 700) {  // an import in the middle of the fire
            for (std::size_t i = 0; i < SurfaceSize; ++i) {
                reference.dots[i] = engine.editDots()[i] = static_cast<std::uint8_t>(i * 7 % 253);
            }
        }
        engine.BurnStep(command);
        reference.step(command);
        ASSERT_EQ(engine.dots(), reference.dots) << "step " << step;
        for (int i = 20; i <= 310; ++i) {
            ASSERT_EQ(engine.HeatLine()[i], reference.heat[i]) << "step " << step << " cell " << i;
        }
    }
    EXPECT_EQ(engine.randomSource().next(), reference.random.next());
}

// The cells that a block painted at (x, y) covers, by the plain rule: within one cell of (x, y)
// and inside the fire field, columns 20..310 and rows 21..199.
bool inPaintedBlock(int x, int y, int cellX, int cellY) {
    const auto near = [](int a, int b) { return std::abs(std::int64_t{a} - b) <= 1; };
    return near(cellX, x) && near(cellY, y) && cellX >= 20 && cellX <= 310 && cellY >= 21 &&
           cellY <= 199;
}

// Resets the engine and fills its surface with values that are neither 0 nor 255 anywhere, so
// that every painted cell shows; returns the surface so filled.
Dots fillForPainting(FireEngine<>& engine) {
    engine.fixSeed(3);
    engine.InitFire();
    Dots& dots = engine.editDots();
    for (std::size_t i = 0; i < dots.size(); ++i) {
        dots[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return dots;
}

TEST(PaintBlock, SetsTheBlockInsideTheFireFieldOnly) {
    const struct {
        const char* name;
        int x;
        int y;
        std::uint8_t value;
    } cases[] = {
        {"inside", 100, 100, 255},
        {"water inside", 100, 100, 0},
        {"on the strip's last row", 100, 20, 255},
        {"on the first row below the strip", 100, 21, 255},
        {"in the strip", 100, 10, 255},
        {"left edge of the field", 20, 50, 255},
        {"left margin next to the field", 19, 50, 255},
        {"left margin", 10, 50, 255},
        {"right edge of the field", 310, 50, 255},
        {"right margin next to the field", 311, 50, 255},
        {"bottom row", 150, 199, 255},
        {"below the surface", 150, 200, 255},
        {"far outside", -2147483647, 2147483647, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FireEngine<> engine;
        const Dots before = fillForPainting(engine);
        engine.paintBlock(c.x, c.y, c.value);
        for (int x = 0; x < SurfaceWidth; ++x) {
            for (int y = 0; y < SurfaceHeight; ++y) {
                const std::uint8_t expected =
                    inPaintedBlock(c.x, c.y, x, y) ? c.value : GetDot(before, x, y);
                ASSERT_EQ(GetDot(engine.dots(), x, y), expected) << x << "," << y;
            }
        }
    }
}

// Heat painted high above a fire that has died down far below must rise at the next step: the
// engine's bookkeeping of active rows learns of every painted block.
TEST(PaintBlock, PaintedHeatBurnsAsThePlainReferenceDoes) {
    FireEngine<> engine;
    engine.fixSeed(4242);
    engine.InitFire();
    ReferenceFire reference;
    reference.dots = engine.dots();
    reference.random.reseed(4242);
    Pcg32Source strokes;
    strokes.reseed(17);
    const char schedule[] = {' ', 'c', '.', 'c'};
    for (int step = 0; step < 800; ++step) {
        const char command = schedule[(step / 100) % 4];
        if (step % 7 == 3) {
            for (int block = 0; block < 12; ++block) {
                const int x = static_cast<int>(strokes.below(330)) - 5;
                const int y = static_cast<int>(strokes.below(205));
                const std::uint8_t value = strokes.below(4) == 0 ? 0 : 255;
                engine.paintBlock(x, y, value);
                for (int cellX = x - 1; cellX <= x + 1; ++cellX) {
                    for (int cellY = y - 1; cellY <= y + 1; ++cellY) {
                        if (inPaintedBlock(x, y, cellX, cellY)) {
                            PutDot(reference.dots, cellX, cellY, value);
                        }
                    }
                }
            }
            ASSERT_EQ(engine.dots(), reference.dots) << "painted before step " << step;
        }
        engine.BurnStep(command);
        reference.step(command);
        ASSERT_EQ(engine.dots(), reference.dots) << "step " << step;
    }
}

TEST(WalkLine, VisitsEveryCellNearestTheLineWithoutGaps) {
    const struct {
        const char* name;
        int fromX, fromY, toX, toY;
    } cases[] = {
        {"one cell", 7, 9, 7, 9},
        {"neighbour", 7, 9, 8, 10},
        {"straight right", 30, 100, 90, 100},
        {"straight up", 200, 180, 200, 25},
        {"diagonal", 40, 40, 10, 70},
        {"fast and shallow", 25, 100, 66, 106},
        {"fast and steep, leftwards", 300, 30, 291, 190},
        {"from far outside", -65536, 5, 120, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> cells;
        walkLine(c.fromX, c.fromY, c.toX, c.toY, [&](int x, int y) { cells.emplace_back(x, y); });
        const std::int64_t dx = std::int64_t{c.toX} - c.fromX;
        const std::int64_t dy = std::int64_t{c.toY} - c.fromY;
        const std::int64_t longer = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(longer + 1));
        EXPECT_EQ(cells.front(), std::make_pair(c.fromX, c.fromY));
        EXPECT_EQ(cells.back(), std::make_pair(c.toX, c.toY));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto [x, y] = cells[i];
            if (i > 0) {
                // One step along the longer axis, at most one along the other: no gap, no repeat.
                const int stepX = std::abs(x - cells[i - 1].first);
                const int stepY = std::abs(y - cells[i - 1].second);
                ASSERT_EQ(std::max(stepX, stepY), 1) << "cell " << i;
            }
            // Within half a cell of the true line, across the longer axis.
            const std::int64_t across =
                (y - std::int64_t{c.fromY}) * dx - (x - std::int64_t{c.fromX}) * dy;
            ASSERT_LE(2 * std::abs(across), longer) << "cell " << i << " at " << x << "," << y;
        }
    }
}

TEST(PaintLine, PaintsABlockAtEveryCellOfTheLineInTheFireFieldOnly) {
    FireEngine<> engine;
    const Dots before = fillForPainting(engine);
    // From far beyond the left edge across the margin into the field, then down along its edge.
    engine.paintLine(-65536, 100, 150, 100, 255);
    engine.paintLine(310, 150, 310, 230, 0);
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            const bool inField = x >= 20 && x <= 310 && y >= 21 && y <= 199;
            std::uint8_t expected = GetDot(before, x, y);
            if (inField && x <= 151 && y >= 99 && y <= 101) {
                expected = 255;
            }
            if (inField && x >= 309 && y >= 149) {
                expected = 0;
            }
            ASSERT_EQ(GetDot(engine.dots(), x, y), expected) << x << "," << y;
        }
    }
}

TEST(BurnStep, NeverWritesTheMarginsAboveAndBesideTheFire) {
    FireEngine<> engine;
    engine.fixSeed(7);
    engine.InitFire();
    Dots& dots = engine.editDots();
    for (std::size_t i = 0; i < dots.size(); ++i) {
        dots[i] = static_cast<std::uint8_t>(i * 37 + 11);  // like an imported picture
    }
    const Dots before = dots;
    for (int step = 0; step < 400; ++step) {
        engine.BurnStep(step < 200 ? ' ' : 'w');
        for (int y = 20; y <= 199; ++y) {
            ASSERT_EQ(GetDot(dots, 310, y), y == 199 ? engine.HeatLine()[310] : 0);
        }
    }
    EXPECT_EQ(engine.HeatLine()[310], 0);
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            if (y < 20 || x < 20 || x > 310) {
                ASSERT_EQ(GetDot(dots, x, y), GetDot(before, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(BurnStep, ClearEmptiesTheFireWithin179Steps) {
    FireEngine<> engine;
    engine.fixSeed(99);
    engine.InitFire();
    for (int step = 0; step < 300; ++step) {
        engine.BurnStep(' ');
    }
    for (int step = 0; step < 179; ++step) {
        engine.BurnStep('c');
        for (int i = HeatLineFirst; i <= HeatLineLast; ++i) {
            ASSERT_EQ(engine.HeatLine()[i], 0);
        }
    }
    for (int x = 20; x <= 310; ++x) {
        for (int y = 20; y <= 199; ++y) {
            ASSERT_EQ(GetDot(engine.dots(), x, y), 0) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace pyrelux
