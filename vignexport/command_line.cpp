#include "vignexport/command_line.h"

#include "common/option_values.h"
#include "common/report.h"
#include "common/text.h"
#include "common/whole_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>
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
    "  --channel N         the one curve of lensfun, hugin and dng --radial: channel N\n"
    "                      (1 red, 2 green, 3 blue, 4 mean); default the luminance\n"
    "  --maker TEXT, --model TEXT, --mount TEXT\n"
    "                      the lens, for lensfun\n"
    "  --crop F            crop factor of the camera the run was made with (lensfun)\n"
    "  --focal MM, --aperture N, --distance M\n"
    "                      focal length, f-number and focus distance of the run\n"
    "                      (distance default 1000, infinity focus); after the last\n"
    "                      run, of the photo to correct (dng, hugin, report)\n"
    "  --aspect W:H        aspect ratio of the frame (default 3:2)\n"
    "  --size WxH          the measured (active) area in pixels (dng)\n"
    "  --frame WxH         the frame raw converters show, centred in the measured area\n"
    "  --from IMAGE        maker, model, focal length, f-number, distance, size, frame,\n"
    "                      colour pattern and colour matrix from a raw file; for dng,\n"
    "                      hugin and report the photo to correct\n"
    "  --cfa PATTERN       colours of the 2x2 filter sites: RGGB (default), BGGR, GRBG, GBRG\n"
    "  --strength S        correct S of the fall-off in stops, 0 < S <= 1 (default 1)\n"
    "  --radial            dng: a FixVignetteRadial instead of the gain maps\n"
    "  --text              dng: a readable listing instead of the binary\n"
    "  --measurements FILE report: the residuals of the fit over the measurement file\n"
    "  --help, --version\n";

namespace {

const char* const formats[] = {"lensfun", "dng", "hugin", "report"};

// An option's value as it was given, with the option's name for messages.
struct Value {
    const char* option;
    const std::string& text;
};

double positive(const Value& v, const std::string& text) {
    double x;
    if (!read_real(text, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), x))
        fail_usage("%s: \"%s\" is not a positive number", v.option, text.c_str());
    return x;
}

double positive(const Value& v) { return positive(v, v.text); }

std::string file_name(const Value& v) {
    if (v.text.empty()) fail_usage("%s: an empty file name", v.option);
    return v.text;
}

// Lens names go into XML and into messages: printable UTF-8 only.
std::string name_text(const Value& v) {
    if (v.text.empty()) fail_usage("%s: an empty name", v.option);
    if (!is_printable_utf8(v.text)) fail_usage("%s: the name holds a control character or is not UTF-8", v.option);
    return v.text;
}

std::uint32_t pixels(const Value& v, std::string_view side) {
    // A DNG's area bounds are LONGs; a sensor of a million pixels on a side
    // is far beyond any camera, and keeps every product in range.
    if (side.find_first_not_of("0123456789") != std::string_view::npos)
        fail_usage("%s: \"%s\" is not WIDTHxHEIGHT in pixels", v.option, v.text.c_str());
    long long n;
    if (!read_whole(side, 2, 1000000, n))
        fail_usage("%s: \"%s\": each side must be 2 to 1000000 pixels", v.option, v.text.c_str());
    return static_cast<std::uint32_t>(n);
}

ImageSize image_size(const Value& v) {
    const std::size_t x = v.text.find('x');
    if (x == std::string::npos) fail_usage("%s: \"%s\" is not WIDTHxHEIGHT in pixels", v.option, v.text.c_str());
    const std::string_view s = v.text;
    return ImageSize{pixels(v, s.substr(0, x)), pixels(v, s.substr(x + 1))};
}

// W:H or one number, either way round: lensfun keeps the long side over the
// short one.  The long side over the short, not the inverse of the short
// over the long, so that 2:3 is the very double that 3:2 is and the two
// runs share one lens entry.
double aspect_ratio(const Value& v) {
    const std::size_t colon = v.text.find(':');
    double a = positive(v, v.text.substr(0, colon)), b = 1;
    if (colon != std::string::npos) b = positive(v, v.text.substr(colon + 1));
    const double ratio = std::max(a, b) / std::min(a, b);
    if (!(ratio <= aspect_max))
        fail_usage("%s: \"%s\": the long side of a frame is at most %g times its short side", v.option,
                   v.text.c_str(), aspect_max);
    return ratio;
}

int channel(const Value& v) {
    long long n;
    if (!read_whole(v.text, 1, 4, n)) fail_usage("%s: \"%s\": 1, 2, 3 or 4", v.option, v.text.c_str());
    return static_cast<int>(n);
}

double strength(const Value& v) {
    double s;
    if (!read_real(v.text, s) || !(s > 0 && s <= 1))
        fail_usage("%s: \"%s\": a number above 0 and at most 1", v.option, v.text.c_str());
    return s;
}

std::string cfa(const Value& v) {
    for (const char* pattern : {"RGGB", "BGGR", "GRBG", "GBRG"})
        if (v.text == pattern) return v.text;
    fail_usage("%s: \"%s\": RGGB, BGGR, GRBG or GBRG", v.option, v.text.c_str());
}

// Where an option's value goes.
enum class Scope {
    document,   // the whole output, wherever it is given
    run,        // every run named after it, until it is given again
    names_run,  // a run of its own, as a RUN_DIR is
};

// A row of the table of options: its name, whether it takes a value, its
// scope, and what it sets.  `apply` gets the document, and the settings of
// the runs to come (for Scope::names_run, a copy that becomes the run); it
// reads the value with one of the strict readers above, which refuse it as
// misuse.  A new option is a row here and its line in usage_text.
struct Option {
    const char* name;
    bool takes_value;
    Scope scope;
    void (*apply)(CommandLine& cl, Run& run, const Value& v);
};

