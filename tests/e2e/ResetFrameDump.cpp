#include <cstdio>

#include "FireEngine.h"

// Writes the fire's reset frame, as the window shows it, to stdout as a binary PPM picture: the
// end-to-end test compares the real window against it.
int main() {
    pyrelux::FireEngine<> engine;
    engine.InitFire();
    const pyrelux::ColourTable colours = pyrelux::colourTable(engine.bmpInfo());
    std::printf("P6\n%d %d\n255\n", pyrelux::SurfaceWidth, pyrelux::SurfaceHeight);
    for (int y = 0; y < pyrelux::SurfaceHeight; ++y) {
        for (int x = 0; x < pyrelux::SurfaceWidth; ++x) {
            const pyrelux::RgbColour colour = colours[pyrelux::GetDot(engine.dots(), x, y)];
            std::putchar(colour.red);
            std::putchar(colour.green);
            std::putchar(colour.blue);
        }
    }
    return 0;
}
