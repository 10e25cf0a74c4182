#include "OutputFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "RenderErrors.h"

namespace pyrelux {

namespace {

namespace fs = std::filesystem;

std::string systemMessage(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void fail(const std::string& what, const std::string& name, int error) {
    throw OutputError("cannot " + what + " '" + name + "': " + systemMessage(error));
}

fs::path folderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// A template for mkstemp and mkdtemp beside `path`: a hidden name ending in XXXXXX.
std::vector<char> temporaryTemplate(const fs::path& folder, const fs::path& name) {
    const std::string text = (folder / ("." + name.filename().string() + ".tmp-XXXXXX")).string();
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : targetName(std::move(target)) {
    const fs::path targetPath(targetName);
    std::error_code error;
    if (fs::is_directory(targetPath, error)) {
        throw OutputError("cannot write '" + targetName + "': it is a folder");
    }
    std::vector<char> name = temporaryTemplate(folderOf(targetPath), targetPath);
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        fail("create", targetName, errno);
    }
    temporaryPath = name.data();
    // mkostemp makes the file private; give it the permissions a new file would get.
    ::fchmod(descriptor, static_cast<mode_t>(0666 & ~currentUmask()));
    file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int fdopenError = errno;
        ::close(descriptor);
        discard();
        fail("write", targetName, fdopenError);
    }
    constexpr std::size_t BufferSize = std::size_t{1} << 16;  // an animation writes megabytes
    std::setvbuf(file, nullptr, _IOFBF, BufferSize);
}

AtomicFile::~AtomicFile() {
    if (!committed) {
        discard();
    }
}

void AtomicFile::discard() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
    }
}

void AtomicFile::commit() {
    const bool writeFailed = std::ferror(file) != 0;
    const int closeResult = std::fclose(file);
    const int closeError = errno;
    file = nullptr;
    if (writeFailed || closeResult != 0) {
        fail("write", targetName, writeFailed ? EIO : closeError);
    }
    if (::rename(temporaryPath.c_str(), targetName.c_str()) != 0) {
        fail("write", targetName, errno);
    }
    committed = true;
}

StagedDirectory::StagedDirectory(std::string target)
    : targetName(std::move(target)), targetPath(targetName) {
    std::error_code error;
    const fs::file_status status = fs::status(targetPath, error);
    targetExisted = fs::exists(status);
    if (targetExisted && !fs::is_directory(status)) {
        throw OutputError("cannot write frames into '" + targetName + "': it is not a folder");
    }
    const fs::path normal = targetPath.lexically_normal();
    const fs::path leaf = normal.filename().empty() ? normal.parent_path() : normal;
    fs::path folder = targetExisted ? targetPath : folderOf(leaf);
    if (!targetExisted) {
        fs::create_directories(folder, error);
        if (error) {
            fail("create", folder.string(), error.value());
        }
    }
    std::vector<char> name = temporaryTemplate(folder, targetExisted ? fs::path("frames") : leaf);
    if (::mkdtemp(name.data()) == nullptr) {
        fail("write frames into", targetName, errno);
    }
    stagingPath = name.data();
    if (!targetExisted) {
        targetPath = leaf;
    }
}

StagedDirectory::~StagedDirectory() {
    if (!committed) {
        std::error_code ignored;
        fs::remove_all(stagingPath, ignored);
    }
}

std::string StagedDirectory::displayNameOf(const std::string& name) const {
    return (fs::path(targetName) / name).string();
}

void StagedDirectory::commit() {
    if (!targetExisted) {
        if (::rename(stagingPath.c_str(), targetPath.c_str()) != 0) {
            fail("create", targetName, errno);
        }
        committed = true;
        return;
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(stagingPath, error)) {
        const fs::path destination = targetPath / entry.path().filename();
        if (::rename(entry.path().c_str(), destination.c_str()) != 0) {
            fail("write", displayNameOf(entry.path().filename().string()), errno);
        }
    }
    if (error) {
        fail("write frames into", targetName, error.value());
    }
    committed = true;
    fs::remove(stagingPath, error);
}

}  // namespace pyrelux
