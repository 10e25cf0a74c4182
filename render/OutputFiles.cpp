/*
 * Puts a render's output in place through temporary names: AtomicFile handles one file,
 * StagedDirectory a folder of frames. Both work beside or inside the target, so that plain renames
 * can finish the job. Their committed flag is set last, so a commit that throws leaves the
 * destructor to call discard(). Bytes go out through writeAll, and fail turns an errno into the
 * OutputError that callers see. Callers fill their files first and then call commit().
 */
#include "OutputFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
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

// A bare name such as "out.mp4" has an empty parent path, which would not do as a folder to create
// files in, so it becomes ".".
fs::path folderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// A template for mkstemp and mkdtemp beside `path`: a hidden name ending in XXXXXX.
std::vector<char> temporaryTemplate(const fs::path& folder, const fs::path& name) {
    const std::string text = (folder / ("." + name.filename().string() + ".tmp-XXXXXX")).string();
    // The + 1 keeps the closing zero: mkostemp and mkdtemp want a writable C string, in which they
    // replace the X's with the name they chose.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// Frame numbers have at least this many digits, more when the run's last number needs them.
constexpr std::size_t ShortestFrameNumber = 5;

// The umask can be read only by setting another, so it is set to 0 and put back at once. With a
// umask of 022, 0666 & ~022 gives a file the mode 0644.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::string frameFileName(std::uint64_t index, std::uint64_t lastIndex) {
    // With lastIndex 100 the width is 5 and index 7 gives "00007"; with lastIndex 1234567 it is 7
    // and index 42 gives "0000042". One width for the whole run keeps the names in frame order
    // when sorted as text.
    const std::size_t width = std::max(ShortestFrameNumber, std::to_string(lastIndex).size());
    std::string number = std::to_string(index);
    // std::min keeps the unsigned subtraction from wrapping when the index has more digits than
    // the width; nothing is padded then.
    number.insert(0, width - std::min(width, number.size()), '0');
    return "frame-" + number + ".png";
}

bool isFrameFileName(const std::string& name) {
    constexpr std::string_view Prefix = "frame-";
    constexpr std::string_view Suffix = ".png";
    // The shortest name accepted has 6 + 5 + 4 = 15 characters. Testing the length first also
    // keeps the subtraction below from going under zero.
    if (name.size() < Prefix.size() + ShortestFrameNumber + Suffix.size() ||
        !name.starts_with(Prefix) || !name.ends_with(Suffix)) {
        return false;
    }
    const std::string_view number =
        std::string_view(name).substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void writeAll(int descriptor, std::span<const std::uint8_t> bytes, const std::string& fileName) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so it is reported as EIO; going round again could
        // loop for ever.
        if (written <= 0) {
            fail("write", fileName, written < 0 ? errno : EIO);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

OutputFile::OutputFile(int descriptor, std::string displayName)
    : number(descriptor), fileName(std::move(displayName)) {}

// The source is left with -1, which its destructor takes as nothing to close, so the descriptor
// has one owner.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : number(std::exchange(other.number, -1)), fileName(std::move(other.fileName)) {}

OutputFile::~OutputFile() {
    if (number >= 0) {
        ::close(number);
    }
}

// The number becomes -1 before the result is looked at, so the destructor does not close the
// descriptor a second time, even when this throws.
void OutputFile::close() {
    // A file system that writes late (NFS, a quota) reports a full disk here.
    if (::close(std::exchange(number, -1)) != 0) {
        fail("write", fileName, errno);
    }
}

AtomicFile::AtomicFile(std::string target) : targetName(std::move(target)) {
    const fs::path targetPath(targetName);
    std::error_code error;
    // Found here, a folder in the target's place stops the run before any frame is made, not at
    // the rename in commit().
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
    output = std::make_unique<OutputFile>(descriptor, targetName);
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

// The close comes first because it can still report a lost write; the rename is then not reached
// and an earlier file of the target's name stays as it was.
void AtomicFile::commit() {
    output->close();
    if (::rename(temporaryPath.c_str(), targetName.c_str()) != 0) {
        fail("write", targetName, errno);
    }
    committed = true;
}

StagedDirectory::StagedDirectory(std::string target, RenameFunction renameFile)
    : targetName(std::move(target)), targetPath(targetName), renamePath(std::move(renameFile)) {
    std::error_code error;
    const fs::file_status status = fs::status(targetPath, error);
    targetExisted = fs::exists(status);
    if (targetExisted && !fs::is_directory(status)) {
        throw OutputError("cannot write frames into '" + targetName + "': it is not a folder");
    }
    const fs::path normal = targetPath.lexically_normal();
    // A target given as "a/b/" has an empty file name after normalising, so its parent path "a/b"
    // is taken. The temporary name needs a real last part to build on.
    const fs::path leaf = normal.filename().empty() ? normal.parent_path() : normal;
    const fs::path folder = targetExisted ? targetPath : folderOf(leaf);
    try {
        if (!targetExisted) {
            makeMissingParents(folder);
        }
        std::vector<char> name =
            temporaryTemplate(folder, targetExisted ? fs::path("frames") : leaf);
        if (::mkdtemp(name.data()) == nullptr) {
            fail("write frames into", targetName, errno);
        }
        stagingPath = name.data();
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the parent folders already
        // made are removed by hand here.
        discard();
        throw;
    }
    if (!targetExisted) {
        // mkdtemp makes the folder private; it becomes the target, so give it a new folder's mode.
        ::chmod(stagingPath.c_str(), static_cast<mode_t>(0777 & ~currentUmask()));
        targetPath = leaf;
    }
}

void StagedDirectory::makeMissingParents(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    // Walks up to the nearest place that exists, noting what is missing. For "a/b/c" with only "a"
    // there, missing holds "a/b/c" and "a/b", and the loop further down makes them in reverse,
    // outermost first.
    fs::path parent = folder;
    for (; !parent.empty() && !fs::exists(fs::symlink_status(parent, error));
         parent = parent.parent_path()) {
        missing.push_back(parent);
        // The parent path of a root is the root itself, so without this the walk would not end.
        if (parent == parent.root_path()) {
            break;
        }
    }
    // symlink_status sees the link itself while status follows it, so a dangling link stops the
    // walk above and is refused here as not a folder.
    if (!parent.empty() && fs::exists(fs::symlink_status(parent, error)) &&
        !fs::is_directory(fs::status(parent, error))) {
        fail("create", parent.string(), ENOTDIR);
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), 0777) != 0) {  // less the umask
            fail("create", made->string(), errno);
        }
        // Noted one by one, so that when a later mkdir fails, discard() knows which folders to
        // take away.
        madeParents.push_back(*made);
    }
}

