/*
 * Turns the arguments into a CommandLine in one pass from left to right, where position matters.
 * Options that describe images change a running Given, and each image takes a copy of it as it
 * stands at that point; options of the whole run go straight into the result and the last one
 * given holds. An argument that cannot be followed ends the run where it is met. What can only be
 * judged once everything is read, such as a missing image or folder, is checked after the loop.
 */
#include "vignprofile/command_line.h"

#include "common/option_values.h"
#include "common/report.h"
#include "common/text.h"
#include "common/whole_file.h"

#include <cstdlib>
#include <cstring>

namespace {

const char usage[] =
    "Usage: vignprofile [OPTION...] FLAT... -o DIR\n"
    "Measures the vignetting of a lens from photographs of an evenly lit target\n"
    "(raw files, linear TIFFs, or folders of them) and writes one lens profile:\n"
    "DIR/lensfun.xml, DIR/report.txt, and DIR/falloff.png when gnuplot is installed.\n"
    "Images of one lens at one focal length, f-number and focus distance form a\n"
    "setting; each setting is measured with flatrings and fitted with shadecurve in\n"
    "a folder of its own, DIR/LENS/FOCALmm-fN[-DISTANCEm]/.  A setting measured\n"
    "before, whose images and options have not changed, is not measured again.\n"
    "\n"
    "Options given before images apply to the images after them, until given\n"
    "again (an empty value takes one back); they supply what a file's metadata\n"
    "lacks, and a file whose own value disagrees with one is refused:\n"
    "  --lens TEXT       the lens's model\n"
    "  --maker TEXT      the lens's maker (default: the camera's maker)\n"
    "  --mount TEXT      the lens's mount, for the profile (default Generic)\n"
    "  --focal MM        focal length in millimetres\n"
    "  --aperture N      f-number\n"
    "  --distance M      focus distance in metres\n"
    "  --crop F          crop factor of the camera against full frame\n"
    "\n"
    "Options of the whole run:\n"
    "  -o DIR            the folder of the profile (made when missing)\n"
    "  --npoly N         shadecurve's Npoly for every fit (default -6: 1, r^2 ... r^10)\n"
    "  -j N, --jobs N    N settings at once (default: the cores this process may use)\n"
    "  --redo            measure every setting again\n"
    "  --quiet           no progress on standard error\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 when every image went into the profile, 1 when any was refused\n"
    "(the rest is done, and DIR/report.txt says why), 2 for a command line that\n"
    "cannot be followed.\n";

// Names from the command line go into XML, file names and messages.  An
// empty one takes the option back: the files after it say for themselves.
std::string name_value(const char* option, const char* text) {
    // The refused text may hold the very control character complained of, so it is escaped before
    // it reaches the terminal.
    if (!is_printable_utf8(text))
        fail_usage("%s: '%s' holds a control character or is not UTF-8", option, escaped_for_terminal(text).c_str());
    return text;
}

double positive_value(const char* option, const char* text, const char* unit) {
    double value = 0;
    // An empty value gives 0, which Given reads as not given; that is how an option is taken back.
    // A typed 0 is refused below.
    if (*text == '\0') return 0;
    // Written as a negated comparison so that a NaN, which compares false with everything, would
    // be refused too.
    if (!read_real(text, value) || !(value > 0))
        fail_usage("%s: expected a positive number%s, not '%s'", option, unit, escaped_for_terminal(text).c_str());
    return value;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
    CommandLine cl;
    Given given;
    // Remembered so that an option no image follows can be named at the end; each image clears it.
    const char* last_setting_option = nullptr;  // one given since the last FLAT
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" counts as an image, and so does everything after "--", which lets a path
        // begin with a dash.
        if (options_end || a[0] != '-' || a[1] == '\0') {
            // given is copied and not reset: in "--focal 50 a.tif --focal 85 b.tif" a.tif keeps 50
            // and b.tif gets 85, while a --lens before both applies to both.
            cl.flats.push_back(Flat{a, given});
            last_setting_option = nullptr;
            continue;
        }
        // "--name=value" and "--name value" alike; "-jN" and "-j N".
        std::string name = a;
        const char* inline_value = nullptr;
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            // Only the first "=" splits, so "--lens=a=b" has the value "a=b". The pointer goes
            // into argv and not into name, so cutting name on the next line leaves it valid.
            inline_value = a + name.find('=') + 1;
            name.resize(name.find('='));
        } else if (name.size() > 2 && (name.rfind("-j", 0) == 0 || name.rfind("-o", 0) == 0)) {
            inline_value = a + 2;
            name.resize(2);
        }
        // Calling this may advance i past the value, so a branch must call it once only and keep
        // the result. The next argument is taken whatever it looks like: "--lens --quiet" names a
        // lens "--quiet".
        auto value = [&]() -> const char* {
            if (inline_value != nullptr) return inline_value;
            if (i + 1 >= argc) fail_usage("%s needs a value", name.c_str());
            return argv[++i];
        };
        // Refuses a value joined to an option that has none, as in "--quiet=1", which would
        // otherwise be dropped silently.
        auto flag = [&]() {
            if (inline_value != nullptr) fail_usage("%s takes no value", name.c_str());
        };
        if (name == "--help") {
            // Help acts as soon as it is reached: a mistake before it still ends the run with an
            // error, while arguments after it are not looked at.
            flag();
            write_standard_output(usage);
            close_standard_output();
            std::exit(exit_success);
        } else if (name == "--version") {
            flag();
            write_standard_output("vignprofile " LENS_PROFILES_VERSION "\n");
            close_standard_output();
            std::exit(exit_success);
        } else if (name == "--") {
            options_end = true;
        } else if (name == "-o") {
            cl.output = value();
            if (cl.output.empty()) fail_usage("-o: an empty folder name");
        } else if (name == "-j" || name == "--jobs") {
            long long jobs = 0;
            const char* text = value();
            // The range is checked on the wide type, so the narrowing below loses nothing. 0 is
            // refused as well, since in CommandLine it means that no number was asked for.
            if (!read_whole(text, 1, 4096, jobs))
                fail_usage("%s: expected a whole number of jobs from 1 to 4096, not '%s'", name.c_str(),
                           escaped_for_terminal(text).c_str());
            cl.jobs = static_cast<unsigned>(jobs);
        } else if (name == "--npoly") {
            long long npoly = 0;
            const char* text = value();
            // shadecurve fits 1 to 20 coefficients; 0 fits none and stops.
            if (!read_whole(text, -20, 20, npoly) || npoly == 0)
                fail_usage("--npoly: expected shadecurve's Npoly, -20 to -1 (even powers) or 1 to 20, not '%s'",
                           escaped_for_terminal(text).c_str());
            cl.npoly = static_cast<int>(npoly);
        } else if (name == "--quiet") {
            flag();
            cl.quiet = true;
        } else if (name == "--redo") {
            flag();
            cl.redo = true;
        } else if (name == "--lens") {
            given.lens = name_value("--lens", value());
            // Taking a value back counts as a setting option too, so an empty --lens after the
            // last image is also refused below.
            last_setting_option = "--lens";
        } else if (name == "--maker") {
            given.maker = name_value("--maker", value());
            last_setting_option = "--maker";
        } else if (name == "--mount") {
            given.mount = name_value("--mount", value());
            last_setting_option = "--mount";
        } else if (name == "--focal") {
            given.focal = positive_value("--focal", value(), " of millimetres");
            last_setting_option = "--focal";
        } else if (name == "--aperture") {
            given.aperture = positive_value("--aperture", value(), " (an f-number)");
            last_setting_option = "--aperture";
        } else if (name == "--distance") {
            given.distance = positive_value("--distance", value(), " of metres");
            last_setting_option = "--distance";
        } else if (name == "--crop") {
            given.crop = positive_value("--crop", value(), " (a crop factor)");
            last_setting_option = "--crop";
        } else {
            fail_usage("unknown option '%s'", escaped_for_terminal(a).c_str());
        }
    }
    if (cl.flats.empty()) fail_usage("no image or folder of images given");
    // An "-o" with an empty name has already ended the run in the loop, so an empty output here
    // means the option was not given.
    if (cl.output.empty()) fail_usage("no profile folder given: -o DIR");
    // In "a.tif -o out --focal 50" the focal length would describe nothing, which suggests that it
    // was meant for a.tif. Options of the whole run do not set the marker and may stand after the
    // images. The check for images comes first, so there is a last image for the message to speak
    // of.
    if (last_setting_option != nullptr)
        fail_usage("%s after the last image applies to no image: give it before the images it describes",
                   last_setting_option);
    return cl;
}
