#pragma once

#include <string_view>

// The kind of a picture file, told by the extension of its path alone: the content never moves a
// file to another kind. The reader of the kind then judges the content.

namespace pyrelux {

enum class PictureKind { Bitmap, Icon, Metafile };

// The extension is the text after the last "." when no "\", ":" or "/" follows it (a dot in a
// folder name is not an extension), compared without regard to letter case: bmp, ico, emf, wmf.
// Throws EInvalidGraphic naming the extension as typed (empty when there is none) for any other.
PictureKind pictureKindFor(std::string_view path);

}  // namespace pyrelux
