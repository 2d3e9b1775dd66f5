#include "vignexport/command_line.h"

#include "vignexport/fail.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

const char* const usage_text =
    "Usage: vignexport FORMAT [OPTION...] [RUN_DIR [OPTION...]]...\n"
    "Turns the vignetting curves of shadecurve (vign_params.dat in each RUN_DIR,\n"
    "default the current folder) into the forms raw converters read.\n"
    "Options apply to the run folders that follow them, until given again.\n"
    "\n"
    "FORMAT:\n"
    "  lensfun   a lens database document of lensfun (pa model); several runs merge\n"
    "  dng       a DNG opcode list: a GainMap per colour site (OpcodeList2), or\n"
    "            with --radial one FixVignetteRadial (OpcodeList3)\n"
    "  hugin     the vignetting options of hugin's fulla for a linear TIFF\n"
    "  report    the fall-off in stops and percent, and how well each form follows it\n"
    "\n"
    "Options:\n"
    "  -o FILE             write to FILE instead of standard output\n"
    "  --params FILE       a run read from FILE instead of RUN_DIR/vign_params.dat\n"
    "  --radius R          the r of the measurements at the corner (default 1)\n"
    "  --channel N         the curve of channel N (1 red, 2 green, 3 blue, 4 mean;\n"
    "                      default 4) for lensfun, hugin and dng --radial\n"
    "  --maker TEXT, --model TEXT, --mount TEXT\n"
    "                      the lens, for lensfun\n"
    "  --crop F            crop factor of the camera the run was made with (lensfun)\n"
    "  --focal MM, --aperture N, --distance M\n"
    "                      focal length, f-number and focus distance of the run\n"
    "                      (lensfun; distance default 1000, infinity focus)\n"
    "  --aspect W:H        aspect ratio of the frame (default 3:2)\n"
    "  --size WxH          the image area in pixels (dng)\n"
    "  --from IMAGE        maker, model, focal length, f-number and size from a raw file\n"
    "  --cfa PATTERN       colours of the 2x2 filter sites: RGGB (default), BGGR, GRBG, GBRG\n"
    "  --radial            dng: a FixVignetteRadial instead of the gain maps\n"
    "  --text              dng: a readable listing instead of the binary\n"
    "  --measurements FILE report: the residuals of the fit over the measurement file\n"
    "  --help, --version\n";

namespace {

const char* const formats[] = {"lensfun", "dng", "hugin", "report"};

double positive_number(const std::string& option, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(begin, &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || !(v > 0) || errno == ERANGE)
        fail("%s: \"%s\" is not a positive number", option.c_str(), text.c_str());
    return v;
}

std::uint32_t pixels(const std::string& option, const std::string& text, std::string_view part) {
    // A DNG's area bounds are LONGs; a sensor of a million pixels on a side
    // is far beyond any camera, and keeps every product in range.
    std::uint32_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9' || v > 1000000) fail("%s: \"%s\" is not WIDTHxHEIGHT in pixels", option.c_str(), text.c_str());
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (part.empty() || v < 2 || v > 1000000)
        fail("%s: \"%s\": each side must be 2 to 1000000 pixels", option.c_str(), text.c_str());
    return v;
}

double aspect_ratio(const std::string& option, const std::string& text) {
    std::size_t colon = text.find(':');
    double ratio = colon == std::string::npos
                       ? positive_number(option, text)
                       : positive_number(option, text.substr(0, colon)) / positive_number(option, text.substr(colon + 1));
    // Either way round: lensfun keeps the long side over the short one.
    return ratio < 1 ? 1 / ratio : ratio;
}

// Lens names go into XML and into messages: printable UTF-8 only.
std::string name_text(const std::string& option, const std::string& text) {
    if (text.empty()) fail("%s: an empty name", option.c_str());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = s[i];
        std::size_t follow = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 4;
        bool bad = c < 0x20 || c == 0x7f || follow == 4 || i + follow >= text.size() + (follow == 0);
        for (std::size_t k = 1; !bad && k <= follow; ++k) bad = (s[i + k] & 0xc0) != 0x80;
        if (bad) fail("%s: the name holds a control character or is not UTF-8", option.c_str());
        i += follow;
    }
    return text;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
    CommandLine cl;
    if (argc < 2) fail("no FORMAT given: lensfun, dng, hugin or report (vignexport --help tells more)");
    std::string first = argv[1];
    if (first == "--help") {
        std::fputs(usage_text, stdout);
        write_output("", "");
        std::exit(0);
    }
    if (first == "--version") {
        write_output("", "vignexport " LENS_PROFILES_VERSION "\n");
        std::exit(0);
    }
    bool known = false;
    for (int f = 0; f < 4; ++f)
        if (first == formats[f]) {
            cl.format = static_cast<Format>(f);
            known = true;
        }
    if (!known) fail("unknown FORMAT \"%s\": lensfun, dng, hugin or report", first.c_str());

