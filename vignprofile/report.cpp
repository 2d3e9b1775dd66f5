/*
 * Turns what the run folders hold into the text of the report. result_of() reads one setting's
 * folder into a SettingResult; report_text() lays these out as a table, followed by the legend,
 * the warnings, the refused images from all_refusals() and the notes. Settings, folders, plans and
 * results are parallel lists under one index, so report_text() needs a result for every setting of
 * the session, in the session's order.
 */
#include "vignprofile/report.h"

#include "vignprofile/coverage.h"
#include "vignprofile/files.h"
#include "vignprofile/profile.h"

#include "common/report.h"
#include "common/text.h"

namespace {

std::string number(double v) { return format("%g", v); }

std::string lens_line(const Lens& lens, const std::string& folder) {
    std::string line = lens.model + " (" + lens.maker;
    if (!lens.mount.empty()) line += ", " + lens.mount + " mount";
    line += ") on a camera of crop factor " + number(lens.crop) + ", in " + folder + "/";
    return line;
}

// The images measured, against those given: "3" when all three were, "2/3" when one was refused,
// and "0/3" when the setting is not in the profile, however many of its images were measured.
std::string measured_images(const SettingResult& r, std::size_t given) {
    std::size_t measured = 0;
    for (const std::string& why : r.state.refused) measured += why.empty();
    if (!r.in_profile) measured = 0;
    return measured == given ? format("%zu", given) : format("%zu/%zu", measured, given);
}

const char legend[] =
    "red, green, blue: each colour's fall-off at the corner (r = 1), in EV.\n"
    "R/G, B/G: the colour shift at the corner, in EV: red and blue against green\n"
    "  (positive: the colour is less darkened there than green).\n"
    "RMS: the largest root mean square residual of the colour fits over the\n"
    "  rings, in EV.\n"
    "spread: the largest difference between the curves of the setting's images,\n"
    "  each fitted on its own, over the radii of the rings, in EV (- for a single\n"
    "  image).  The setting's curve\n"
    "  is the fit of their rings combined, ring by ring, as the geometric mean\n"
    "  of each level: the mean of their logarithms, which shadecurve fits, so a\n"
    "  change of exposure between the images moves the level alone, not the shape.\n"
    "planar, asym: the quality of the flat field as flatrings finds it, the\n"
    "  largest over the setting's images: the planar term (a light gradient\n"
    "  across the target or a lens decentred on the sensor, which one image\n"
    "  cannot tell apart), EV per half diagonal, and the residual asymmetry, EV\n"
    "  (flatrings A B on a pair shot with the camera turned by 180 degrees tells\n"
    "  the gradient from the decentring).\n"
    "distance: the focus distance; - where no file and no option gave one.  The\n"
    "  profile then says 1000 m, the lens database's distance for infinity (inf)\n"
    "  and for a photo whose distance it is not told, which within its weighing\n"
    "  of distances as 0.1/d serves every focus distance.\n";

}  // namespace

