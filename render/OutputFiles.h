#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

// Outputs that appear whole or not at all. A file is written under a temporary name in its own
// folder and renamed into place once it is complete; a folder of frames is filled as a
// temporary folder and moved into place the same way. Until commit(), the destructor removes
// everything that was written. Failures throw OutputError naming the output as given.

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

// A folder that receives files by name. If the target folder exists, the files are gathered in
// a hidden temporary folder inside it and moved up on commit(), replacing files of the same names
// and leaving every other file alone. If it does not, a temporary folder beside it (its parent
// folders are created) is renamed to the target on commit().
class StagedDirectory {
public:
    explicit StagedDirectory(std::string target);
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    // Creates the file `name`, to appear in the target on commit(). Throws OutputError.
    OutputStream createFile(const std::string& name) const;

    // The name of the target, as given, with `name` appended, for messages.
    std::string displayNameOf(const std::string& name) const;

    void commit();

private:
    std::string targetName;
    std::filesystem::path targetPath;
    std::filesystem::path stagingPath;
    bool targetExisted = false;
    bool committed = false;
};

}  // namespace pyrelux
