#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Outputs that appear whole or not at all. A file is written under a temporary name, unique to
// the run, in its own folder and renamed into place once it is complete; a folder of frames is
// filled as a temporary folder and moved into place, or into a folder that exists, as one step
// that is undone if it fails. Until commit(), the destructor removes everything the run made.
// Failures throw OutputError naming the output as given and the system's cause.

namespace pyrelux {

// A stdio stream over a file descriptor that keeps the cause of the first write (or close) that
// failed, so that a failure is reported with its cause whichever library did the writing.
// Writes may come from another thread than the one that closes.
class OutputStream {
public:
    // Takes over `descriptor`; `displayName` names the file in messages.
    OutputStream(int descriptor, std::string displayName);
    ~OutputStream();
    OutputStream(OutputStream&&) noexcept;
    OutputStream& operator=(OutputStream&&) = delete;

    std::FILE* stream() const { return file; }

    // Throws the OutputError of a write that failed: "cannot write 'NAME': CAUSE", with the
    // cause of the first failed write when one is known.
    [[noreturn]] void failWrite() const;
    // Flushes and closes the file; throws as failWrite when any write or the close failed.
    void close();

    // The file and its first failure, shared with the functions that stdio calls.
    struct Descriptor {
        int number;
        std::atomic<int> firstError{0};
    };

private:
    std::unique_ptr<Descriptor> descriptor;
    std::FILE* file = nullptr;
    std::string name;
};

class AtomicFile {
public:
    // Creates the temporary file beside `target`.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() { return output->stream(); }

    // Throws the OutputError of a failed write into the file, with its cause when known.
    [[noreturn]] void failWrite() const { output->failWrite(); }

    // Flushes and closes the temporary file and renames it to the target.
    void commit();

private:
    void discard();

    std::string targetName;
    std::filesystem::path temporaryPath;
    std::unique_ptr<OutputStream> output;
    bool committed = false;
};

// A folder that receives files by name, all of them or none. If the target folder does not
// exist, the files are gathered in a hidden temporary folder beside it, made with the parent
// folders it lacks and with the mode of a new folder (0777 less the umask), and renamed to the
// target on commit(). If it exists, they are gathered in a hidden temporary folder inside it, and
// commit() first checks that each can take its place (no folder holds its name), then moves
// them in. The files they replace and the earlier outputs (files that `isEarlierOutput` names)
// that this run did not write again are moved aside into the temporary folder; every other file
// is left alone. Should a move fail, the moves made are undone and the target is as it was;
// once all have been made, what was moved aside is deleted. Until commit() has succeeded, the
// destructor removes everything the run made, parent folders included.
class StagedDirectory {
public:
    using NamePredicate = std::function<bool(const std::string& name)>;
    using RenameFunction = std::function<int(const char* from, const char* to)>;

    // `renameFile` moves a file as ::rename does; tests pass one that fails.
    StagedDirectory(std::string target, NamePredicate isEarlierOutput,
                    RenameFunction renameFile = ::rename);
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    // Creates the file `name`, to appear in the target on commit(). Throws OutputError.
    OutputStream createFile(const std::string& name);

    // The name of the target, as given, with `name` appended, for messages.
    std::string displayNameOf(const std::string& name) const;

    void commit();

private:
    void makeMissingParents(const std::filesystem::path& folder);
    void moveIntoExistingTarget();
    void discard();

    std::string targetName;
    std::filesystem::path targetPath;
    std::filesystem::path stagingPath;
    std::vector<std::filesystem::path> madeParents;  // outermost first
    std::vector<std::string> createdNames;
    NamePredicate isEarlier;
    RenameFunction renamePath;
    bool targetExisted = false;
    bool committed = false;
};

}  // namespace pyrelux
