/*
 * Turns fitted parameters into the curves an output is made from, either one run's or a weighted
 * blend of several. run_shading evaluates each channel and lets single_of pick the one curve;
 * interpolated_shading calls it for each run and blends the results channel by channel. The
 * strength is stored beside the curves and not put on them there: area_curve, frame_curve and
 * colour_curve set it on the copies they hand out. Code that reads single or channel directly
 * therefore gets a curve without the shading's strength.
 */
#include "vignexport/shading.h"

#include "common/report.h"
#include "run_interpolation/run_interpolation.h"

#include <algorithm>

namespace {

std::string luminance_text(const Picture& p) {
    return format("the luminance of red, green and blue, weights %.4f, %.4f, %.4f (%s)", p.luminance[0],
                  p.luminance[1], p.luminance[2], p.luminance_source.c_str());
}

// The run's one curve: --channel N, else the luminance of its colours
// (channel 4 when shadecurve fitted no colour of its own).
void single_of(const ReadRun& r, const Picture& picture, Shading& s) {
    const Run& run = r.run;
    const Params& params = r.params;
    // Channel 0 stands for no --channel; the others count from 1, so channel 2 has its flag in
    // fitted[1].
    if (run.channel != 0) {
        s.single = channel_curve(params, run.channel, run.radius);
        s.single_name = channel_name(run.channel);
        s.single_text = s.single_name + ", as --channel asks";
        // This is the one branch that can clear single_fitted. It does not stop the run here;
        // need_single does that when called.
        s.single_fitted = params.fitted[run.channel - 1];
    } else if (s.colours) {
        s.single = luminance_curve(params, run.radius, picture.luminance);
        s.single_name = "the luminance";
        s.single_text = luminance_text(picture);
        check_curve(s.single, (run.params_path + ": the luminance").c_str());
    } else {
        s.single = channel_curve(params, 4, run.radius);
        s.single_name = channel_name(4);
        s.single_text = s.single_name + ", as shadecurve fitted no colour of its own (every bval was zero)";
    }
}

std::string setting_text(double focal, double aperture, double distance) {
    return format("%g mm f/%g, %g m", focal, aperture, distance);
}

}  // namespace

Shading run_shading(const ReadRun& r, const Picture& picture, double strength) {
    Shading s;
    s.where = r.run.params_path;
    // single_of reads colours to choose between the luminance and channel 4, so this is set before
    // the call.
    s.colours = r.params.fitted[0] && r.params.fitted[1] && r.params.fitted[2];
    for (int c = 1; c <= Nchannels; ++c) {
        s.fitted[c - 1] = r.params.fitted[c - 1];
        // A curve is made even for a channel that was not fitted; fitted has to be consulted
        // before it is used.
        s.channel[c - 1] = channel_curve(r.params, c, r.run.radius);
    }
    single_of(r, picture, s);
    s.strength = strength;
    s.picture = picture;
    return s;
}

