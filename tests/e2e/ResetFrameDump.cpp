#include <cstdio>

#include "FireEngine.h"

// Writes the fire's reset frame, as the window shows it, to stdout as a binary PPM picture: the
// end-to-end test compares the real window against it.
int main() {
    pyrelux::FireEngine<> engine;
    engine.InitFire();
    std::printf("P6\n%d %d\n255\n", pyrelux::SurfaceWidth, pyrelux::SurfaceHeight);
    for (int y = 0; y < pyrelux::SurfaceHeight; ++y) {
        for (int x = 0; x < pyrelux::SurfaceWidth; ++x) {
            const std::uint32_t argb =
                pyrelux::colourTableArgb(engine.bmpInfo(), pyrelux::GetDot(engine.dots(), x, y));
            std::putchar(static_cast<int>((argb >> 16) & 0xFF));
            std::putchar(static_cast<int>((argb >> 8) & 0xFF));
            std::putchar(static_cast<int>(argb & 0xFF));
        }
    }
    return 0;
}
