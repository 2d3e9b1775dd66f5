/*
 * Small helpers over stdio, POSIX calls and std::filesystem, with two ways of failing: those that
 * read return an empty result, those that change the disk end the run through fail(). The last
 * three functions split captured program output into lines and strip the program's prefixes.
 */
#include "vignprofile/files.h"

#include "common/report.h"
#include "common/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// A file that cannot be opened looks the same as an empty one; a caller that must tell them apart
// asks exists() too.
std::string read_text(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> entries_of(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

void write_if_changed(const std::string& path, const std::string& bytes) {
    // Without the exists() test, writing empty bytes to a missing file would be skipped and the
    // file never made.
    if (exists(path) && read_text(path) == bytes) return;
    write_whole_file_or_fail(path, bytes);
}

void make_folder(const std::string& path) {
    // A name already there counts as success and its contents are kept; a caller wanting an empty
    // folder calls remove_tree first.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        fail("cannot make the folder %s: %s", path.c_str(), std::strerror(errno));
}

void remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail("cannot remove %s: %s", path.c_str(), std::strerror(errno));
}

void remove_tree(const std::string& path) {
    std::error_code error;
    // Removing a path that does not exist sets no error.
    std::filesystem::remove_all(path, error);
    if (error) fail("cannot remove %s: %s", path.c_str(), error.message().c_str());
}

std::string temporary_file() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vignprofile-XXXXXX";
    // mkstemp creates the file and replaces the X's inside `name` itself. Only the name is handed
    // on, so the descriptor is closed, and the caller has to remove the file.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) fail("cannot make a temporary file %s: %s", name.c_str(), std::strerror(errno));
    ::close(fd);
    return name;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", since `at` has then reached the end.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> said_lines(const std::string& text, const std::string& program) {
    std::vector<std::string> lines;
    for (std::string line : lines_of(text)) {
        // The longer prefix is tried first: the shorter one also matches a warning and would leave
        // "warning: " in the line.
        for (const std::string& prefix : {program + ": warning: ", program + ": "})
            if (line.rfind(prefix, 0) == 0) {
                line.erase(0, prefix.size());
                break;
            }
        // Lines empty after stripping are dropped, so a caller may take the last entry as the last
        // thing said.
        if (!line.empty()) lines.push_back(program + ": " + line);
    }
    return lines;
}

std::vector<std::string> warnings_of(const std::string& text, const std::string& program) {
    std::vector<std::string> lines;
    const std::string prefix = program + ": warning: ";
    for (const std::string& line : lines_of(text))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}
