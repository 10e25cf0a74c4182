#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Outputs that appear whole or not at all. A file is written under a temporary name, unique to
// the run, in its own folder and renamed into place once it is complete; a folder of frames is
// filled as a temporary folder and moved into place, or into a folder that exists, as one step
// that is undone if it fails. Until commit(), the destructor removes everything the run made.
// Failures throw OutputError naming the output as given and the system's cause.

namespace pyrelux {

// Writes all of `bytes` to the file `descriptor`, going on after a short write or an interrupt.
// Throws OutputError "cannot write 'FILE': CAUSE", with `fileName` as the output is named and the
// system's cause ("No space left on device"). Every writer writes its bytes through this.
void writeAll(int descriptor, std::span<const std::uint8_t> bytes, const std::string& fileName);

// A file open for writing, closed by its destructor, with the name it has in messages.
class OutputFile {
public:
    // Takes over `descriptor`.
    OutputFile(int descriptor, std::string displayName);
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;

    int descriptor() const { return number; }
    const std::string& name() const { return fileName; }

    // writeAll into this file.
    void write(std::span<const std::uint8_t> bytes) const { writeAll(number, bytes, fileName); }

    // Closes the file; throws as writeAll does when the close reports a failure.
    void close();

private:
    int number;
    std::string fileName;
};

class AtomicFile {
public:
    // Creates the temporary file beside `target`.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const OutputFile& file() const { return *output; }

    // Closes the temporary file and renames it to the target.
    void commit();

private:
    void discard();

    std::string targetName;
    std::filesystem::path temporaryPath;
    std::unique_ptr<OutputFile> output;
    bool committed = false;
};

// The name of frame `index` in a frames folder: frame-00000.png and so on, with the number
// padded to five digits, or to as many as the largest frame number of the render needs.
std::string frameFileName(std::uint64_t index, std::uint64_t lastIndex);

// Whether `name` is the name of a frame of some render: "frame-", five digits or more, ".png".
bool isFrameFileName(const std::string& name);

// A folder that receives frames by name, all of them or none. If the target folder does not
// exist, the files are gathered in a hidden temporary folder beside it, made with the parent
// folders it lacks and with the mode of a new folder (0777 less the umask), and renamed to the
// target on commit(). If it exists, they are gathered in a hidden temporary folder inside it, and
// commit() first checks that each can take its place (no folder holds its name), then moves
// them in. The files they replace and the frames of earlier renders that this run did not write
// again are moved aside into the temporary folder; every other file is left alone. Should a
// move fail, the moves made are undone in reverse order and the target is as it was; once all
// have been made, what was moved aside is deleted. Until commit() has succeeded, the destructor
// removes everything the run made, parent folders included.
class StagedDirectory {
public:
    using RenameFunction = std::function<int(const char* from, const char* to)>;

    // `renameFile` moves a file as ::rename does; tests pass one that fails.
    explicit StagedDirectory(std::string target, RenameFunction renameFile = ::rename);
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    // Creates the file `name`, to appear in the target on commit(). Throws OutputError.
    OutputFile createFile(const std::string& name);

    // The name of the target, as given, with `name` appended, for messages.
    std::string displayNameOf(const std::string& name) const;

    void commit();

private:
    struct Move {
        std::filesystem::path from, to;
    };

    void makeMissingParents(const std::filesystem::path& folder);
    void checkPlacesInTarget() const;
    std::vector<std::string> earlierFramesInTarget() const;
    void moveIntoExistingTarget();
    void move(const std::filesystem::path& from, const std::filesystem::path& to,
              const std::string& name);
    void discard();

    std::string targetName;
    std::filesystem::path targetPath;
    std::filesystem::path stagingPath;
    std::vector<std::filesystem::path> madeParents;  // outermost first
    std::vector<std::string> createdNames;
    std::vector<Move> movesMade;  // into and out of an existing target, in order
    RenameFunction renamePath;
    bool targetExisted = false;
    bool committed = false;
};

}  // namespace pyrelux
