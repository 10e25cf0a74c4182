#include "PictureImport.h"

#include <array>

#include "Picture.h"

namespace pyrelux {

void importPicture(const std::string& path, Dots& dots) {
    std::array<std::uint8_t, ImportSize> rows{};
    const Picture picture = loadPictureFromFile(path);
    copyRedSamples(picture, rows);  // refuses icons and metafiles before anything is stored
    putTopDownRows(dots, rows);
}

}  // namespace pyrelux
