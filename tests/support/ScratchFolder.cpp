/*
 * Ties one real directory to the lifetime of each ScratchFolder; failed creation or writing
 * throws, while failed removal stays silent.
 */
#include "ScratchFolder.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace pyrelux::test {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open or write is still set in the stream here, and flushing brings out buffered
    // errors that the destructor would swallow.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "pyrelux-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder");
    }
    folder = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Without the error_code, a failed removal would throw out of the destructor and end the
    // program.
    fs::remove_all(folder, ignored);
}

std::string ScratchFolder::write(const std::string& name,
                                 std::span<const std::uint8_t> bytes) const {
    const std::string path = *this / name;
    writeFile(path, bytes);
    return path;
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pyrelux::test
