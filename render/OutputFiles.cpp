#include "OutputFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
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

// The functions of an OutputStream's stdio stream. Only the first failure is kept: later ones
// follow from it. stdio takes a short count as a failed write.
void keepError(OutputStream::Descriptor& descriptor, int error) {
    int none = 0;
    descriptor.firstError.compare_exchange_strong(none, error);
}

ssize_t writeToDescriptor(void* cookie, const char* data, std::size_t size) {
    auto& descriptor = *static_cast<OutputStream::Descriptor*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor.number, data + done, size - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            keepError(descriptor, written < 0 ? errno : EIO);
            return 0;
        }
        done += static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(size);
}

int seekDescriptor(void* cookie, off64_t* offset, int whence) {
    auto& descriptor = *static_cast<OutputStream::Descriptor*>(cookie);
    const off64_t position = ::lseek64(descriptor.number, *offset, whence);
    if (position < 0) {
        return -1;
    }
    *offset = position;
    return 0;
}

int closeDescriptor(void* cookie) {
    auto& descriptor = *static_cast<OutputStream::Descriptor*>(cookie);
    // A file system that writes late (NFS, a quota) reports a full disk here.
    if (::close(descriptor.number) != 0) {
        keepError(descriptor, errno);
        return -1;
    }
    return 0;
}

}  // namespace

OutputStream::OutputStream(int number, std::string displayName)
    : descriptor(std::make_unique<Descriptor>(number)), name(std::move(displayName)) {
    constexpr cookie_io_functions_t functions{nullptr, writeToDescriptor, seekDescriptor,
                                              closeDescriptor};
    file = ::fopencookie(descriptor.get(), "wb", functions);
    if (file == nullptr) {
        const int error = errno;
        ::close(number);
        fail("write", name, error);
    }
    constexpr std::size_t BufferSize = std::size_t{1} << 16;  // an animation writes megabytes
    std::setvbuf(file, nullptr, _IOFBF, BufferSize);
}

OutputStream::OutputStream(OutputStream&& other) noexcept
    : descriptor(std::move(other.descriptor)),
      file(std::exchange(other.file, nullptr)),
      name(std::move(other.name)) {}

OutputStream::~OutputStream() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

void OutputStream::failWrite() const {
    const int error = descriptor->firstError.load();
    if (error == 0) {
        throw OutputError("cannot write '" + name + "'");
    }
    fail("write", name, error);
}

void OutputStream::close() {
    const bool failed = std::ferror(file) != 0;
    const int closed = std::fclose(file);
    file = nullptr;
    if (failed || closed != 0 || descriptor->firstError.load() != 0) {
        failWrite();
    }
}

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
    try {
        output = std::make_unique<OutputStream>(descriptor, targetName);
    } catch (...) {
        discard();
        throw;
    }
}

AtomicFile::~AtomicFile() {
    if (!committed) {
        discard();
    }
}

void AtomicFile::discard() {
    output.reset();
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
    }
}

void AtomicFile::commit() {
    output->close();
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

OutputStream StagedDirectory::createFile(const std::string& name) const {
    const fs::path path = stagingPath / name;
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // less the umask
    if (descriptor < 0) {
        fail("create", displayNameOf(name), errno);
    }
    return OutputStream(descriptor, displayNameOf(name));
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
