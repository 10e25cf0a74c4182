/*
 * A path is reduced to its extension, which is matched against a small table to give the kind; a
 * miss throws with the extension as typed.
 */
#include "PictureKind.h"

#include <algorithm>
#include <array>
#include <utility>

#include "PictureFailures.h"

namespace pyrelux {

namespace {

std::string_view extensionOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::string_view extension = path.substr(dot + 1);
    // In "a.b/file" the last dot yields "b/file", and the slash shows that the dot belongs to a
    // folder.
    if (extension.find_first_of("\\:/") != std::string_view::npos) {
        return {};
    }
    return extension;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    // Only ASCII A to Z are folded, independent of locale, and only on the path's side, so table
    // names must be lower case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // Comparing sizes first keeps std::equal from reading past the shorter name.
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(),
                      [&](char a, char b) { return lower(a) == b; });
}

}  // namespace

PictureKind pictureKindFor(std::string_view path) {
    constexpr std::array<std::pair<std::string_view, PictureKind>, 4> known{{
        {"bmp", PictureKind::Bitmap},
        {"ico", PictureKind::Icon},
        {"emf", PictureKind::Metafile},
        {"wmf", PictureKind::Metafile},
    }};
    const std::string_view extension = extensionOf(path);
    for (const auto& [name, kind] : known) {
        if (equalsIgnoringCase(extension, name)) {
            return kind;
        }
    }
    throw EInvalidGraphic::unknownExtension(extension);
}

}  // namespace pyrelux
