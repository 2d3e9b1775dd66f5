#include "vignexport/report.h"

#include "common/report.h"
#include "vignexport/dng_opcodes.h"
#include "vignexport/pa_model.h"

#include <cmath>
#include <vector>

namespace {

// The unit roundoff of the x87's 64-bit significand, in which shadecurve
// forms and solves its normal equations.
constexpr double extended_roundoff = 0x1p-64;
// vign_params.dat writes eight significant digits: the solve should keep
// its error below half of the last one.
constexpr double written_digits_error = 5e-9;
// Evenly spaced radii for the condition estimate without measurements.
constexpr int condition_samples = 101;
// A rise smaller than this is the noise of a flat curve's fit.
constexpr double rise_limit = 0.01;

const double report_radii[] = {0.5, 0.7, 0.9, 1.0};

bool colours_fitted(const Params& params) { return params.fitted[0] && params.fitted[1] && params.fitted[2]; }

std::string fall_off(const Curve& curve, double t) {
    double v = std::exp(log_v(curve, t));
    return format("%6.2f EV %5.1f%%", -ev(curve, t), 100 * (1 - v));
}

// Each channel's fall-off at the report's radii, warning of a curve that
// turns upwards towards the edge.
std::string fall_off_table(const Run& run, const Params& params) {
    std::string out = "\nfall-off             r = 0.5           r = 0.7           r = 0.9           corner\n";
    for (int c = 1; c <= Nchannels; ++c) {
        out += format("%-18s", channel_name(c));
        if (!params.fitted[c - 1]) {
            out += "   not fitted (its line is all zeros)\n";
            continue;
        }
        Curve curve = channel_curve(params, c, run.radius);
        for (double t : report_radii) out += "  " + fall_off(curve, t);
        out += "\n";
        Rise rise = rise_towards_edge(curve);
        if (rise.ev > rise_limit)
            warn("%s: %s turns upwards towards the edge, %.3f EV from r = %.2f to r = %.2f: the fit is not a "
                 "fall-off", run.params_path.c_str(), channel_name(c), rise.ev, rise.from, rise.to);
    }
    return out;
}

std::string colour_shift(const Run& run, const Params& params) {
    if (!colours_fitted(params)) return "";
    double green = ev(channel_curve(params, 2, run.radius), 1);
    return format("\ncolour shift at the corner: red/green %+.3f EV, blue/green %+.3f EV\n",
                  ev(channel_curve(params, 1, run.radius), 1) - green,
                  ev(channel_curve(params, 3, run.radius), 1) - green);
}

// How far the one-curve forms stray from the run's channel.
std::string curve_forms(const Run& run, const Params& params) {
    const int c = run.channel;
    if (!params.fitted[c - 1]) return format("  lensfun, hugin, dng --radial: %s was not fitted\n", channel_name(c));
    std::string out;
    auto line = [&](const char* form, const Deviation& dev) {
        std::string label = format("%s, %s", form, channel_name(c));
        out += format("  %-40s %.4f EV at r = %.2f\n", label.c_str(), dev.ev, dev.at);
    };
    Curve curve = channel_curve(params, c, run.radius);
    Deviation d = deviation(pa_model(curve), curve, Target::illumination);
    line("lensfun pa", d);
    warn_stray(run, "lensfun pa curve", c, d);
    line("hugin fulla", d);
    warn_stray(run, "hugin fulla curve", c, d);
    d = deviation(radial_gain(fix_vignette_radial(curve)), curve, Target::gain);
    line("dng FixVignetteRadial", d);
    warn_stray(run, "dng FixVignetteRadial", c, d);
    return out;
}

// How far each colour's gain map strays, on the run's frame or the nominal one.
std::string gain_map_forms(const Run& run, const CommandLine& cl, const Params& params) {
    if (!colours_fitted(params)) return "  dng GainMap: channels 1 to 3 were not fitted\n";
    const bool given = run.size.width != 0;
    const ImageSize size = given ? run.size : nominal_size(run);
    std::vector<GainMap> maps = gain_maps(params, run.radius, size, cl.cfa.c_str(), gain_map_tolerance);
    std::string out = format("  dng GainMap, %u x %u points on %ux%u%s:", maps[0].points_h, maps[0].points_v,
                             size.width, size.height, given ? "" : " (give --size for your frame)");
    const char* const colours[] = {"red", "green", "blue"};
    const ColourDeviations d = check_gain_maps(run, params, maps, size);
    for (std::size_t c = 0; c < 3; ++c) out += format(" %s %.4f EV", colours[c], d[c].ev);
    return out + "\n";
}

// The condition of shadecurve's normal equations, warning when the digits
// that vign_params.dat writes are more than its solve resolves.
std::string condition(const Run& run, const Params& params, const Measurements* measurements) {
    std::vector<double> radii;
    std::string over;
    if (measurements != nullptr) {
        for (const Record& rec : measurements->records) radii.push_back(rec.r);
        over = format("over the %zu measured radii of %s", radii.size(), measurements->file.c_str());
    } else {
        for (int i = 0; i < condition_samples; ++i) radii.push_back(run.radius * i / (condition_samples - 1));
        over = format("over %d evenly spaced r from 0 to the corner", condition_samples);
    }
    double number = normal_condition(radii, params.Npoly, params.evenonly);
    if (!(number * extended_roundoff <= written_digits_error)) {
        double kept = std::floor(-std::log10(number * extended_roundoff));
        std::string trust = kept >= 1 ? format("only about %.0f of the 8 digits written are sound", kept)
                                      : std::string("none of the 8 digits written is sound");
        warn("%s: Npoly %d: the normal equations have condition number %.2g %s: solved in extended precision, "
             "%s", run.params_path.c_str(), params.Npoly, number, over.c_str(), trust.c_str());
    }
    return format("\nnormal equations of the fit: condition number %.2g %s\n", number, over.c_str());
}

std::string residuals_table(const Params& params, const Measurements& measurements) {
    std::string out = format("\nresiduals of the fit over %s (%zu records):\n", measurements.file.c_str(),
                             measurements.records.size());
    for (int c = 1; c <= Nchannels; ++c) {
        if (!params.fitted[c - 1]) continue;
        Residuals res = residuals(measurements, params, c);
        out += format("  %-18s RMS %.4f EV, largest %+.4f EV at r = %g (%d finite points)\n", channel_name(c),
                      res.rms, res.largest, res.at, res.points);
    }
    return out;
}

}  // namespace