StagedDirectory::~StagedDirectory() {
    if (!committed) {
        discard();
    }
}

// The temporary folder goes before the parents, and those innermost first, since rmdir takes only
// empty folders.
void StagedDirectory::discard() {
    std::error_code ignored;
    if (!stagingPath.empty()) {
        fs::remove_all(stagingPath, ignored);
    }
    // Only folders that are still empty go: whatever someone else put there in the meantime stays.
    for (auto parent = madeParents.rbegin(); parent != madeParents.rend(); ++parent) {
        ::rmdir(parent->c_str());
    }
    madeParents.clear();
    stagingPath.clear();
}

OutputFile StagedDirectory::createFile(const std::string& name) {
    const fs::path path = stagingPath / name;
    // O_EXCL makes a name used twice fail with EEXIST, so createdNames holds no duplicates and
    // commit() moves each file once.
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // less the umask
    if (descriptor < 0) {
        fail("create", displayNameOf(name), errno);
    }
    createdNames.push_back(name);
    return OutputFile(descriptor, displayNameOf(name));
}

std::string StagedDirectory::displayNameOf(const std::string& name) const {
    return (fs::path(targetName) / name).string();
}

void StagedDirectory::commit() {
    if (!targetExisted) {
        if (renamePath(stagingPath.c_str(), targetPath.c_str()) != 0) {
            fail("create", targetName, errno);
        }
    } else {
        moveIntoExistingTarget();
    }
    committed = true;
}

// Every name is checked before anything moves, so that a folder in the place of a file fails
// the run with the target untouched.
void StagedDirectory::checkPlacesInTarget() const {
    std::error_code ignored;  // a name that is not there is no error here
    for (const std::string& name : createdNames) {
        // The link itself is looked at, so a symbolic link to a folder passes: it is moved aside
        // like a file.
        if (fs::is_directory(fs::symlink_status(targetPath / name, ignored))) {
            fail("write", displayNameOf(name), EISDIR);
        }
    }
}

// The frames of an earlier render in the target that this run does not write again.
std::vector<std::string> StagedDirectory::earlierFramesInTarget() const {
    std::vector<std::string> earlier;
    std::error_code ignored;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(targetPath, error)) {
        const std::string name = entry.path().filename().string();
        // The temporary folder lies inside the target and is listed too, but it is no regular
        // file. Names are only gathered here, so nothing moves while the folder is being read.
        if (fs::is_regular_file(entry.symlink_status(ignored)) && isFrameFileName(name) &&
            !fs::exists(fs::symlink_status(stagingPath / name, ignored))) {
            earlier.push_back(name);
        }
    }
    if (error) {
        fail("write frames into", targetName, error.value());
    }
    return earlier;
}

void StagedDirectory::move(const fs::path& from, const fs::path& to, const std::string& name) {
    if (renamePath(from.c_str(), to.c_str()) != 0) {
        // Saved first, as the renames that undo the moves can overwrite errno.
        const int error = errno;
        // Reverse order matters: a new frame must leave its place before the old one it replaced
        // can return there.
        for (auto made = movesMade.rbegin(); made != movesMade.rend(); ++made) {
            renamePath(made->to.c_str(), made->from.c_str());
        }
        movesMade.clear();
        fail("write", displayNameOf(name), error);
    }
    movesMade.push_back({from, to});
}

void StagedDirectory::moveIntoExistingTarget() {
    checkPlacesInTarget();
    const std::vector<std::string> earlier = earlierFramesInTarget();
    // Lying inside the temporary folder, it is on the target's side of the tree for renaming and
    // goes away with the remove_all at the end.
    const fs::path asidePath = stagingPath / ".replaced";
    if (::mkdir(asidePath.c_str(), 0700) != 0) {
        fail("write frames into", targetName, errno);
    }
    for (const std::string& name : earlier) {
        move(targetPath / name, asidePath / name, name);
    }
    std::error_code ignored;
    for (const std::string& name : createdNames) {
        const fs::path destination = targetPath / name;
        // Renaming straight over the old file would destroy it and leave nothing to undo. If the
        // target holds frames 0 to 4 and the run wrote 0 to 2, frames 3 and 4 went aside in the
        // loop above and 0 to 2 go here, one at a time.
        if (fs::exists(fs::symlink_status(destination, ignored))) {
            move(destination, asidePath / name, name);
        }
        move(stagingPath / name, destination, name);
    }
    // By now the new files are in place, so a failure to delete the leftovers does not fail the
    // run.
    fs::remove_all(stagingPath, ignored);
}

}  // namespace pyrelux