Shading interpolated_shading(const std::vector<ReadRun>& runs, const Picture& photo, double focal, double aperture,
                             double distance, double strength) {
    std::vector<run_interpolation::Setting> settings;
    for (const ReadRun& r : runs) {
        // A focal length or aperture of 0 means not given. The distance is not checked here and
        // goes on to the weighting as it is.
        if (r.run.focal == 0 || r.run.aperture == 0)
            fail_usage("%s: to interpolate between the runs each needs its --focal and --aperture, given before it",
                       r.run.where.c_str());
        // One setting is added per run in the order of runs, so an index into settings, the
        // weights or by_distance's order names the same run.
        settings.push_back({r.run.focal, r.run.aperture, r.run.distance});
    }
    const run_interpolation::Setting setting{focal, aperture, distance};
    const run_interpolation::FocalRange range = run_interpolation::focal_range(settings);
    const run_interpolation::Weights w = run_interpolation::weights(settings, setting, range);
    const std::string photo_text = setting_text(focal, aperture, distance);
    // Without coverage the run ends before anything is blended, since no run is near enough to
    // carry weight.
    if (!w.covered) {
        std::vector<std::size_t> order = run_interpolation::by_distance(settings, setting, range);
        std::string nearest;
        // The message names two runs at most, or the single one when only one was given.
        for (std::size_t k = 0; k < std::min<std::size_t>(2, order.size()); ++k) {
            const ReadRun& r = runs[order[k]];
            nearest += format("%s%s (%s) at %.3g", k > 0 ? ", then " : "", r.run.where.c_str(),
                              setting_text(r.run.focal, r.run.aperture, r.run.distance).c_str(),
                              run_interpolation::distance(settings[order[k]], setting, range));
        }
        fail("the photo's setting, %s, lies farther than %g from every run, where the lens database corrects "
             "nothing: nearest %s; measure a run nearer to it",
             photo_text.c_str(), run_interpolation::cutoff_distance, nearest.c_str());
    }

    Shading s;
    s.where = "the curve for " + photo_text;
    // These start true and are ANDed over the runs: a colour fitted in two runs of three ends up
    // false, since its blend would include a curve that was never fitted.
    s.colours = true;
    for (bool& f : s.fitted) f = true;
    std::vector<Curve> singles, channels[Nchannels];
    std::vector<double> used;
    s.interpolation = format("interpolated for the photo's setting, %s, between the runs as the lens database "
                             "does (focal lengths scaled over %g to %g mm):\n",
                             photo_text.c_str(), range.min, range.max);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ReadRun& r = runs[i];
        // The photo's picture is passed in place of the run's own, so the luminance of every run
        // is weighed alike and the single curves can be blended.
        Shading one = run_shading(r, photo, strength);
        s.colours = s.colours && one.colours;
        for (int c = 0; c < Nchannels; ++c) s.fitted[c] = s.fitted[c] && one.fitted[c];
        if (i == 0) {
            s.single_name = one.single_name;
            s.single_text = one.single_text;
        } else if (one.single_name != s.single_name) {
            fail_usage("%s: its one curve is %s, the runs before it %s: give all runs one --channel",
                       r.run.where.c_str(), one.single_name.c_str(), s.single_name.c_str());
        }
        // Checked on each run's own shading, whose message names that run. The blended shading
        // keeps single_fitted at its default of true, which holds because a run that fails does
        // not get past this line.
        need_single(one);
        singles.push_back(one.single);
        for (int c = 0; c < Nchannels; ++c) channels[c].push_back(one.channel[c]);
        s.interpolation += format("  %-30s %-22s distance %.4f  weight %.4f\n", r.run.where.c_str(),
                                  setting_text(r.run.focal, r.run.aperture, r.run.distance).c_str(),
                                  run_interpolation::distance(settings[i], setting, range), w.weight[i]);
    }
    // singles and each list of channels were filled in the order of runs, which is the order of
    // the weights.
    s.single = blend(singles, w.weight);
    for (int c = 0; c < Nchannels; ++c) s.channel[c] = blend(channels[c], w.weight);
    s.strength = strength;
    s.picture = photo;
    return s;
}

void need_single(const Shading& s) {
    if (!s.single_fitted)
        fail("%s: %s was not fitted (its line is all zeros: every bval was zero); pick another with --channel",
             s.where.c_str(), s.single_name.c_str());
}

Curve area_curve(const Shading& s) {
    // A copy takes the strength, so the shading itself stays unchanged and can serve further
    // calls.
    Curve c = s.single;
    c.strength = s.strength;
    return c;
}

// The strength is set first, in the measured area, and the result is then carried over to the
// frame by the picture's frame_scale.
Curve frame_curve(const Shading& s) { return in_frame(area_curve(s), s.picture.frame_scale); }

Curve colour_curve(const Shading& s, int channel) {
    // channel counts from 1 as on the command line, so 1 reads channel[0].
    Curve c = s.channel[channel - 1];
    c.strength = s.strength;
    return c;
}