ImageSize nominal_size(const Run& run) {
    return ImageSize{6000, static_cast<std::uint32_t>(std::lround(6000 / run.aspect))};
}

void warn_stray(const Run& run, const char* form, int channel, const Deviation& d) {
    if (d.ev > stray_limit)
        warn("%s: the %s strays %.3f EV from %s at r = %.2f, more than %.2f EV", run.params_path.c_str(), form, d.ev,
             channel_name(channel), d.at, stray_limit);
}

ColourDeviations check_gain_maps(const Run& run, const Params& params, const std::vector<GainMap>& maps,
                                 ImageSize size) {
    ColourDeviations d;
    // The two green sites share one map: one check, and one warning, per colour.
    for (int c = 1; c <= 3; ++c)
        for (const GainMap& map : maps)
            if (map.channel == c) {
                const auto k = static_cast<std::size_t>(c - 1);
                d[k] = gain_map_deviation(map, channel_curve(params, c, run.radius), size);
                warn_stray(run, "dng GainMap", c, d[k]);
                break;
            }
    return d;
}

std::string report(const Run& run, const CommandLine& cl, const Params& params, const Measurements* measurements) {
    std::string out = format("%s: %d coefficients%s; the corner at r = %g of the measurements\n",
                             run.params_path.c_str(), params.Npoly, params.evenonly ? " (even powers of r)" : "",
                             run.radius);
    out += fall_off_table(run, params);
    out += colour_shift(run, params);
    out += "\nlargest deviation from the curve over 0 <= r <= 1:\n";
    out += curve_forms(run, params);
    out += gain_map_forms(run, cl, params);
    out += condition(run, params, measurements);
    if (measurements != nullptr) out += residuals_table(params, *measurements);
    return out;
}
