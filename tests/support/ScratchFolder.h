#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// What the tests of every area share for files: a fresh temporary folder that is removed with
// everything in it, and writing a file whole.

namespace pyrelux::test {

// Writes bytes as the whole content of the file at path; throws std::runtime_error when it fails.
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // The path of name inside the folder.
    std::string operator/(const std::string& name) const { return (folder / name).string(); }
    // Writes the file name in the folder and returns its path.
    std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    // The names in the folder, sorted, hidden ones included.
    std::vector<std::string> names() const;

private:
    std::filesystem::path folder;
};

}  // namespace pyrelux::test
