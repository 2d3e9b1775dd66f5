// The images of a run: each FLAT of the command line, a folder's images
// found inside it, each image once.
#pragma once

#include "vignprofile/command_line.h"

#include <string>
#include <vector>

struct Image {
    std::string path;      // as given, or as found inside a folder given: for messages
    std::string absolute;  // its real path (links resolved), for the commands run in the run folders
    Given given;           // the options in force where it was named
};

// An image (or a name given as one) left out of the profile, and why.
struct Refusal {
    std::string image;   // its path as given
    std::string reason;  // a sentence for the report, without the path
};

// The images the FLATs name, in the order given, a folder's entries sorted
// by name and its subfolders entered in that order.  Entries whose names
// begin with '.', the sidecar files of raw converters (.xmp, .pp3, .dop)
// and the folder `output` (with everything in it) are passed over, and
// symbolic links to folders are not followed.  A file named twice (by two
// names, or in a folder and on its own) is taken once, where first named,
// and noted in `notes`.  A name that cannot be read goes to `refused`.
std::vector<Image> list_images(const std::vector<Flat>& flats, const std::string& output,
                               std::vector<Refusal>& refused, std::vector<std::string>& notes);
