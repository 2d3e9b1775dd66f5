// vignexport FORMAT [OPTION...] [RUN_DIR [OPTION...]]...: shadecurve's
// vignetting curves as a lensfun profile, a DNG opcode list, the options of
// hugin's fulla, or a report in stops.
#include "common/process_start.h"
#include "common/report.h"
#include "common/whole_file.h"
#include "vignexport/command_line.h"
#include "vignexport/curve.h"
#include "vignexport/dng_opcodes.h"
#include "vignexport/from_image.h"
#include "vignexport/hugin_options.h"
#include "vignexport/lensfun_xml.h"
#include "vignexport/measurements.h"
#include "vignexport/pa_model.h"
#include "vignexport/params.h"
#include "vignexport/report.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// -o naming one of the run's own inputs would put the export over the fit.
void refuse_output_over(const std::string& output, const std::string& input) {
    struct stat out, in;
    if (output.empty() || input.empty() || stat(output.c_str(), &out) != 0 || stat(input.c_str(), &in) != 0) return;
    if (out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        fail("-o %s is the input %s: writing would destroy it", output.c_str(), input.c_str());
}

// The curve of the run's --channel, refused when shadecurve left it out.
Curve chosen_curve(const Run& run, const Params& params) {
    if (!params.fitted[run.channel - 1])
        fail("%s: %s was not fitted (its line is all zeros: every bval was zero); pick another with --channel",
             run.params_path.c_str(), channel_name(run.channel));
    return channel_curve(params, run.channel, run.radius);
}

// A run without a value the format cannot do without is a command line
// that cannot be followed: the remedy is always an option to give.
void need(bool given, const Run& run, const char* what) {
    if (!given) fail_usage("%s: lensfun needs %s for this run", run.where.c_str(), what);
}

VignettingEntry lensfun_entry(const Run& run, const Params& params) {
    need(!run.maker.empty(), run, "--maker (or --from)");
    need(!run.model.empty(), run, "--model (or --from)");
    need(run.crop > 0, run, "--crop, the crop factor of the camera it was made with");
    need(run.focal > 0, run, "--focal (or --from)");
    need(run.aperture > 0, run, "--aperture (or --from)");
    Curve curve = chosen_curve(run, params);
    VignettingEntry e;
    e.maker = run.maker;
    e.model = run.model;
    e.mount = run.mount;
    e.crop = run.crop;
    e.aspect = run.aspect;
    e.focal = run.focal;
    e.aperture = run.aperture;
    e.distance = run.distance;
    e.pa = pa_model(curve);
    e.source = run.where;
    warn_stray(run, "lensfun pa curve", run.channel, deviation(e.pa, curve, Target::illumination));
    return e;
}

std::string dng(const CommandLine& cl, const Run& run, const Params& params) {
    if (cl.radial) {
        Curve curve = chosen_curve(run, params);
        FixVignetteRadial radial = fix_vignette_radial(curve);
        EvenPoly gain = radial_gain(radial);
        warn_stray(run, "dng FixVignetteRadial", run.channel, deviation(gain, curve, Target::gain));
        return cl.text ? opcode_listing(radial) : opcode_list(radial);
    }
    if (run.size.width == 0) fail_usage("%s: dng needs the image size: --size WIDTHxHEIGHT or --from IMAGE", run.where.c_str());
    for (int c = 1; c <= 3; ++c)
        if (!params.fitted[c - 1])
            fail("%s: %s was not fitted (every bval was zero): no gain map per colour; --radial writes one curve",
                 run.params_path.c_str(), channel_name(c));
    if (run.channel_given) fail_usage("--channel: the gain maps hold every colour's own curve; --radial takes one channel");
    std::vector<GainMap> maps = gain_maps(params, run.radius, run.size, cl.cfa.c_str(), gain_map_tolerance);
    check_gain_maps(run, params, maps, run.size);
    return cl.text ? opcode_listing(maps) : opcode_list(maps);
}

}  // namespace

int main(int argc, char** argv) {
    start_process();
    set_program_name("vignexport");
    CommandLine cl = read_command_line(argc, argv);
    if (cl.format == Format::dng && !cl.text && cl.output.empty() && isatty(STDOUT_FILENO))
        fail("dng: the binary opcode list would go to a terminal; give -o FILE, or --text for a listing");

    // Everything is read and checked before the first byte is written, so
    // a refused run never leaves half a profile behind.
    std::string out;
    std::vector<VignettingEntry> entries;
    for (Run& run : cl.runs) {
        for (const std::string* input : {&run.params_path, &run.measurements, &run.from})
            refuse_output_over(cl.output, *input);
        if (!run.from.empty()) take_from_image(run, cl.format == Format::lensfun);
        Params params = read_params(run.params_path);
        check_curves(params, run.radius);
        switch (cl.format) {
            case Format::lensfun:
                entries.push_back(lensfun_entry(run, params));
                break;
            case Format::hugin: {
                Curve curve = chosen_curve(run, params);
                EvenPoly pa = pa_model(curve);
                warn_stray(run, "hugin fulla curve", run.channel, deviation(pa, curve, Target::illumination));
                out += hugin_options(pa);
                break;
            }
            case Format::dng:
                out += dng(cl, run, params);
                break;
            case Format::report: {
                std::unique_ptr<Measurements> m;
                if (!run.measurements.empty())
                    m = std::make_unique<Measurements>(read_measurements(run.measurements));
                if (!out.empty()) out += "\n";
                out += report(run, cl, params, m.get());
                break;
            }
        }
    }
    if (cl.format == Format::lensfun) out = lensfun_document(entries);
    if (cl.output.empty()) {
        write_standard_output(out);
        close_standard_output();
    } else {
        write_whole_file_or_fail(cl.output, out);
    }
    return exit_success;
}
