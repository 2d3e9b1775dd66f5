// blurmap-page [--dof D] [RUN_DIR] [-o PAGE.html]: the maps of a finished
// blurmap run as one self-contained HTML page, to point at a situation and
// read which lens, at what f-number and distance, and by how much it wins.
#include "blurmap-page/page_writer.h"
#include "blurmap-page/run_folder.h"

#include "blurmap/fail.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const usage =
    "Usage: blurmap-page [--dof D] [RUN_DIR] [-o PAGE.html]\n"
    "\n"
    "Writes the maps of a finished blurmap run as one self-contained HTML page:\n"
    "the best lens and the bokeh advantage of every cell, with the lens, its\n"
    "f-number, subject distance and blur disc at the pointer.\n"
    "\n"
    "  RUN_DIR        the folder blurmap ran in (default: the current folder):\n"
    "                 lenses.txt, id.dat, bokeh.dat, apert.dat, dist.dat,\n"
    "                 best.dat, and labels.dat and Fnumbers.dat where present\n"
    "  -o PAGE.html   the page to write (default: RUN_DIR/blurmap.html)\n"
    "  --dof D        the DOF_min in metres the run was made with, for the page\n"
    "                 to say (the run's files do not record it)\n"
    "  --help         this text\n"
    "  --version      the version\n";

// A command line that cannot be followed: status 2, as usual for a misuse.
[[noreturn]] void refuse_arguments(const char* what, const char* arg) {
    std::fprintf(stderr, "blurmap-page: %s%s\nTry 'blurmap-page --help'.\n", what, arg);
    std::exit(2);
}

struct Arguments {
    std::string run_dir = ".";
    std::string page;  // empty: RUN_DIR/blurmap.html
    bool has_dof = false;
    double DOF_min = 0;
};

double read_dof(const char* text) {
    char* end;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value))
        refuse_arguments("--dof takes a depth of field in metres, not ", text);
    return value;
}

void print_and_exit(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("cannot write standard output: %s", std::strerror(errno));
    std::exit(0);
}

Arguments read_arguments(int argc, char** argv) {
    Arguments args;
    bool has_run_dir = false, options_end = false;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (!options_end && arg == "--help") print_and_exit(usage);
        if (!options_end && arg == "--version") print_and_exit("blurmap-page " LENS_PROFILES_VERSION "\n");
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && (arg == "--dof" || arg == "-o")) {
            if (k + 1 == argc) refuse_arguments(arg.c_str(), " needs a value");
            if (arg == "-o") {
                args.page = argv[++k];
                if (args.page.empty()) refuse_arguments("-o needs a file name", "");
            } else {
                args.DOF_min = read_dof(argv[++k]);
                args.has_dof = true;
            }
        } else if (!options_end && arg.rfind("--dof=", 0) == 0) {
            args.DOF_min = read_dof(argv[k] + 6);
            args.has_dof = true;
        } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
            refuse_arguments("unknown option ", arg.c_str());
        } else if (has_run_dir) {
            refuse_arguments("one run folder at a time; also given: ", arg.c_str());
        } else {
            if (arg.empty()) refuse_arguments("the run folder's name is empty", "");
            args.run_dir = arg;
            has_run_dir = true;
        }
    }
    if (args.page.empty()) args.page = args.run_dir + "/blurmap.html";
    return args;
}

// The page must not take the place of one of the files it was made from.
void refuse_own_input(const Arguments& args) {
    struct stat page;
    if (stat(args.page.c_str(), &page) != 0) return;
    for (const char* name : {"lenses.txt", "id.dat", "bokeh.dat", "apert.dat", "dist.dat", "best.dat", "labels.dat",
                             "Fnumbers.dat"}) {
        struct stat input;
        std::string path = args.run_dir + "/" + name;
        if (stat(path.c_str(), &input) == 0 && input.st_dev == page.st_dev && input.st_ino == page.st_ino)
            fail("cannot write %s: it is the run's own %s", args.page.c_str(), name);
    }
}

// Writes the page beside its final name and renames it into place, so that
// a failed write leaves no half page, and an earlier page stays whole until
// the new one is complete.  The page gets the permissions of any new file.
void write_page(const std::string& name, const std::string& text) {
    std::string temp = name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) fail("cannot write %s: %s", name.c_str(), std::strerror(errno));
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), name.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        fail("cannot write %s: %s", name.c_str(), std::strerror(saved != 0 ? saved : EIO));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args = read_arguments(argc, argv);
    // lenses.txt's table of 1000 lenses and the five files' texts: static
    // storage, not the stack.
    static Run run;
    read_run(args.run_dir, run);
    refuse_own_input(args);
    write_page(args.page, page_text(run, args.has_dof ? &args.DOF_min : nullptr));
    return 0;
}
