#pragma once

#include <array>

#include <QImage>
#include <QRect>

#include "FirePlacement.h"
#include "Palette.h"
#include "Surface.h"

// The frame as the screen takes it: the surface's 64000 indices looked up in the display header's
// colour table and written as 32-bit pixels, top row first. The form converts every frame it
// presents into one such image, made once in its creation handler.

namespace pyrelux {

inline constexpr QRect PictureRect{0, 0, SurfaceWidth, SurfaceHeight};

// The header's colour table as the pixels of a 32-bit image; bmpInfo must hold the whole header.
std::array<QRgb, PaletteSize> frameColours(const BmpInfo& bmpInfo);

// A 320 x 200 image ready for convertFrame. Throws EOutOfResources when the image cannot be
// allocated.
QImage makeFrameImage();

// Converts the bottom-up surface through the header's colour table into image, which must be one
// made by makeFrameImage; bmpInfo must hold the whole 1064-byte header.
void convertFrame(const Dots& dots, const BmpInfo& bmpInfo, QImage& image);

// The part of the frame that the header describes: the source of the copy to the screen.
QRect frameSourceRect(const BmpInfo& bmpInfo);

// Draws the placed cells of a converted frame into scaled, each cell a block of scale x scale
// pixels; scaled is made (or made anew when its size no longer fits) at the placement's size.
// Leaves scaled null when there is no memory for it.
void scaleCells(const QImage& frame, const FirePlacement& placement, QImage& scaled);

}  // namespace pyrelux
