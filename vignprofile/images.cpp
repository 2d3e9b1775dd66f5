/*
 * Walks the names given and the folders under them, and collects each file once, recognised by
 * device and inode rather than by path. list_images sets up one Lister for the whole run; its
 * add_folder calls itself for subfolders and add_file for the rest. Names that cannot be read are
 * set down as refusals and the walk goes on.
 */
#include "vignprofile/images.h"

#include "common/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Only the last extension counts, in either case: "a.nef.XMP" is a sidecar, "a.xmp.nef" is not.
bool is_sidecar(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == "xmp" || extension == "pp3" || extension == "dop";
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Holds references to the vectors it fills, so it must not outlive them. One object serves all
// FLATs, which is how a file named on its own and again inside a folder is noticed. list_images
// initialises it by position, so the order of the fields matters.
struct Lister {
    std::vector<Image>& images;
    std::vector<Refusal>& refused;
    std::vector<std::string>& notes;
    bool has_output = false;
    // Means something only while has_output is true.
    FileId output{};
    std::set<FileId> seen;
    std::vector<std::pair<FileId, std::string>> first_names;

    // `st` must describe the file itself and not a link to it, or two names of one file would get
    // different identities.
    void add_file(const std::string& path, const struct stat& st, const Given& given) {
        const FileId id{st.st_dev, st.st_ino};
        if (!seen.insert(id).second) {
            for (const auto& [other, name] : first_names)
                if (other == id)
                    notes.push_back(format("%s is %s, named before: measured once", path.c_str(), name.c_str()));
            return;
        }
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            refused.push_back(Refusal{path, std::strerror(errno)});
            return;
        }
        // Entered only after realpath succeeded, so a note never points to a file that was
        // refused.
        first_names.emplace_back(id, path);
        images.push_back(Image{path, real, given});
        // realpath allocated this buffer itself, and Image has its own copy in a string.
        std::free(real);
    }

    void add_folder(const std::string& path, const Given& given) {
        DIR* folder = ::opendir(path.c_str());
        if (folder == nullptr) {
            refused.push_back(Refusal{path, format("cannot read the folder: %s", std::strerror(errno))});
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            std::string name = entry->d_name;
            if (name[0] != '.' && !is_sidecar(name)) names.push_back(name);
            errno = 0;
        }
        // Saved at once, because closedir may change errno.
        const int error = errno;
        ::closedir(folder);
        // A folder that fails halfway is refused whole rather than measured in part.
        if (error != 0) {
            refused.push_back(Refusal{path, format("cannot read the folder: %s", std::strerror(error))});
            return;
        }
        // readdir promises no order. The sort is by bytes, so "IMG_10" comes before "IMG_2".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string entry = joined(path, name);
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0) {
                refused.push_back(Refusal{entry, std::strerror(errno)});
                continue;
            }
            // A link to a folder may lead back up the tree; a link to a file
            // is the file.
            if (S_ISLNK(st.st_mode) && (::stat(entry.c_str(), &st) != 0 || S_ISDIR(st.st_mode))) continue;
            // For a link, `st` now describes its target, and links to folders are already passed
            // over, so this is a real folder.
            if (S_ISDIR(st.st_mode)) {
                // Compared by identity, so the output folder is recognised however its path was
                // spelled.
                if (!(has_output && FileId{st.st_dev, st.st_ino} == output)) add_folder(entry, given);
                continue;
            }
            add_file(entry, st, given);
        }
    }
};

}  // namespace

std::vector<Image> list_images(const std::vector<Flat>& flats, const std::string& output,
                               std::vector<Refusal>& refused, std::vector<std::string>& notes) {
    std::vector<Image> images;
    Lister lister{images, refused, notes, false, {}, {}, {}};
    struct stat out {};
    // When the output folder cannot be found, has_output stays false and no folder is passed over.
    if (::stat(output.c_str(), &out) == 0) {
        lister.has_output = true;
        lister.output = FileId{out.st_dev, out.st_ino};
    }
    for (const Flat& flat : flats) {
        struct stat st {};
        // stat follows links, so a link given on the command line may lead to a folder, unlike one
        // met inside a folder.
        if (::stat(flat.path.c_str(), &st) != 0) {
            refused.push_back(Refusal{flat.path, std::strerror(errno)});
        } else if (S_ISDIR(st.st_mode)) {
            lister.add_folder(flat.path, flat.given);
        } else {
            lister.add_file(flat.path, st, flat.given);
        }
    }
    return images;
}
