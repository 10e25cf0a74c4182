#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// Outputs that appear whole or not at all. A file is written under a temporary name in its own
// folder and renamed into place once it is complete; a folder of frames is filled as a
// temporary folder and moved into place the same way. Until commit(), the destructor removes
// everything that was written. Failures throw OutputError naming the output as given.

namespace pyrelux {

class AtomicFile {
public:
    // Creates the temporary file beside `target`.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() { return file; }

    // Flushes and closes the temporary file and renames it to the target.
    void commit();

private:
    void discard();

    std::string targetName;
    std::filesystem::path temporaryPath;
    std::FILE* file = nullptr;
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

    // Where the file `name` is to be written until commit().
    std::filesystem::path pathOf(const std::string& name) const { return stagingPath / name; }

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
