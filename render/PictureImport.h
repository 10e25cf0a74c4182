#pragma once

#include <string>

#include "Surface.h"

// The picture import as the window's load button does it: load the file (its kind by the
// extension), then copy the red samples of its top-left 320 x 200 into every surface pixel, 255
// where the picture has none. A failure throws the picture readers' failure and changes nothing.

namespace pyrelux {

void importPicture(const std::string& path, Dots& dots);

}  // namespace pyrelux
