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
#include "vignexport/shading.h"

#include "run_interpolation/run_interpolation.h"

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

// A run without a value the format cannot do without is a command line
// that cannot be followed: the remedy is always an option to give.
void need(bool given, const Run& run, const char* what) {
    if (!given) fail_usage("%s: lensfun needs %s for this run", run.where.c_str(), what);
}

// The lensfun comment on what a run's pa curve stands for: no file names,
// which an XML comment could not hold safely.
std::string curve_note(const Shading& s, const Picture& p) {
    if (s.single_name != "the luminance") return s.single_name;
    return format("the luminance of red, green and blue, weights %.4f, %.4f, %.4f (%s)", p.luminance[0],
                  p.luminance[1], p.luminance[2],
                  p.luminance_from_camera ? "from the camera's colour matrix"
                                          : "Rec. 709's, as no camera colour matrix was given");
}

VignettingEntry lensfun_entry(const ReadRun& r, double strength) {
    const Run& run = r.run;
    need(!run.maker.empty(), run, "--maker (or --from)");
    need(!run.model.empty(), run, "--model (or --from)");
    need(run.crop > 0, run, "--crop, the crop factor of the camera it was made with");
    need(run.focal > 0, run, "--focal (or --from)");
    need(run.aperture > 0, run, "--aperture (or --from)");
    const Shading s = run_shading(r, r.picture, strength);
    need_single(s);
    const Curve curve = frame_curve(s);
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
    e.curve = curve_note(s, r.picture);
    if (strength != 1) e.curve += format(" at strength %g", strength);
    e.camera_maker = r.picture.camera_maker;
    e.camera_model = r.picture.camera_model;
    e.source = run.where;
    warn_stray(s.where, "lensfun pa curve", s.single_name, deviation(e.pa, curve, Target::illumination));
    return e;
}

// The gain maps' colour pattern: the file's where --from gives one.  A
// pattern that disagrees with the file can only put each colour's gains on
// another colour's sites, so here the file wins over the option.
std::string pattern(const CommandLine& cl, const Picture& p, const std::string& from) {
    if (!p.cfa_kind.empty())
        fail("--from: %s has %s: gain maps need a 2 x 2 pattern of red, green and blue; dng --radial writes one "
             "curve for every site", from.c_str(), p.cfa_kind.c_str());
    if (p.cfa.empty()) return cl.cfa;
    if (cl.cfa_given && cl.cfa != p.cfa)
        fail_usage("--cfa %s: %s's sensor has the pattern %s; a wrong pattern puts each colour's gains on another "
                   "colour's sites", cl.cfa.c_str(), from.c_str(), p.cfa.c_str());
    return p.cfa;
}

// `who` names the run, or the photo, in messages.
std::string dng(const CommandLine& cl, const Shading& s, const std::string& who, const std::string& from) {
    if (cl.radial) {
        need_single(s);
        const Curve curve = area_curve(s);
        FixVignetteRadial radial = fix_vignette_radial(curve);
        warn_stray(s.where, "dng FixVignetteRadial", s.single_name, deviation(radial_gain(radial), curve, Target::gain));
        return cl.text ? opcode_listing(radial) : opcode_list(radial);
    }
    const ImageSize size = s.picture.active;
    if (size.width == 0) fail_usage("%s: dng needs the image size: --size WIDTHxHEIGHT or --from IMAGE", who.c_str());
    for (int c = 1; c <= 3; ++c)
        if (!s.fitted[c - 1])
            fail("%s: %s was not fitted (every bval was zero): no gain map per colour; --radial writes one curve",
                 s.where.c_str(), channel_name(c));
    for (const Run& run : cl.runs)
        if (run.channel_given)
            fail_usage("--channel: the gain maps hold every colour's own curve; --radial takes one channel");
    const std::string cfa = pattern(cl, s.picture, from);
    const Curve colours[3] = {colour_curve(s, 1), colour_curve(s, 2), colour_curve(s, 3)};
    std::vector<GainMap> maps = gain_maps(colours, size, cfa.c_str(), gain_map_tolerance);
    check_gain_maps(s, maps, size);
    return cl.text ? opcode_listing(maps) : opcode_list(maps);
}

// The file a run's picture comes from, for messages: its own --from, or
// for the only run the photo's.
std::string picture_from(const CommandLine& cl, const ReadRun& r) {
    return cl.runs.size() == 1 ? cl.photo.from : r.run.from;
}

std::string hugin(const Shading& s) {
    need_single(s);
    const Curve curve = frame_curve(s);
    EvenPoly pa = pa_model(curve);
    warn_stray(s.where, "hugin fulla curve", s.single_name, deviation(pa, curve, Target::illumination));
    return hugin_options(pa);
}

