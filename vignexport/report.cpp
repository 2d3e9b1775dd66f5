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

std::string fall_off(const Curve& curve, double t) {
    double v = std::exp(log_v(curve, t));
    return format("%6.2f EV %5.1f%%", -ev(curve, t), 100 * (1 - v));
}

std::string fall_off_row(const std::string& name, const Curve& curve) {
    std::string out = format("%-18s", name.c_str());
    for (double t : report_radii) out += "  " + fall_off(curve, t);
    return out + "\n";
}

// Each channel's fall-off at the report's radii of the converters' frame,
// and the one curve's when it is the luminance, warning of a curve that
// turns upwards towards the edge.
std::string fall_off_table(const Shading& s) {
    std::string out = "\nfall-off             r = 0.5           r = 0.7           r = 0.9           corner\n";
    for (int c = 1; c <= Nchannels; ++c) {
        if (!s.fitted[c - 1]) {
            out += format("%-18s   not fitted (its line is all zeros)\n", channel_name(c));
            continue;
        }
        const Curve curve = in_frame(s.channel[c - 1], s.picture.frame_scale);
        out += fall_off_row(channel_name(c), curve);
        Rise rise = rise_towards_edge(curve);
        if (rise.ev > rise_limit)
            warn("%s: %s turns upwards towards the edge, %.3f EV from r = %.2f to r = %.2f: the fit is not a "
                 "fall-off", s.where.c_str(), channel_name(c), rise.ev, rise.from, rise.to);
    }
    if (s.single_name == "the luminance") out += fall_off_row("luminance", in_frame(s.single, s.picture.frame_scale));
    return out;
}

std::string colour_shift(const Shading& s) {
    if (!s.colours) return "";
    auto corner = [&](int c) { return ev(in_frame(s.channel[c - 1], s.picture.frame_scale), 1); };
    return format("\ncolour shift at the corner: red/green %+.3f EV, blue/green %+.3f EV\n", corner(1) - corner(2),
                  corner(3) - corner(2));
}

// The one curve, its strength, and what it leaves of each colour at the
// corner: a single curve cannot correct a colour that falls off faster or
// slower than the rest.
std::string single_curve(const Shading& s) {
    std::string out = "\none curve for lensfun, hugin and dng --radial: " + s.single_text + "\n";
    if (!s.single_fitted) return out;
    if (s.strength != 1)
        out += format("strength %g: the forms correct %g of the fall-off in stops (gain^%g)\n", s.strength,
                      s.strength, s.strength);
    if (!s.colours) return out;
    const double corrected = ev(frame_curve(s), 1);
    out += "left at the corner after it:";
    const char* const names[] = {"red", "green", "blue"};
    for (int c = 1; c <= 3; ++c)
        out += format("%s %s %+.3f EV", c > 1 ? "," : "", names[c - 1],
                      ev(in_frame(s.channel[c - 1], s.picture.frame_scale), 1) - corrected);
    return out + "; for colour-correct results use the gain maps of vignexport dng, one per colour\n";
}

// How far the one-curve forms stray from the curve they stand for.
std::string curve_forms(const Shading& s) {
    if (!s.single_fitted) return "  lensfun, hugin, dng --radial: " + s.single_name + " was not fitted\n";
    std::string out;
    auto line = [&](const char* form, const Deviation& dev) {
        std::string label = format("%s, %s", form, s.single_name.c_str());
        out += format("  %-40s %.4f EV at r = %.2f\n", label.c_str(), dev.ev, dev.at);
    };
    const Curve frame = frame_curve(s);
    Deviation d = deviation(pa_model(frame), frame, Target::illumination);
    line("lensfun pa", d);
    warn_stray(s.where, "lensfun pa curve", s.single_name, d);
    line("hugin fulla", d);
    warn_stray(s.where, "hugin fulla curve", s.single_name, d);
    const Curve area = area_curve(s);
    d = deviation(radial_gain(fix_vignette_radial(area)), area, Target::gain);
    line("dng FixVignetteRadial", d);
    warn_stray(s.where, "dng FixVignetteRadial", s.single_name, d);
    return out;
}

// How far each colour's gain map strays, on the measured area or the
// nominal one.
std::string gain_map_forms(const Shading& s) {
    if (!s.colours) return "  dng GainMap: channels 1 to 3 were not fitted\n";
    const bool given = s.picture.active.width != 0;
    const ImageSize size = given ? s.picture.active : nominal_size(s.picture.aspect);
    const Curve colours[3] = {colour_curve(s, 1), colour_curve(s, 2), colour_curve(s, 3)};
    std::vector<GainMap> maps = gain_maps(colours, size, "RGGB", gain_map_tolerance);
    std::string out = format("  dng GainMap, %u x %u points on %ux%u%s:", maps[0].points_h, maps[0].points_v,
                             size.width, size.height, given ? "" : " (give --size for your frame)");
    const char* const names[] = {"red", "green", "blue"};
    const ColourDeviations d = check_gain_maps(s, maps, size);
    for (std::size_t c = 0; c < 3; ++c) out += format(" %s %.4f EV", names[c], d[c].ev);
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

ImageSize nominal_size(double aspect) {
    return ImageSize{6000, static_cast<std::uint32_t>(std::lround(6000 / aspect))};
}

void warn_stray(const std::string& where, const char* form, const std::string& curve, const Deviation& d) {
    if (d.ev > stray_limit)
        warn("%s: the %s strays %.3f EV from %s at r = %.2f, more than %.2f EV", where.c_str(), form, d.ev,
             curve.c_str(), d.at, stray_limit);
}

ColourDeviations check_gain_maps(const Shading& s, const std::vector<GainMap>& maps, ImageSize size) {
    ColourDeviations d;
    // The two green sites share one map: one check, and one warning, per colour.
    for (int c = 1; c <= 3; ++c)
        for (const GainMap& map : maps)
            if (map.channel == c) {
                const auto k = static_cast<std::size_t>(c - 1);
                d[k] = gain_map_deviation(map, colour_curve(s, c), size);
                warn_stray(s.where, "dng GainMap", channel_name(c), d[k]);
                break;
            }
    return d;
}

std::string report(const Shading& s, const ReadRun* run, const Measurements* measurements) {
    std::string out;
    if (run != nullptr)
        out = format("%s: %d coefficients%s; the corner at r = %g of the measurements\n", run->run.params_path.c_str(),
                     run->params.Npoly, run->params.evenonly ? " (even powers of r)" : "", run->run.radius);
    else
        out = s.interpolation;
    if (s.picture.frame_scale != 1)
        out += format("r = 1 at the corner of the frame converters show, %s: r = %.4f of the measured area\n",
                      s.picture.frame.c_str(), s.picture.frame_scale);
    out += fall_off_table(s);
    out += colour_shift(s);
    out += single_curve(s);
    out += "\nlargest deviation from the curve over 0 <= r <= 1:\n";
    out += curve_forms(s);
    out += gain_map_forms(s);
    if (run == nullptr) return out;
    out += condition(run->run, run->params, measurements);
    if (measurements != nullptr) out += residuals_table(run->params, *measurements);
    return out;
}
