// flatrings [options] IMAGE [SECOND_IMAGE]: the level of each colour
// channel in rings about the centre of a flat-field photograph, as the
// measurement records that shadecurve fits, and how evenly the field was
// lit.
#include "common/process_start.h"
#include "common/report.h"
#include "common/whole_file.h"
#include "flatrings/checks.h"
#include "flatrings/flat_quality.h"
#include "flatrings/measure.h"
#include "flatrings/options.h"
#include "flatrings/photo.h"
#include "flatrings/quality_report.h"
#include "flatrings/rings.h"
#include "flatrings/same_setting.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The scan gains little beyond eight threads (its bands then crowd the
// shared cache and the memory), and runs on the cores this process may
// use, not on all the machine has, nor on more than --threads allows.  The
// benchmark builds a one-thread flatrings beside this one to show what the
// threads bring.
unsigned thread_count(const Options& o) {
#ifdef FLATRINGS_THREADS
    (void)o;
    return FLATRINGS_THREADS;
#else
    cpu_set_t cores;
    int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    const unsigned most = std::clamp(static_cast<unsigned>(usable), 1u, 8u);
    return o.threads != 0 ? std::min(o.threads, most) : most;
#endif
}

// The rings' centre that the options give; the optical centre is the
// pair's to find, from grids about the middle.
RingGeometry geometry_for(const Options& o, const Picture& p) {
    if (o.centred || o.optical) return centred_rings(p.width, p.height, o.rings);
    if (!(o.cx >= 0 && o.cx <= p.width && o.cy >= 0 && o.cy <= p.height))
        fail("--center %g,%g lies outside the %u x %u pixels of %s", o.cx, o.cy, p.width, p.height, p.file.c_str());
    return rings_about(p.width, p.height, o.rings, o.cx, o.cy);
}

// The rings about the optical centre of the pair's grids.
RingGeometry optical_geometry(const Options& o, const Picture& p, const PairQuality& pair) {
    if (!pair.measured)
        fail("--center optical: the pair shows no optical centre: too few cells of the polar grids hold %u values of a "
             "channel; give fewer --sectors",
             min_cell_values);
    if (!(pair.centre_x >= 0 && pair.centre_x <= p.width && pair.centre_y >= 0 && pair.centre_y <= p.height))
        fail("--center optical: the optical centre the pair shows, %.1f,%.1f, lies outside the %u x %u pixels of %s",
             pair.centre_x, pair.centre_y, p.width, p.height, p.file.c_str());
    return rings_about(p.width, p.height, o.rings, pair.centre_x, pair.centre_y);
}