const Option options[] = {
    {"-o", true, Scope::document, [](CommandLine& cl, Run&, const Value& v) { cl.output = file_name(v); }},
    {"--text", false, Scope::document, [](CommandLine& cl, Run&, const Value&) { cl.text = true; }},
    {"--radial", false, Scope::document, [](CommandLine& cl, Run&, const Value&) { cl.radial = true; }},
    {"--cfa", true, Scope::document,
     [](CommandLine& cl, Run&, const Value& v) {
         cl.cfa = cfa(v);
         cl.cfa_given = true;
     }},
    {"--strength", true, Scope::document, [](CommandLine& cl, Run&, const Value& v) { cl.strength = strength(v); }},
    {"--params", true, Scope::names_run,
     [](CommandLine&, Run& run, const Value& v) { run.params_path = run.where = file_name(v); }},
    {"--radius", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.radius = positive(v); }},
    {"--channel", true, Scope::run,
     [](CommandLine&, Run& run, const Value& v) {
         run.channel = channel(v);
         run.channel_given = true;
     }},
    {"--maker", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.maker = name_text(v); }},
    {"--model", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.model = name_text(v); }},
    {"--mount", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.mount = name_text(v); }},
    {"--crop", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.crop = positive(v); }},
    {"--focal", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.focal = positive(v); }},
    {"--aperture", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.aperture = positive(v); }},
    {"--distance", true, Scope::run,
     [](CommandLine&, Run& run, const Value& v) {
         run.distance = positive(v);
         run.distance_given = true;
     }},
    {"--aspect", true, Scope::run,
     [](CommandLine&, Run& run, const Value& v) {
         run.aspect = aspect_ratio(v);
         run.aspect_given = true;
     }},
    {"--size", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.size = image_size(v); }},
    {"--frame", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.frame = image_size(v); }},
    {"--from", true, Scope::run, [](CommandLine&, Run& run, const Value& v) { run.from = file_name(v); }},
    {"--measurements", true, Scope::run,
     [](CommandLine&, Run& run, const Value& v) { run.measurements = file_name(v); }},
};

const Option* find_option(const std::string& name) {
    for (const Option& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

// After the last run, these describe the photo that dng, hugin and report
// correct.
bool describes_photo(const char* option) {
    for (const char* name : {"--focal", "--aperture", "--distance", "--from", "--size", "--frame"})
        if (std::string_view(option) == name) return true;
    return false;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
    CommandLine cl;
    if (argc < 2) fail_usage("no FORMAT given: lensfun, dng, hugin or report");
    const std::string first = argv[1];
    if (first == "--help") {
        write_standard_output(usage_text);
        close_standard_output();
        end_process(exit_success);
    }
    if (first == "--version") {
        write_standard_output("vignexport " LENS_PROFILES_VERSION "\n");
        close_standard_output();
        end_process(exit_success);
    }
    bool known = false;
    for (int f = 0; f < 4; ++f)
        if (first == formats[f]) {
            cl.format = static_cast<Format>(f);
            known = true;
        }
    if (!known) fail_usage("unknown FORMAT \"%s\": lensfun, dng, hugin or report", first.c_str());

    Run settings;
    const char* last_option = nullptr;  // the last run option given since the last run
    const char* not_photo = nullptr;    // one since the last run that does not describe the photo
    double focal = 0, aperture = 0, distance = 0;  // given since the last run
    auto run_named = [&] {
        last_option = not_photo = nullptr;
        focal = aperture = distance = 0;
    };
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "--version") fail_usage("%s stands alone: vignexport %s", arg.c_str(), arg.c_str());
        if (arg.size() < 2 || arg[0] != '-') {
            Run run = settings;
            run.where = arg;
            run.params_path = arg + "/vign_params.dat";
            cl.runs.push_back(run);
            run_named();
            continue;
        }
        // --name=value, for the long options only.
        std::string value;
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const Option* option = find_option(arg);
        if (option == nullptr) fail_usage("unknown option %s", arg.c_str());
        if (!option->takes_value && equals != std::string::npos) fail_usage("%s takes no value", option->name);
        if (option->takes_value && equals == std::string::npos) {
            if (i + 1 >= argc) fail_usage("%s needs a value", option->name);
            value = argv[++i];
        }
        const Value v{option->name, value};
        switch (option->scope) {
            case Scope::document: option->apply(cl, settings, v); break;
            case Scope::run:
                option->apply(cl, settings, v);
                last_option = option->name;
                if (!describes_photo(option->name)) not_photo = option->name;
                if (option->name == std::string_view("--focal")) focal = settings.focal;
                if (option->name == std::string_view("--aperture")) aperture = settings.aperture;
                if (option->name == std::string_view("--distance")) distance = settings.distance;
                break;
            case Scope::names_run: {
                Run run = settings;
                option->apply(cl, run, v);
                cl.runs.push_back(run);
                run_named();
                break;
            }
        }
    }
    cl.photo = settings;
    if (cl.runs.empty()) {
        Run run = settings;
        run.where.assign(1, '.');  // assign(".") sets off a false -Wrestrict in g++ 12
        run.params_path = "vign_params.dat";
        cl.runs.push_back(run);
    } else if (last_option != nullptr) {
        if (cl.format == Format::lensfun || not_photo != nullptr)
            fail_usage("%s after the last run folder applies to no run: give it before the folder",
                       not_photo != nullptr ? not_photo : last_option);
        cl.photo_option = last_option;
        cl.photo_focal = focal;
        cl.photo_aperture = aperture;
        cl.photo_distance = distance;
    }
    if (cl.format != Format::dng && (cl.text || cl.radial))
        fail_usage("%s is an option of dng only", cl.text ? "--text" : "--radial");
    return cl;
}
