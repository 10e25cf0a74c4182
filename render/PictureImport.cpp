#include "PictureImport.h"

#include <array>
#include <new>

#include "Picture.h"
#include "PictureFailures.h"

namespace pyrelux {

void ImportPicture(const std::string& path, Dots& dots) {
    std::array<std::uint8_t, ImportSize> rows{};
    try {
        const Picture picture = LoadPictureFromFile(path);
        CopyRedSamples(picture, rows);  // refuses icons and metafiles before anything is stored
    } catch (const std::bad_alloc&) {
        throw EOutOfResources::OutOfMemory();
    }
    PutTopDownRows(dots, rows);
}

}  // namespace pyrelux
