#include "PictureImport.h"

#include <array>
#include <new>

#include "Picture.h"
#include "PictureFailures.h"

namespace pyrelux {

void importPicture(const std::string& path, Dots& dots) {
    std::array<std::uint8_t, ImportSize> rows{};
    try {
        const Picture picture = loadPictureFromFile(path);
        copyRedSamples(picture, rows);  // refuses icons and metafiles before anything is stored
    } catch (const std::bad_alloc&) {
        throw EOutOfResources::outOfMemory();
    }
    putTopDownRows(dots, rows);
}

}  // namespace pyrelux