// The raw files named by --from, each read once.
struct RawFiles {
    std::vector<std::pair<std::string, raw_metadata::RawMetadata>> read;
    const raw_metadata::RawMetadata* of(const Run& run) {
        if (run.from.empty()) return nullptr;
        for (const auto& [name, m] : read)
            if (name == run.from) return &m;
        read.emplace_back(run.from, read_from(run));
        return &read.back().second;
    }
};

// Whether dng, hugin and report correct the photo of a setting of its own:
// when that setting is given after the last run; with several runs, when
// the photo's --from is given after the last run or is every run's (runs
// each of a --from of their own are reported one by one); with one run,
// when the run knows its setting and the photo's file names its own, to
// check the one against the other.
bool interpolates(const CommandLine& cl) {
    if (cl.photo_focal != 0 || cl.photo_aperture != 0 || cl.photo_distance != 0) return true;
    if (cl.photo.from.empty()) return false;
    bool all = true;
    for (const Run& run : cl.runs) all = all && run.from == cl.photo.from;
    if (cl.runs.size() > 1) return all || cl.runs.back().from != cl.photo.from;
    return cl.runs[0].focal != 0 && cl.runs[0].aperture != 0;
}

// dng, hugin or report of one run as it is, for `picture`.
std::string one_run(const CommandLine& cl, const ReadRun& r, const Picture& picture) {
    const Shading s = run_shading(r, picture, cl.strength);
    switch (cl.format) {
        case Format::dng: return dng(cl, s, r.run.where, picture_from(cl, r));
        case Format::hugin: return hugin(s);
        default: {
            std::unique_ptr<Measurements> m;
            if (!r.run.measurements.empty()) m = std::make_unique<Measurements>(read_measurements(r.run.measurements));
            return report(s, &r, m.get());
        }
    }
}

const char* format_name(Format f) {
    static const char* const names[] = {"lensfun", "dng", "hugin", "report"};
    return names[static_cast<int>(f)];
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
    RawFiles files;
    std::vector<ReadRun> runs;
    for (Run& run : cl.runs) {
        for (const std::string* input : {&run.params_path, &run.measurements, &run.from})
            refuse_output_over(cl.output, *input);
        ReadRun r;
        const raw_metadata::RawMetadata* m = files.of(run);
        // The lensfun form takes a run's lens and setting from its own raw
        // file; the others take only the photo's picture from theirs.
        if (m != nullptr && cl.format == Format::lensfun) take_from_image(run, true, *m);
        r.run = run;
        r.params = read_params(run.params_path);
        check_curves(r.params, run.radius);
        r.picture = picture_of(run, m);
        r.run.aspect = r.picture.aspect;
        runs.push_back(r);
    }

    std::string out;
    if (cl.format == Format::lensfun) {
        std::vector<VignettingEntry> entries;
        for (const ReadRun& r : runs) entries.push_back(lensfun_entry(r, cl.strength));
        out = lensfun_document(entries);
    } else if (interpolates(cl)) {
        const Picture photo = picture_of(cl.photo, files.of(cl.photo));
        const double focal = cl.photo_focal != 0 ? cl.photo_focal : photo.focal;
        const double aperture = cl.photo_aperture != 0 ? cl.photo_aperture : photo.f_number;
        const double distance = cl.photo_distance != 0 ? cl.photo_distance
                                : photo.distance != 0  ? photo.distance
                                                       : run_interpolation::unknown_distance;
        if (focal == 0 || aperture == 0)
            fail_usage("%s: the photo's %s is needed to interpolate between the runs: --from PHOTO, or --focal and "
                       "--aperture after the last run", format_name(cl.format),
                       focal == 0 ? "focal length" : "f-number");
        // One run is only checked against the photo's setting, and then
        // taken as it is, its fit judged as ever.
        const Shading s = interpolated_shading(runs, photo, focal, aperture, distance, cl.strength);
        if (runs.size() == 1) {
            out = one_run(cl, runs[0], photo);
        } else {
            switch (cl.format) {
                case Format::dng: out = dng(cl, s, "the photo", cl.photo.from); break;
                case Format::hugin: out = hugin(s); break;
                default: out = report(s, nullptr, nullptr); break;
            }
        }
    } else if (runs.size() == 1) {
        out = one_run(cl, runs[0], picture_of(cl.photo, files.of(cl.photo)));
    } else {
        if (cl.format != Format::report)
            fail_usage("%s takes one run, %zu were given; to interpolate between them give the photo's setting: "
                       "--from PHOTO, or --focal and --aperture after the last run",
                       format_name(cl.format), runs.size());
        // Runs reported one by one, of no photo: what follows the last is of none.
        if (cl.photo_option != nullptr)
            fail_usage("%s after the last run folder applies to no run: give it before the folder", cl.photo_option);
        for (const ReadRun& r : runs) {
            if (!out.empty()) out += "\n";
            out += one_run(cl, r, r.picture);
        }
    }
    if (cl.output.empty()) {
        write_standard_output(out);
        close_standard_output();
    } else {
        write_whole_file_or_fail(cl.output, out);
    }
    return exit_success;
}