SettingResult result_of(const Session& session, std::size_t i, const std::string& making, const RunState* state,
                        const SettingResult* known) {
    SettingResult r;
    const std::string folder = making.empty() ? session.dir + "/" + session.folders[i].path() : making;
    // Tested before anything is read, since the folder is not one of vignprofile's. The state
    // stays empty, so all_refusals() finds no reason of an image's own and gives this one for each
    // image of the setting.
    if (session.plans[i] == Plan::blocked) {
        r.refusal = session.shown_dir + "/" + session.folders[i].path() +
                    " is there, and is not a run folder of vignprofile: move it away";
        return r;
    }
    if (state != nullptr) {
        r.state = *state;
    } else if (!read_run_state(folder, r.state)) {
        r.refusal = "its run folder holds no state that vignprofile reads";
        return r;
    }
    // Only a complete run has figures to show. Any other returns here with the refusal its state
    // recorded, and its fits and logs are not opened.
    r.in_profile = r.state.complete;
    r.refusal = r.state.refusal;
    if (!r.in_profile) return r;
    // The state above is the new one; only the figures and flatrings' warnings are carried over,
    // which spares reading the fits and logs again. A `known` that was not in the profile never
    // had figures read, so it cannot serve here.
    if (known != nullptr && known->in_profile) {
        r.figures = known->figures;
        r.flat_warnings = known->flat_warnings;
        return r;
    }
    std::vector<std::string> fits, qualities;
    const Setting& s = session.settings[i];
    const std::size_t n = r.state.refused.size();
    std::size_t measured = 0;
    // Counted before the loop below, which must know from its first image whether there are
    // several curves to compare.
    for (const std::string& why : r.state.refused) measured += why.empty();
    for (std::size_t k = 0; k < n; ++k) {
        if (!r.state.refused[k].empty()) continue;
        // A single measured image has no other curve to differ from, so `fits` stays empty. With
        // the refusals {"", "why", ""} two were measured, and folders 0 and 2 are listed: an image
        // keeps its place in the setting's list, and refused ones leave gaps.
        if (measured > 1) fits.push_back(image_folder(k));
        // `n` counts the refused images too, as in image_log() below.
        qualities.push_back(image_quality(k, n));
        // flatrings names the image by the path it was given, the real
        // one; the report by the path the user gave.
        const std::string real = r.state.images[k].path + ": ";
        const std::string given = k < s.images.size() ? session.images[s.images[k]].path : real;
        for (std::string line : warnings_of(read_text(folder + "/" + image_log(k, n)), "flatrings")) {
            // Only a path at the very start of the line is replaced: "/photos/a.nef: text" becomes
            // "a.nef: text" when the user gave a.nef. Other lines stay as flatrings wrote them.
            if (line.rfind(real, 0) == 0) line = given + ": " + line.substr(real.size());
            r.flat_warnings.push_back("flatrings: " + line);
        }
    }
    const Shot& shot = s.shots.front();
    // The first shot speaks for the whole setting. Without luminance weights of its own, those of
    // Rec. 709 take their place.
    r.figures = figures_of(folder, fits, qualities, shot.luminance_known ? shot.luminance : rec709);
    return r;
}

// The images refused before the settings come first, then those of each setting in turn. An
// image's own reason goes before its setting's, so no image of a setting is listed twice.
std::vector<Refusal> all_refusals(const Session& session, const std::vector<SettingResult>& results) {
    std::vector<Refusal> all = session.refused;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Setting& s = session.settings[i];
        const SettingResult& r = results[i];
        for (std::size_t k = 0; k < s.images.size(); ++k) {
            const std::string& path = session.images[s.images[k]].path;
            // The recorded list may be shorter than the setting's images, and is empty for a
            // blocked setting; an image past its end has no reason of its own.
            const std::string why = k < r.state.refused.size() ? r.state.refused[k] : std::string();
            if (!why.empty())
                all.push_back(Refusal{path, why});
            else if (!r.in_profile)
                all.push_back(Refusal{path, "its setting, " + session.folders[i].path() + ", was refused: " + r.refusal});
        }
    }
    return all;
}

