#include "PictureImport.h"

#include <array>

namespace pyrelux {

void importPicture(const Picture& picture, Dots& dots) {
    std::array<std::uint8_t, ImportSize> rows{};
    copyRedSamples(picture, rows);  // refuses icons and metafiles before anything is stored
    putTopDownRows(dots, rows);
}

void importPicture(const std::string& path, Dots& dots) {
    importPicture(loadPictureFromFile(path), dots);
}

}  // namespace pyrelux
