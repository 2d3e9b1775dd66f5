// blurmap-page [--dof D] [--quiet] [RUN_DIR] [-o PAGE.html]: the maps of a
// finished blurmap run as one self-contained HTML page, to point at a
// situation and read which lens, at what f-number and distance, and by how
// much it wins; with the run's depth of field, to ask what another list of
// lenses, depth of field or crop factor would give.
#include "blurmap-page/depth_of_field.h"
#include "blurmap-page/page_writer.h"
#include "blurmap-page/run_folder.h"

#include "common/process_start.h"
#include "common/report.h"
#include "common/whole_file.h"

#include <string>

#include <sys/stat.h>

namespace {

const char* const usage =
    "Usage: blurmap-page [--dof D] [--quiet] [RUN_DIR] [-o PAGE.html]\n"
    "\n"
    "Writes the maps of a finished blurmap run as one self-contained HTML page:\n"
    "the best lens and the bokeh advantage of every situation, with the lens,\n"
    "its f-number, subject distance and blur disc at the pointer; and prints\n"
    "the page's name.\n"
    "\n"
    "  RUN_DIR        the folder blurmap ran in (default: the current folder):\n"
    "                 lenses.txt, id.dat, bokeh.dat, apert.dat, dist.dat,\n"
    "                 best.dat, and labels.dat and Fnumbers.dat where present\n"
    "  -o PAGE.html   the page to write (default: RUN_DIR/blurmap.html)\n"
    "  --dof D        the depth of field the run was made with: a number and a\n"
    "                 unit, m, cm, mm, ft or in (metres without one), such as\n"
    "                 0.1 or 10cm.  The run's files do not record it; with it the\n"
    "                 page lets you switch lenses off, add lenses and change the\n"
    "                 depth of field and the crop factor, and checks that it\n"
    "                 works the run out as blurmap did\n"
    "  --quiet        print nothing but messages\n"
    "  --help         this text\n"
    "  --version      the version\n";

// What the command line asks for. `page` is empty only while the arguments are being read;
// read_arguments fills in the default at the end, because the run folder it depends on may come
// after the other options. `dof` means something only when `has_dof` is set.
struct Arguments {
    std::string run_dir = ".";
    std::string page;  // empty: RUN_DIR/blurmap.html
    bool quiet = false;
    bool has_dof = false;
    DepthOfField dof;
};

// Keeps the text as typed beside its value in metres, so "10cm" is held as "10cm" and 0.1.
DepthOfField read_dof(const char* text) {
    DepthOfField dof{text, 0};
    if (!read_depth_of_field(text, dof.metres))
        fail_usage("--dof takes a depth of field, a number and a unit (m, cm, mm, ft or in; metres when none), "
                   "not %s",
                   text);
    return dof;
}

// Ends the process from within the argument loop, so that whatever follows --help or --version is
// not looked at.
[[noreturn]] void print_and_exit(const char* text) {
    write_standard_output(text);
    close_standard_output();
    end_process(exit_success);
}

// Goes through the arguments once, from left to right, so options may stand before or after the
// run folder. A repeated --dof or -o replaces the earlier one, while a second folder is refused.
Arguments read_arguments(int argc, char** argv) {
    Arguments args;
    bool has_run_dir = false, options_end = false;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (!options_end && arg == "--help") print_and_exit(usage);
        if (!options_end && arg == "--version") print_and_exit("blurmap-page " LENS_PROFILES_VERSION "\n");
        // Only the first "--" ends the options; what follows is taken as a folder name even when
        // it begins with "-", a second "--" included.
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && (arg == "--dof" || arg == "-o")) {
            // Checked before ++k steps onto the value. The value is taken whatever it looks like:
            // "-o --quiet" names a page "--quiet".
            if (k + 1 == argc) fail_usage("%s needs a value", arg.c_str());
            if (arg == "-o") {
                args.page = argv[++k];
                if (args.page.empty()) fail_usage("-o needs a file name");
            } else {
                args.dof = read_dof(argv[++k]);
                args.has_dof = true;
            }
        } else if (!options_end && arg.rfind("--dof=", 0) == 0) {
            // Skips the six characters of "--dof=", so "--dof=10cm" hands on "10cm".
            args.dof = read_dof(argv[k] + 6);
            args.has_dof = true;
        } else if (!options_end && arg == "--quiet") {
            args.quiet = true;
        } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not come here: it is one character long and is taken as a folder
            // name.
            fail_usage("unknown option %s", arg.c_str());
        } else if (has_run_dir) {
            fail_usage("one run folder at a time; also given: %s", arg.c_str());
        } else {
            // An empty name would also leave back() below without a character to look at.
            if (arg.empty()) fail_usage("the run folder's name is empty");
            args.run_dir = arg;
            has_run_dir = true;
        }
    }
    // The folder "runs/a" and the folder "runs/a/" both give "runs/a/blurmap.html"; without a
    // folder the name stays plain "blurmap.html", not "./blurmap.html".
    if (args.page.empty())
        args.page = !has_run_dir ? "blurmap.html" : args.run_dir.back() == '/' ? args.run_dir + "blurmap.html"
                                                                             : args.run_dir + "/blurmap.html";
    return args;
}

// The page must not take the place of one of the files it was made from.
void refuse_own_input(const Arguments& args) {
    struct stat page;
    // A page that does not exist yet cannot be one of the inputs.
    if (stat(args.page.c_str(), &page) != 0) return;
    auto refuse_if_same = [&](const char* name) {
        struct stat input;
        std::string path = args.run_dir + "/" + name;
        // Device and inode tell whether two paths lead to the same file, which comparing names
        // would miss for a link or for a path spelled another way. An input that is absent is
        // passed over.
        if (stat(path.c_str(), &input) == 0 && input.st_dev == page.st_dev && input.st_ino == page.st_ino)
            fail("cannot write %s: it is the run's own %s", args.page.c_str(), name);
    };
    refuse_if_same("lenses.txt");
    for (const char* name : run_file_names) refuse_if_same(name);
}

}  // namespace

// The order matters: the run is read whole before the page is formed, and refuse_own_input must
// come before the write, which would otherwise replace an input.
int main(int argc, char** argv) {
    start_process();
    set_program_name("blurmap-page");
    Arguments args = read_arguments(argc, argv);
    // lenses.txt's table of 1000 lenses and the five files' texts: static
    // storage, not the stack.
    static Run run;
    read_run(args.run_dir, run);
    // The warning is an argument and not the format, so a percent sign in it is printed as it
    // stands. --quiet does not silence warnings.
    for (const std::string& warning : run.warnings) warn("%s", warning.c_str());
    refuse_own_input(args);
    // A null pointer tells page_text that no --dof was given, which a depth of 0 could not do
    // unmistakably.
    write_whole_file_or_fail(args.page, page_text(run, args.has_dof ? &args.dof : nullptr));
    // Printed only after the write, so a name on standard output stands for a page that has been
    // written.
    if (!args.quiet) write_standard_output(args.page + "\n");
    close_standard_output();
    return 0;
}
