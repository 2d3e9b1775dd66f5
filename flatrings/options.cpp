#include "flatrings/options.h"

#include "flatrings/fail.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    "Options:\n"
    "  -o FILE        write the records to FILE instead of standard output\n"
    "  --rings N      N rings of equal width from r = 0 to 1 (default 100, at most 9999)\n"
    "  --center X,Y   the centre in pixels of the visible area (default its middle)\n"
    "  --quiet        no summary line for each image on standard error\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "r is the distance from the centre over half the diagonal of the visible area.\n";

unsigned read_rings(const char* text) {
    // Digits only: a sign, a fraction or trailing letters are a typing slip.
    unsigned long value = 0;
    bool ok = *text != '\0';
    for (const char* c = text; *c && ok; ++c) {
        ok = *c >= '0' && *c <= '9';
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        if (value > 9999) ok = false;
    }
    if (!ok || value == 0) fail("--rings: expected a whole number from 1 to 9999, not '%s'", text);
    return static_cast<unsigned>(value);
}

bool read_number(const char* begin, const char* end, double& value) {
    if (begin == end) return false;
    std::string text(begin, end);
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &stop);
    return *stop == '\0' && errno == 0 && std::isfinite(value) && !std::isspace(static_cast<unsigned char>(text[0]));
}

void read_center(const char* text, Options& o) {
    const char* comma = std::strchr(text, ',');
    if (!comma || !read_number(text, comma, o.cx) || !read_number(comma + 1, comma + std::strlen(comma), o.cy))
        fail("--center: expected X,Y in pixels, for instance 3000,2000, not '%s'", text);
    o.centred = false;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    int images = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) fail("%s needs a value; see flatrings --help", name);
            return argv[++i];
        };
        if (!options_end && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--help") == 0) {
                std::fputs(usage, stdout);
                std::exit(std::fflush(stdout) == 0 ? 0 : 1);
            } else if (std::strcmp(a, "--version") == 0) {
                std::printf("flatrings %s\n", LENS_PROFILES_VERSION);
                std::exit(std::fflush(stdout) == 0 ? 0 : 1);
            } else if (std::strcmp(a, "--quiet") == 0) {
                o.quiet = true;
            } else if (std::strcmp(a, "-o") == 0) {
                o.output = value("-o");
                if (o.output.empty()) fail("-o: an empty file name");
            } else if (std::strcmp(a, "--rings") == 0) {
                o.rings = read_rings(value("--rings"));
            } else if (std::strncmp(a, "--rings=", 8) == 0) {
                o.rings = read_rings(a + 8);
            } else if (std::strcmp(a, "--center") == 0) {
                read_center(value("--center"), o);
            } else if (std::strncmp(a, "--center=", 9) == 0) {
                read_center(a + 9, o);
            } else if (std::strcmp(a, "--") == 0) {
                options_end = true;
            } else {
                fail("unknown option '%s'; see flatrings --help", a);
            }
            continue;
        }
        if (images == 0)
            o.image = a;
        else if (images == 1)
            o.second_image = a;
        else
            fail("more than two images given ('%s'); see flatrings --help", a);
        ++images;
    }
    if (images == 0) fail("no image given; see flatrings --help");
    return o;
}
