#pragma once

#include <string>

#include "Picture.h"
#include "Surface.h"

// The picture import that every front end does: the red samples of a loaded picture's top-left
// 320 x 200 go into every surface pixel, 255 where the picture has none. A failure throws the
// picture readers' failure and stores nothing.

namespace pyrelux {

// Copies the samples of a picture that is already loaded (the window keeps it even when its
// samples are refused). Throws EInvalidOperation for an icon or a metafile.
void importPicture(const Picture& picture, Dots& dots);

// Loads the file (its kind by the extension), then copies its samples as above.
void importPicture(const std::string& path, Dots& dots);

}  // namespace pyrelux
