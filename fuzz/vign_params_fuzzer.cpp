// vignexport's reader of vign_params.dat on the input as the file's content,
// and the numerics of every export on what it accepts.  Beyond "no crash,
// no overrun, no undefined arithmetic", a refused file must end the run with
// status 1; an accepted one must hold 1 to 20 finite coefficients per
// channel, and every curve that passes the range check must give finite
// fits, deviations and gain maps.

#include "harness.h"
#include "vignexport_harness.h"

#include "vignexport/curve.h"
#include "vignexport/dng_opcodes.h"
#include "vignexport/measurements.h"
#include "vignexport/params.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;
    std::string text(reinterpret_cast<const char*>(data), size);
    Params params;
    try {
        params = parse_params("vign_params.dat", text);
    } catch (const fuzz::VignexportEnded& ended) {
        if (ended.status != 1) fuzz::finding("refused with status %d: %s", ended.status, fuzz::shown(text.data(), size).c_str());
        return 0;
    }
    if (params.Npoly < 1 || params.Npoly > Ncoef_max)
        fuzz::finding("accepted Npoly %d: %s", params.Npoly, fuzz::shown(text.data(), size).c_str());
    for (int c = 0; c < Nchannels; ++c)
        for (int k = 0; k < params.Npoly; ++k)
            if (!std::isfinite(params.coef[c][k]))
                fuzz::finding("accepted a coefficient that is not finite: %s", fuzz::shown(text.data(), size).c_str());
    try {
        check_curves(params, 1);
    } catch (const fuzz::VignexportEnded&) {
        return 0;
    }
    for (int c = 1; c <= Nchannels; ++c) {
        if (!params.fitted[c - 1]) continue;
        Curve curve = channel_curve(params, c, 1);
        Deviation pa = deviation(fit_even(curve, 3, Target::illumination), curve, Target::illumination);
        Deviation radial = deviation(fit_even(curve, 5, Target::gain), curve, Target::gain);
        if (std::isnan(pa.ev) || std::isnan(radial.ev))
            fuzz::finding("a deviation that is not a number: %s", fuzz::shown(text.data(), size).c_str());
        rise_towards_edge(curve);
    }
    std::vector<double> radii;
    for (int i = 0; i <= 20; ++i) radii.push_back(i / 20.0);
    normal_condition(radii, params.Npoly, params.evenonly);
    // The maps of a small frame, when every colour was fitted; the grid is
    // bounded, so a curve no grid follows costs at most 256 cells a side.
    if (params.fitted[0] && params.fitted[1] && params.fitted[2]) {
        const Curve colours[3] = {channel_curve(params, 1, 1), channel_curve(params, 2, 1), channel_curve(params, 3, 1)};
        std::vector<GainMap> maps = gain_maps(colours, ImageSize{48, 32}, "RGGB", 0.05);
        for (const GainMap& map : maps)
            for (float g : map.gains)
                if (!(g >= 0) || std::isinf(g)) fuzz::finding("a gain of %g: %s", static_cast<double>(g), fuzz::shown(text.data(), size).c_str());
    }
    return 0;
}
