/*
 * Puts the finished figures of a QualityRun into words and columns; nothing is measured here. A
 * small predicate for each kind of warning decides whether it applies, and both the warning
 * messages and the table's last column ask it, so the two cannot disagree. The figure lines and
 * the table are returned as strings for the caller to write, while warn_image() and warn_pair()
 * pass their messages straight to warn(). Figures are printed only where their measured flag is
 * set.
 */
#include "flatrings/quality_report.h"

#include "common/report.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Which warnings a run gives: one image's planar term only when there is
// no pair to tell its two causes apart.
bool planar_warned(const QualityRun& run, unsigned i) {
    // The comparison is strict, here and in the other predicates: a term of exactly 0.03 EV gives
    // no warning. The measured flag is tested first, so figures that were not obtained are not
    // judged.
    const ImageQuality& q = run.image[i];
    return !run.pair && q.measured && q.planar.ev > planar_warning_ev;
}
bool asymmetry_warned(const QualityRun& run, unsigned i) {
    // Unlike the planar term, this is judged with or without a pair.
    const ImageQuality& q = run.image[i];
    return q.measured && q.asymmetry_ev > asymmetry_warning_ev;
}
bool gradient_warned(const QualityRun& run) {
    // Shares the planar term's threshold, as both are in EV per half diagonal; changing the
    // constant moves both warnings.
    return run.pair && run.pair_quality.measured && run.pair_quality.gradient.ev > planar_warning_ev;
}
bool decentring_warned(const QualityRun& run) {
    return run.pair && run.pair_quality.measured && run.pair_quality.offset_share > offset_warning_share;
}

// The same X,Y form that --center takes, so a printed optical centre can be given back to it.
std::string centre_text(double x, double y) { return format("%.1f,%.1f", x, y); }

// The form must hold one conversion for a double. The value is ignored when it is not known.
std::string field(bool known, const char* form, double value) { return known ? format(form, value) : std::string("-"); }

// A direction to one decimal, in [0, 360) as printed: 359.96 is 0.0.
std::string direction(double degrees) {
    // The text is compared, not the number, because it is the rounding that produces 360.0. No
    // other angle is wrapped: 370 would print as 370.0, so callers must pass one already in [0,
    // 360).
    std::string text = format("%.1f", degrees);
    return text == "360.0" ? std::string("0.0") : text;
}

}  // namespace

std::string image_figures(const QualityRun& run, unsigned i) {
    const ImageQuality& q = run.image[i];
    const char* file = run.file[i].c_str();
    std::string text;
    if (!q.measured) {
        text = format("%s: %s: no quality figures: too few cells of the polar grid hold %u values of a channel; "
                      "give fewer --sectors\n",
                      program_name(), file, min_cell_values);
    } else {
        // The channel index is used only in this branch, where the figures were measured. The
        // strings that direction() returns live until the end of this statement, so their c_str()
        // pointers must not be kept beyond it.
        text = format("%s: %s: planar term %.4f +- %.4f EV per half-diagonal, brighter towards %s +- %.1f degrees; "
                      "residual asymmetry %.4f EV (%s, r %.3f, %s degrees)\n",
                      program_name(), file, q.planar.ev, q.planar.ev_se, direction(q.planar.toward).c_str(),
                      q.planar.toward_se, q.asymmetry_ev, channel_names[q.asymmetry_channel], q.asymmetry_r,
                      direction(q.asymmetry_toward).c_str());
    }
    // Stands outside the branch above, so a single image gets this second line whether or not its
    // figures were measured.
    if (!run.pair)
        text += format("%s: %s: one image cannot tell a light gradient across the target from a lens decentred on the "
                       "sensor: the planar term is their sum; a second image shot with the camera turned by 180 "
                       "degrees about the lens axis tells them apart\n",
                       program_name(), file);
    return text;
}

std::string pair_figures(const QualityRun& run) {
    const PairQuality& q = run.pair_quality;
    // Does not look at run.pair, unlike the predicates; the caller has to ask for this line only
    // when there is a pair.
    if (!q.measured)
        return format("%s: the pair: no figures for the light gradient and the optical centre: too few cells of the "
                      "polar grids hold %u values of a channel\n",
                      program_name(), min_cell_values);
    // Shares are fractions of the half diagonal and become percent only here: 0.0123 prints as
    // 1.230%.
    return format("%s: the pair: light gradient %.4f +- %.4f EV per half-diagonal, brighter towards %s +- %.1f degrees "
                  "in %s's frame; optical centre at %s, %.2f +- %.2f pixels (%.3f +- %.3f%% of the half-diagonal) "
                  "from %s towards %s degrees\n",
                  program_name(), q.gradient.ev, q.gradient.ev_se, direction(q.gradient.toward).c_str(),
                  q.gradient.toward_se, run.file[0].c_str(), centre_text(q.centre_x, q.centre_y).c_str(), q.offset_px,
                  q.offset_px_se, 100 * q.offset_share, 100 * q.offset_share_se,
                  centre_text(run.grid_cx, run.grid_cy).c_str(), direction(q.offset_toward).c_str());
}

