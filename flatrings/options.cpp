/*
 * Turns the argument vector into an Options in one pass from left to right, then checks the rules
 * that span several arguments. The value readers each take one option's text and either give back
 * a number within range or stop the run through fail_usage(). Results are stored over the defaults
 * of Options, so the last of a repeated option wins. Options and images may come in any order,
 * which is why the checks on their combination wait until the loop is done.
 */
#include "flatrings/options.h"

#include "common/option_values.h"
#include "common/report.h"
#include "common/whole_file.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

const char usage[] =
    "Usage: flatrings [options] IMAGE [SECOND_IMAGE]\n"
    "Measures the level of each colour channel in rings about the centre of a\n"
    "photograph of an evenly lit target, and writes the records that shadecurve\n"
    "fits: r, then red, green and blue of IMAGE, then red, green and blue of\n"
    "SECOND_IMAGE (or of IMAGE again).\n"
    "\n"
    "IMAGE is a camera raw file (read through LibRaw, from the sensor's own\n"
    "linear counts less black) or a linear 16-bit integer or 32-bit float RGB TIFF.\n"
    "\n"
    "SECOND_IMAGE, when given, is the same target shot with the camera turned by\n"
    "180 degrees about the lens axis: the pair tells a light gradient across the\n"
    "target from a lens decentred on the sensor.\n"
    "\n"
    "Options:\n"
    "  -o FILE          write the records to FILE instead of standard output\n"
    "  --rings N        N rings of equal width from r = 0 to 1 (default 100, at most 9999)\n"
    "  --center X,Y     the centre in pixels of the visible area (default its middle)\n"
    "  --center optical the rings about the optical centre that the pair shows\n"
    "  --sectors S      S sectors in each of the 16 rings of the polar grid of the\n"
    "                   quality figures (default 8, from 4 to 32)\n"
    "  --quality FILE   write the quality figures to FILE as a table\n"
    "  --quiet          no summary and figure lines for each image on standard error\n"
    "  --threads N      at most N threads (default: one per core it may use, at most 8)\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "r is the distance from the centre over half the diagonal of the visible area.\n";

// The range check comes before the cast, so narrowing from long long to unsigned loses nothing.
// The limits stand again in the message and in the usage text; change them together.
unsigned read_rings(const char* text) {
    long long value = 0;
    if (!read_whole(text, 1, 9999, value)) fail_usage("--rings: expected a whole number from 1 to 9999, not '%s'", text);
    return static_cast<unsigned>(value);
}

// A program that runs several flatrings at once gives each its share of
// the cores; more threads than a machine has cores are never of use.
unsigned read_threads(const char* text) {
    // 0 is refused although Options uses it for "as many as the cores": leaving the option out is
    // how to ask for that.
    long long value = 0;
    if (!read_whole(text, 1, 1024, value))
        fail_usage("--threads: expected a whole number from 1 to 1024, not '%s'", text);
    return static_cast<unsigned>(value);
}

unsigned read_sectors(const char* text) {
    // The upper limit also sizes the arrays of SectorEdges, so a larger count let through here
    // would write past them. The usage text spells out 4, 32 and 8 as plain digits and does not
    // follow the constants.
    long long value = 0;
    if (!read_whole(text, min_sectors, max_sectors, value))
        fail_usage("--sectors: expected a whole number from %u to %u, not '%s'", min_sectors, max_sectors, text);
    return static_cast<unsigned>(value);
}

void read_center(const char* text, Options& o) {
    const std::string_view whole = text;
    // Both flags are set afresh on each call, so a later --center replaces an earlier one: "10,20"
    // after "optical" clears optical again.
    o.centred = false;
    o.optical = whole == "optical";
    if (o.optical) return;
    // The test for a missing comma has to come first: npos + 1 wraps to 0, and the whole text
    // would then be read as the second coordinate.
    const std::size_t comma = whole.find(',');
    if (comma == std::string_view::npos || !read_real(whole.substr(0, comma), o.cx) || !read_real(whole.substr(comma + 1), o.cy))
        fail_usage("--center: expected X,Y in pixels, for instance 3000,2000, or optical, not '%s'", text);
}

// --help and --version end the run here, once their text is known to have
// reached standard output whole.
[[noreturn]] void show_and_end(const std::string& text) {
    write_standard_output(text);
    close_standard_output();
    end_process(exit_success);
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    int images = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Captures i by reference and moves it on, so the loop does not meet the value again as an
        // argument. The next argument is taken as it stands, even when it begins with '-'.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) fail_usage("%s needs a value", name);
            return argv[++i];
        };
        // A lone "-" fails the test of a[1] and so counts as an image name, as does whatever
        // follows "--".
        if (!options_end && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--help") == 0) {
                show_and_end(usage);
            } else if (std::strcmp(a, "--version") == 0) {
                show_and_end(std::string("flatrings ") + LENS_PROFILES_VERSION + "\n");
            } else if (std::strcmp(a, "--quiet") == 0) {
                o.quiet = true;
            } else if (std::strcmp(a, "-o") == 0) {
                o.output = value("-o");
                // An empty name is refused because an empty output already stands for standard
                // output.
                if (o.output.empty()) fail_usage("-o: an empty file name");
            } else if (std::strcmp(a, "--rings") == 0) {
                o.rings = read_rings(value("--rings"));
            } else if (std::strncmp(a, "--rings=", 8) == 0) {
                // The 8 is the length of "--rings=", both for the comparison and for the step to
                // the value; the other "=" forms pair their counts the same way.
                o.rings = read_rings(a + 8);
            } else if (std::strcmp(a, "--threads") == 0) {
                o.threads = read_threads(value("--threads"));
            } else if (std::strncmp(a, "--threads=", 10) == 0) {
                o.threads = read_threads(a + 10);
            } else if (std::strcmp(a, "--sectors") == 0) {
                o.sectors = read_sectors(value("--sectors"));
            } else if (std::strncmp(a, "--sectors=", 10) == 0) {
                o.sectors = read_sectors(a + 10);
            } else if (std::strcmp(a, "--quality") == 0) {
                o.quality = value("--quality");
                if (o.quality.empty()) fail_usage("--quality: an empty file name");
            } else if (std::strncmp(a, "--quality=", 10) == 0) {
                o.quality = a + 10;
                if (o.quality.empty()) fail_usage("--quality: an empty file name");
            } else if (std::strcmp(a, "--center") == 0) {
                read_center(value("--center"), o);
            } else if (std::strncmp(a, "--center=", 9) == 0) {
                read_center(a + 9, o);
            } else if (std::strcmp(a, "--") == 0) {
                options_end = true;
            } else {
                fail_usage("unknown option '%s'", a);
            }
            continue;
        }
        if (images == 0)
            o.image = a;
        else if (images == 1)
            o.second_image = a;
        else
            fail_usage("more than two images given ('%s')", a);
        ++images;
    }
    if (images == 0) fail_usage("no image given");
    if (o.optical && images < 2)
        fail_usage("--center optical needs the 180-degree pair: a second image of the target shot with the camera "
                   "turned by 180 degrees about the lens axis");
    // Without the first test a plain run would be refused, since both names are empty by default
    // and compare equal.
    if (!o.output.empty() && o.output == o.quality) fail_usage("-o and --quality name the same file '%s'", o.output.c_str());
    return o;
}
