#include <gtest/gtest.h>

#include "Surface.h"

namespace pyrelux {
namespace {

TEST(Surface, CornersMapToBottomUpRows) {
    struct Corner {
        int x, y;
        std::size_t index;
    };
    for (const Corner& corner :
         {Corner{0, 199, 0}, Corner{319, 199, 319}, Corner{0, 0, 63680}, Corner{319, 0, 63999}}) {
        Dots dots{};
        PutDot(dots, corner.x, corner.y, 77);
        EXPECT_EQ(dots[corner.index], 77) << corner.x << "," << corner.y;
    }
}

TEST(Surface, GetDotReadsBackEveryValueUnsigned) {
    Dots dots{};
    for (int value = 0; value < 256; ++value) {
        PutDot(dots, value, 10, static_cast<std::uint8_t>(value));
    }
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(int{GetDot(dots, value, 10)}, value);
    }
}

}  // namespace
}  // namespace pyrelux