std::string report_text(const Session& session, const std::vector<SettingResult>& results,
                        const std::string& profile, const std::vector<std::string>& warnings) {
    std::size_t entries = 0, images = 0;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].in_profile) {
            ++entries;
            // Images measured in a setting that was refused are not counted, as nothing of them is
            // in the profile.
            for (const std::string& why : results[i].state.refused) images += why.empty();
        }
    std::string out = format("vignprofile %s: the vignetting of %zu of %zu settings, from %zu images\n",
                             LENS_PROFILES_VERSION, entries, session.settings.size(), images);
    out += profile + "\n";

    // Gathered while the table is written, and printed after it with the other warnings.
    std::vector<std::string> spread_warnings;
    for (std::size_t i = 0; i < session.settings.size(); ++i) {
        const Setting& s = session.settings[i];
        const SettingResult& r = results[i];
        // A new heading starts wherever the lens differs from that of the setting before, so the
        // settings of a lens must stand together to share one table.
        if (i == 0 || !(session.settings[i - 1].lens == s.lens)) {
            out += "\n" + lens_line(s.lens, session.folders[i].lens) + "\n\n";
            out += "     focal  f-number  distance  images    red  green   blue     R/G     B/G     RMS  spread  planar  "
                   "  asym  folder\n";
        }
        // A distance of 0 or less means that none is known and shows as "-"; from
        // infinity_distance on it is "inf"; 2.5 shows as "2.5 m".
        const std::string distance = s.distance >= infinity_distance ? std::string("inf")
                                     : s.distance > 0                 ? format("%g m", s.distance)
                                                                      : std::string("-");
        // Each value is made into text first and padded after, so that "-", "inf" and "2/3" keep
        // the columns aligned. The row is left open here: both branches below end it with their
        // own newline.
        out += format("%7s mm %9s %9s %7s", number(s.focal).c_str(), ("f/" + number(s.aperture)).c_str(),
                      distance.c_str(), measured_images(r, s.images.size()).c_str());
        if (r.in_profile) {
            const Figures& f = r.figures;
            // A negative figure stands for one that does not exist; a true zero prints as 0.0000.
            auto figure = [](double v) { return v < 0 ? std::string("-") : format("%6.4f", v); };
            out += format("  %5.2f  %5.2f  %5.2f  %+6.3f  %+6.3f  %6.4f  %6s  %6s  %6s  %s\n", f.corner_ev[0],
                          f.corner_ev[1], f.corner_ev[2], f.shift_ev[0], f.shift_ev[1], f.rms_ev,
                          figure(f.spread_ev).c_str(), figure(f.planar_ev).c_str(), figure(f.asymmetry_ev).c_str(),
                          session.folders[i].setting.c_str());
            // The limit itself still passes, and the negative spread of a setting without one
            // never warns.
            if (f.spread_ev > spread_limit)
                spread_warnings.push_back(format(
                    "%s: the curves of its images differ by %.3f EV at r = %.2f, more than %.2f EV: the light or "
                    "the exposure changed between them, or one is not a flat field; shoot the setting again",
                    session.folders[i].path().c_str(), f.spread_ev, f.spread_at, spread_limit));
        } else {
            out += "  refused: " + r.refusal + "\n";
        }
    }
    out += "\n";
    out += legend;

    // Coverage is judged on the settings in the profile alone, since a refused one gives it no
    // entry.
    std::vector<Setting> profiled;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].in_profile) profiled.push_back(session.settings[i]);
    std::vector<std::string> all_warnings = coverage_warnings(profiled);
    all_warnings.insert(all_warnings.end(), spread_warnings.begin(), spread_warnings.end());
    all_warnings.insert(all_warnings.end(), warnings.begin(), warnings.end());
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const std::string& w : results[i].flat_warnings) all_warnings.push_back(session.folders[i].path() + ": " + w);
        for (const std::string& note : results[i].state.notes)
            all_warnings.push_back(session.folders[i].path() + ": " + note);
    }
    if (!all_warnings.empty()) {
        out += "\nWarnings:\n";
        // Escaped here, on the way out, because the warnings can carry file names and messages of
        // other programs; the lists themselves hold the text as it came.
        for (const std::string& w : all_warnings) out += "  " + escaped_for_terminal(w) + "\n";
    }
    const std::vector<Refusal> refused = all_refusals(session, results);
    if (!refused.empty()) {
        out += "\nRefused images:\n";
        for (const Refusal& r : refused)
            out += "  " + escaped_for_terminal(r.image) + ": " + escaped_for_terminal(r.reason) + "\n";
    }
    if (!session.notes.empty()) {
        out += "\nNotes:\n";
        for (const std::string& n : session.notes) out += "  " + escaped_for_terminal(n) + "\n";
    }
    return out;
}