    Run settings;
    std::string last_option;  // the last option given since the last run
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inline_value = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inline_value = true;
        }
        auto take = [&]() -> std::string {
            if (inline_value) return value;
            if (i + 1 >= argc) fail("%s needs a value", arg.c_str());
            return argv[++i];
        };
        auto flag = [&]() {
            if (inline_value) fail("%s takes no value", arg.c_str());
        };
        if (arg == "--help" || arg == "--version") {
            fail("%s stands alone: vignexport %s", arg.c_str(), arg.c_str());
        } else if (arg == "-o") {
            cl.output = take();
            if (cl.output.empty()) fail("-o: an empty file name");
        } else if (arg == "--text") {
            flag();
            cl.text = true;
        } else if (arg == "--radial") {
            flag();
            cl.radial = true;
        } else if (arg == "--cfa") {
            cl.cfa = take();
            if (cl.cfa != "RGGB" && cl.cfa != "BGGR" && cl.cfa != "GRBG" && cl.cfa != "GBRG")
                fail("--cfa: \"%s\": RGGB, BGGR, GRBG or GBRG", cl.cfa.c_str());
        } else if (arg == "--params") {
            Run run = settings;
            run.params_path = run.where = take();
            if (run.where.empty()) fail("--params: an empty file name");
            cl.runs.push_back(run);
            last_option.clear();
            continue;
        } else if (arg == "--radius") {
            settings.radius = positive_number(arg, take());
        } else if (arg == "--channel") {
            std::string n = take();
            if (n.size() != 1 || n[0] < '1' || n[0] > '4') fail("--channel: \"%s\": 1, 2, 3 or 4", n.c_str());
            settings.channel = n[0] - '0';
            settings.channel_given = true;
        } else if (arg == "--maker") {
            settings.maker = name_text(arg, take());
        } else if (arg == "--model") {
            settings.model = name_text(arg, take());
        } else if (arg == "--mount") {
            settings.mount = name_text(arg, take());
        } else if (arg == "--crop") {
            settings.crop = positive_number(arg, take());
        } else if (arg == "--focal") {
            settings.focal = positive_number(arg, take());
        } else if (arg == "--aperture") {
            settings.aperture = positive_number(arg, take());
        } else if (arg == "--distance") {
            settings.distance = positive_number(arg, take());
        } else if (arg == "--aspect") {
            settings.aspect = aspect_ratio(arg, take());
            settings.aspect_given = true;
        } else if (arg == "--size") {
            std::string s = take();
            std::size_t x = s.find('x');
            if (x == std::string::npos) fail("%s: \"%s\" is not WIDTHxHEIGHT in pixels", arg.c_str(), s.c_str());
            settings.size.width = pixels(arg, s, std::string_view(s).substr(0, x));
            settings.size.height = pixels(arg, s, std::string_view(s).substr(x + 1));
        } else if (arg == "--from") {
            settings.from = take();
            if (settings.from.empty()) fail("--from: an empty file name");
        } else if (arg == "--measurements") {
            settings.measurements = take();
            if (settings.measurements.empty()) fail("--measurements: an empty file name");
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option %s (vignexport --help lists them)", arg.c_str());
        } else {
            Run run = settings;
            run.where = arg;
            run.params_path = arg + "/vign_params.dat";
            cl.runs.push_back(run);
            last_option.clear();
            continue;
        }
        if (arg != "-o" && arg != "--text" && arg != "--radial" && arg != "--cfa") last_option = arg;
    }
    if (cl.runs.empty()) {
        Run run = settings;
        run.where.assign(1, '.');  // assign(".") sets off a false -Wrestrict in g++ 12
        run.params_path = "vign_params.dat";
        cl.runs.push_back(run);
    } else if (!last_option.empty()) {
        fail("%s after the last run folder applies to no run: give it before the folder", last_option.c_str());
    }
    if (cl.format != Format::dng && (cl.text || cl.radial))
        fail("%s is an option of dng only", cl.text ? "--text" : "--radial");
    if ((cl.format == Format::dng || cl.format == Format::hugin) && cl.runs.size() > 1)
        fail("%s takes one run, %zu were given", formats[static_cast<int>(cl.format)], cl.runs.size());
    return cl;
}
