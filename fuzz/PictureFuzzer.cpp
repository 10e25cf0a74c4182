#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "Picture.h"

// Feeds arbitrary bytes to one picture reader. The first byte chooses the reader ('B' bitmap,
// 'I' icon, 'M' metafile: its value modulo 3), the rest is the file; PYRELUX_FUZZ_READER=bitmap,
// icon or metafile pins one reader for a whole run. A reader may only return a picture of its
// kind or throw a PictureFailure; anything else is a finding.

namespace {

pyrelux::PictureKind kindFor(std::uint8_t selector) {
    switch (selector % 3) {
        case 0:
            return pyrelux::PictureKind::Bitmap;
        case 1:
            return pyrelux::PictureKind::Icon;
        default:
            return pyrelux::PictureKind::Metafile;
    }
}

std::optional<pyrelux::PictureKind> pinnedKind;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* reader = std::getenv("PYRELUX_FUZZ_READER");
    const std::string_view name = reader != nullptr ? reader : "";
    if (name == "bitmap") {
        pinnedKind = pyrelux::PictureKind::Bitmap;
    } else if (name == "icon") {
        pinnedKind = pyrelux::PictureKind::Icon;
    } else if (name == "metafile") {
        pinnedKind = pyrelux::PictureKind::Metafile;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const pyrelux::PictureKind kind = pinnedKind.value_or(kindFor(data[0]));
    pyrelux::MemoryByteSource source(std::span(data + 1, size - 1));
    try {
        const pyrelux::Picture picture = pyrelux::readPicture(kind, source);
        if (picture.kind() != kind) {
            __builtin_trap();
        }
        std::array<std::uint8_t, pyrelux::ImportSize> rows{};
        pyrelux::copyRedSamples(picture, rows);
    } catch (const pyrelux::PictureFailure&) {
        // Every refusal is a PictureFailure; the message is what the user would see.
    }
    return 0;
}
