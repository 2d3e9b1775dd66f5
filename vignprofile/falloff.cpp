/*
 * Turns the measured settings into two gnuplot data texts and has a picture drawn from them only
 * when needed. prepare_falloff builds the texts and, if a drawing is due, a scratch folder and the
 * command; once that command has ended, finish_falloff takes the same step with its outcome and
 * puts everything in place. The data files left in the session's folder record what the present
 * picture was drawn from, so the next run compares against them. Throughout, results[i] belongs to
 * session.settings[i].
 */
#include "vignprofile/falloff.h"

#include "vignprofile/files.h"
#include "vignprofile/setting_run.h"

#include "common/report.h"
#include "common/whole_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A quoted title for gnuplot's columnheader: its quotes and backslashes
// escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string number(double v) { return format("%g", v); }

}  // namespace

std::string corner_text(const Session& session, const std::vector<SettingResult>& results) {
    std::string out =
        "# The corner fall-off against the f-number: a block for each lens and focal length,\n"
        "# a title line, then f-number, red, green, blue and luminance in EV.\n";
    const Setting* last = nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].in_profile) continue;
        const Setting& s = session.settings[i];
        // A new block at every lens, focal length or distance: the settings
        // are sorted by them, and by f-number within them.
        if (last == nullptr || !(last->lens == s.lens) || last->focal != s.focal || last->distance != s.distance) {
            // The row before already ended its line, so this leaves two blank lines, which gnuplot
            // reads as the start of a new data set. None goes before the first block, which keeps
            // the data sets counted from 0.
            if (last != nullptr) out += "\n\n";
            std::string title = s.lens.model + ", " + number(s.focal) + " mm";
            // A distance of 0 or less, or of infinity_distance, is left out of the title: "50 mm"
            // alone, but "50 mm, 2 m" for a focused setting.
            if (s.distance > 0 && s.distance < infinity_distance) title += ", " + number(s.distance) + " m";
            out += quoted(title) + "\n";
        }
        last = &s;
        const Figures& f = results[i].figures;
        // corner_ev counts darkening as positive while luminance_ev is a log2 and so negative; the
        // sign is turned to make all four columns agree. The last luminance sample is the one at r
        // = 1, and the curve must not be empty.
        out += format("%g %.6f %.6f %.6f %.6f\n", s.aperture, f.corner_ev[0], f.corner_ev[1], f.corner_ev[2],
                      -f.luminance_ev.back());
    }
    return out;
}

std::string curves_text(const Session& session, const std::vector<SettingResult>& results) {
    std::string out =
        "# The luminance curve of each setting: a block for each, a title line, then r\n"
        "# and log2 of the relative illumination (the fall-off in stops, negative).\n";
    bool first = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].in_profile) continue;
        if (!first) out += "\n\n";
        first = false;
        out += quoted(setting_title(session.settings[i])) + "\n";
        const std::vector<double>& curve = results[i].figures.luminance_ev;
        // The radius comes from the index: with 51 samples, k = 25 gives 0.5000 and k = 50 gives
        // 1.0000.
        for (std::size_t k = 0; k < curve.size(); ++k)
            out += format("%.4f %.6f\n", static_cast<double>(k) / static_cast<double>(curve.size() - 1), curve[k]);
    }
    return out;
}

std::string falloff_title(const Session& session, const std::vector<SettingResult>& results) {
    std::vector<std::string> lenses;
    // Only the last name kept is compared, which suffices because settings of one lens stand
    // together.
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].in_profile && (lenses.empty() || lenses.back() != session.settings[i].lens.model))
            lenses.push_back(session.settings[i].lens.model);
    std::string title;
    // Gives "A", "A and B" or "A, B and C"; k == 0 is tested first so that a single lens gets no "
    // and ".
    for (std::size_t k = 0; k < lenses.size(); ++k) title += (k == 0 ? "" : k + 1 == lenses.size() ? " and " : ", ") + lenses[k];
    return title;
}

namespace {

const char drawn[] = "falloff.png: the corner fall-off against the f-number, and the luminance curves.";

}  // namespace

FalloffStep prepare_falloff(const Session& s, const std::vector<SettingResult>& results) {
    FalloffStep step;
    step.corner = corner_text(s, results);
    step.curves = curves_text(s, results);
    // A missing data file reads as empty and so never equals a text, which begins with its comment
    // lines; it therefore leads to a new drawing, as a missing picture does.
    step.draw = !s.programs->gnuplot.empty() &&
                !(exists(s.dir + "/falloff.png") && read_text(s.dir + "/" + corner_data) == step.corner &&
                  read_text(s.dir + "/" + curves_data) == step.curves);
    // From here on work, errors and command stay empty, and finish_falloff uses them only under
    // the same flag.
    if (!step.draw) return step;
    step.work = s.dir + "/.falloff.vignprofile-partial";
    // make_folder accepts a folder that is already there, so one left by an interrupted run has to
    // go first; an old falloff.png in it would pass for the new one.
    remove_tree(step.work);
    make_folder(step.work);
    write_whole_file_or_fail(step.work + "/" + corner_data, step.corner);
    write_whole_file_or_fail(step.work + "/" + curves_data, step.curves);
    step.errors = temporary_file();
    step.command = Command{s.programs->gnuplot,
                           {"-c", s.programs->plots + "/falloff.gp", ".", "falloff.png", falloff_title(s, results)},
                           step.work,
                           "",
                           step.errors,
                           "",
                           {}};
    return step;
}

std::string finish_falloff(const Session& s, const FalloffStep& step, const Outcome& o,
                           std::vector<std::string>& warnings) {
    const std::string picture = s.dir + "/falloff.png";
    std::string said;
    if (s.programs->gnuplot.empty()) {
        // The data files are still brought up to date below, and an earlier picture might no
        // longer match them.
        remove_file(picture);
        said = "No pictures: " + s.programs->no_pictures + ".";
    } else if (!step.draw) {
        said = drawn;
    } else {
        const std::string told = read_text(step.errors);
        remove_file(step.errors);
        // An exit status of 0 is not enough: the picture must also be in the work folder.
        const bool ok = o.not_started.empty() && o.signal == 0 && o.status == 0 && exists(step.work + "/falloff.png");
        if (ok && std::rename((step.work + "/falloff.png").c_str(), picture.c_str()) != 0)
            fail("cannot move %s/falloff.png to %s: %s", step.work.c_str(), picture.c_str(), std::strerror(errno));
        if (ok) {
            said = drawn;
        } else {
            // With the picture gone, the next run finds it missing and tries again, even though
            // the data files written below will then match.
            remove_file(picture);
            const std::vector<std::string> lines = said_lines(told, "gnuplot");
            warnings.push_back("no falloff.png: " + (lines.empty() ? std::string("gnuplot failed") : lines.back()));
            said = "No falloff.png: gnuplot failed.";
        }
    }
    // These come after the rename on purpose. A run killed in between leaves old data beside the
    // new picture, which only costs another drawing; in the other order, new data beside an old
    // picture would be taken as up to date.
    write_if_changed(s.dir + "/" + corner_data, step.corner);
    write_if_changed(s.dir + "/" + curves_data, step.curves);
    if (step.draw) remove_tree(step.work);
    return said;
}