// One line, written with one call, so that it never mixes with the lines
// of other programs sharing standard error.
void summarise(const Photo& photo, const Exposure& e, unsigned written, unsigned rings) {
    const Picture& p = photo.picture;
    std::string line = format("%s: %s: ", program_name(), p.file.c_str());
    if (!photo.description.empty()) line += photo.description + "; ";
    line += format("%u x %u; black %s, saturation %s; clipped red %.2f%%, green %.2f%%, blue %.2f%%; %u of %u rings\n",
                   p.width, p.height, p.black_text.c_str(), p.saturation_text.c_str(), 100 * e.clipped_share[0],
                   100 * e.clipped_share[1], 100 * e.clipped_share[2], written, rings);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writing the records or the table over one of the pictures would
// destroy it.
void refuse_overwriting(const char* option, const std::string& output, const Options& o) {
    struct stat out {};
    if (output.empty() || ::stat(output.c_str(), &out) != 0) return;
    for (const std::string* image : {&o.image, &o.second_image}) {
        struct stat in {};
        if (!image->empty() && ::stat(image->c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            fail("%s %s would overwrite the image %s", option, output.c_str(), image->c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    start_process();
    set_program_name("flatrings");
    const Options o = parse_options(argc, argv);
    refuse_overwriting("-o", o.output, o);
    refuse_overwriting("--quality", o.quality, o);

    const bool two = !o.second_image.empty();
    Photo photos[2];
    read_photo(o.image, photos[0]);
    if (two) {
        read_photo(o.second_image, photos[1]);
        const Picture &a = photos[0].picture, &b = photos[1].picture;
        if (a.width != b.width || a.height != b.height)
            fail("%s is %u x %u pixels but %s is %u x %u: the two images must be the same size", a.file.c_str(), a.width,
                 a.height, b.file.c_str(), b.width, b.height);
        check_same_setting(photos[0], photos[1]);
    }

    // The polar grid and the rings in one scan of each picture; about the
    // optical centre, the rings take a second once the grids have shown
    // where it is.
    const Picture& first = photos[0].picture;
    RingGeometry geometry = geometry_for(o, first);
    const PolarGeometry grid = polar_grid_about(first.width, first.height, o.sectors, geometry.cx, geometry.cy);
    const int images = two ? 2 : 1;
    Measurement scans[2];
    for (int i = 0; i < images; ++i)
        scans[i] = measure(photos[i].picture, o.optical ? nullptr : &geometry, &grid, thread_count(o));
    QualityRun quality;
    quality.images = static_cast<unsigned>(images);
    quality.pair = two;
    quality.grid_cx = grid.cx;
    quality.grid_cy = grid.cy;
    quality.rings_about_optical = o.optical;
    for (int i = 0; i < images; ++i) {
        quality.file[i] = photos[i].picture.file;
        quality.image[i] = assess_image(scans[i].polar);
    }
    if (two) quality.pair_quality = assess_pair(scans[0].polar, scans[1].polar);
    if (o.optical) {
        geometry = optical_geometry(o, first, quality.pair_quality);
        for (int i = 0; i < images; ++i) scans[i].rings = measure_rings(photos[i].picture, geometry, thread_count(o));
    }
    std::vector<RingLevels> rings[2];
    Exposure exposure[2];
    for (int i = 0; i < images; ++i) {
        rings[i] = std::move(scans[i].rings);
        exposure[i] = check_exposure(photos[i].picture, rings[i]);
    }

    std::vector<const std::vector<RingLevels>*> measured = {&rings[0]};
    if (two) measured.push_back(&rings[1]);
    const std::vector<RingLevels>& second = rings[two ? 1 : 0];
    std::string text;
    unsigned written = 0;
    char line[256];
    for (unsigned k = 0; k < geometry.rings; ++k) {
        if (!ring_usable(measured, k)) continue;
        const RingLevels &a = rings[0][k], &b = second[k];
        int n = std::snprintf(line, sizeof line, "%.6f %.7g %.7g %.7g %.7g %.7g %.7g\n", a.r_mean, a.level[0], a.level[1],
                              a.level[2], b.level[0], b.level[1], b.level[2]);
        text.append(line, static_cast<std::size_t>(n));
        ++written;
    }
    if (written == 0)
        fail("%s: no ring holds %u unclipped values of each channel above black; use fewer rings", o.image.c_str(),
             unsigned{min_ring_values});
    // The records are written only once everything has passed, and as a
    // whole: a refused picture, a full disk or a kill leaves an earlier
    // file as it was.  The summary follows them, so that a failed write
    // ends with its own message alone.
    if (o.output.empty())
        write_standard_output(text);
    else
        write_whole_file_or_fail(o.output, text);
    if (!o.quality.empty()) write_whole_file_or_fail(o.quality, quality_table(quality));
    for (int i = 0; i < images; ++i) {
        if (!o.quiet) {
            summarise(photos[i], exposure[i], written, geometry.rings);
            const std::string figures = image_figures(quality, static_cast<unsigned>(i));
            std::fwrite(figures.data(), 1, figures.size(), stderr);
        }
        warn_image(quality, static_cast<unsigned>(i));
    }
    if (two) {
        if (!o.quiet) {
            const std::string figures = pair_figures(quality);
            std::fwrite(figures.data(), 1, figures.size(), stderr);
        }
        warn_pair(quality);
    }
    close_standard_output();
    return 0;
}