void warn_image(const QualityRun& run, unsigned i) {
    const ImageQuality& q = run.image[i];
    const char* file = run.file[i].c_str();
    // The two warnings are independent, and an image may get both. The value has one decimal more
    // than the threshold, yet 0.0304 still reads as 0.030, more than 0.03.
    if (planar_warned(run, i))
        warn("%s: a planar term of %.3f EV per half-diagonal (more than %.2f), brighter towards %s degrees: a light "
             "gradient across the target or a lens decentred on the sensor; shoot the 180-degree pair to tell them "
             "apart, and move or diffuse the light",
             file, q.planar.ev, planar_warning_ev, direction(q.planar.toward).c_str());
    if (asymmetry_warned(run, i))
        warn("%s: a residual asymmetry of %.3f EV (more than %.2f) in the %s at r %.2f towards %s degrees: light "
             "falling unevenly or a spot on the target; diffuse the light, or clean or change the target",
             file, q.asymmetry_ev, asymmetry_warning_ev, channel_names[q.asymmetry_channel], q.asymmetry_r,
             direction(q.asymmetry_toward).c_str());
}

void warn_pair(const QualityRun& run) {
    const PairQuality& q = run.pair_quality;
    if (gradient_warned(run))
        warn("a light gradient of %.3f EV per half-diagonal (more than %.2f) across the target, brighter towards %s "
             "degrees in %s's frame; move or diffuse the light",
             q.gradient.ev, planar_warning_ev, direction(q.gradient.toward).c_str(), run.file[0].c_str());
    // The threshold is printed without decimals, which suits 0.01 (1%); one of 0.012 would also
    // read as 1%. The advice to use --center optical is left out when the rings were already
    // measured that way.
    if (decentring_warned(run))
        warn("the lens's optical centre lies %.2f%% of the half-diagonal (more than %.0f%%), %.1f pixels from %s, at %s; "
             "check the lens's centring on its mount%s",
             100 * q.offset_share, 100 * offset_warning_share, q.offset_px, centre_text(run.grid_cx, run.grid_cy).c_str(),
             centre_text(q.centre_x, q.centre_y).c_str(),
             run.rings_about_optical ? "" : ", or measure the rings about it with --center optical");
}

std::string quality_table(const QualityRun& run) {
    // The header names 19 columns, and both row formats below must yield as many fields, dashes
    // included. File names stay out of the rows, where a blank in one would shift the columns.
    std::string text =
        "image planar_ev planar_ev_se planar_deg planar_deg_se asymmetry_ev asymmetry_r asymmetry_deg "
        "gradient_ev gradient_ev_se gradient_deg gradient_deg_se centre_x centre_y offset_px offset_px_se "
        "offset_pct offset_pct_se warnings\n";
    // Joins with a comma and no blank, so that two warnings, as in "planar,asymmetry", remain one
    // field. An empty list becomes "-", or the row would be a field short.
    auto warnings = [](const std::vector<const char*>& given) {
        std::string list;
        for (const char* w : given) {
            if (!list.empty()) list += ',';
            list += w;
        }
        return list.empty() ? std::string("-") : list;
    };
    for (unsigned i = 0; i < run.images; ++i) {
        const ImageQuality& q = run.image[i];
        // One flag governs the seven image figures: they are all printed or all "-". Directions
        // bypass field() because they need the wrap at 360.
        const bool m = q.measured;
        std::vector<const char*> given;
        // With a pair the planar term still fills its column, but its warning gives way to
        // gradient and decentring in the pair's row.
        if (planar_warned(run, i)) given.push_back("planar");
        if (asymmetry_warned(run, i)) given.push_back("asymmetry");
        text += format("%u %s %s %s %s %s %s %s - - - - - - - - - - %s\n", i + 1, field(m, "%.4f", q.planar.ev).c_str(),
                       field(m, "%.4f", q.planar.ev_se).c_str(), (m ? direction(q.planar.toward) : std::string("-")).c_str(),
                       field(m, "%.1f", q.planar.toward_se).c_str(), field(m, "%.4f", q.asymmetry_ev).c_str(),
                       field(m, "%.3f", q.asymmetry_r).c_str(), (m ? direction(q.asymmetry_toward) : std::string("-")).c_str(),
                       warnings(given).c_str());
    }
    if (run.pair) {
        const PairQuality& q = run.pair_quality;
        // An unmeasured pair still gets its row, with "-" in all 18 fields after the name, since
        // both predicates also need the measured flag.
        const bool m = q.measured;
        std::vector<const char*> given;
        if (gradient_warned(run)) given.push_back("gradient");
        if (decentring_warned(run)) given.push_back("decentring");
        text += format("pair - - - - - - - %s %s %s %s %s %s %s %s %s %s %s\n", field(m, "%.4f", q.gradient.ev).c_str(),
                       field(m, "%.4f", q.gradient.ev_se).c_str(), (m ? direction(q.gradient.toward) : std::string("-")).c_str(),
                       field(m, "%.1f", q.gradient.toward_se).c_str(), field(m, "%.2f", q.centre_x).c_str(),
                       field(m, "%.2f", q.centre_y).c_str(), field(m, "%.2f", q.offset_px).c_str(),
                       field(m, "%.2f", q.offset_px_se).c_str(), field(m, "%.3f", 100 * q.offset_share).c_str(),
                       field(m, "%.3f", 100 * q.offset_share_se).c_str(), warnings(given).c_str());
    }
    return text;
}
