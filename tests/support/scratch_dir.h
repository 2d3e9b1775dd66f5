// Scratch directories and whole-file helpers for tests that run a program
// in a fresh current directory.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A new empty directory under the system's temporary directory, removed
// with everything in it when the object goes out of scope.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path path;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// The whole content of a file; fails the current test if it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Writes `text` as the whole content of a file.
void write_file(const std::filesystem::path& file, const std::string& text);

}  // namespace test_support
