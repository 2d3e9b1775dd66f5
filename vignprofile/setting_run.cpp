#include "vignprofile/setting_run.h"

#include "vignprofile/checksum.h"
#include "vignprofile/combine.h"
#include "vignprofile/files.h"

#include "common/report.h"
#include "common/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Stage { measure = 0, fit, check, finish, done };

std::string number(double v) { return format("%.6g", v); }

// What a program said when it refused: its last lines of standard error
// that are not warnings, without its name and the image's path, which
// the report gives.
std::string said(const std::string& log, const std::string& program, const std::string& image) {
    std::string out;
    for (std::string line : lines_of(read_text(log))) {
        const std::string prefix = program + ": ";
        if (line.rfind(prefix + "warning: ", 0) == 0 || line.empty()) continue;
        if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
        if (!image.empty() && line.rfind(image + ": ", 0) == 0) line.erase(0, image.size() + 2);
        out += out.empty() ? line : "; " + line;
    }
    return out;
}

// Why a process of the run failed, or "" when it ended well.
std::string failure(const Outcome& o, const Command& c, const std::string& program, const std::string& image) {
    if (!o.not_started.empty()) return program + ": " + o.not_started;
    if (o.signal != 0) return format("%s ended by signal %d (%s)", program.c_str(), o.signal, strsignal(o.signal));
    if (o.status == 0) return "";
    const std::string text = said(c.folder + "/" + c.errors, program, image);
    return text.empty() ? format("%s ended with status %d", program.c_str(), o.status) : text;
}

// shadecurve ends a fit it cannot make with a STOP line and status 0.
std::string stop_line(const Command& c) {
    for (const std::string& line : lines_of(read_text(c.folder + "/" + c.errors)))
        if (line.rfind("STOP", 0) == 0) return "shadecurve stopped: " + line;
    return "";
}

std::vector<std::size_t> measured_images(const SettingRun& run) {
    std::vector<std::size_t> ks;
    for (std::size_t k = 0; k < run.measured.size(); ++k)
        if (run.measured[k]) ks.push_back(k);
    return ks;
}

Command in(const std::string& folder, const std::string& program, std::vector<std::string> args,
           const std::string& output, const std::string& errors) {
    return Command{program, std::move(args), folder, output, errors, "", {}};
}

void script_line(SettingRun& run, const Command& c) {
    if (c.folder == run.work) {
        run.script += shell_line(c) + "\n";
        return;
    }
    const std::string sub = c.folder.substr(run.work.size() + 1);
    run.script += "(cd " + shell_quoted(sub) + " && " + shell_line(c) + ")\n";
}

// Where the child that takes the checksum of the b-th image measured writes
// it; read and removed before the next batch.
std::string checksum_file(std::size_t b) { return format(".checksum-%zu", b + 1); }

// Makes the folder the setting is made in, takes each image's stamp, and
// lines up a flatrings for each image that is there.
void prepare_measuring(SettingRun& run) {
    const Setting& s = *run.setting;
    std::filesystem::path work(run.work);
    remove_tree(run.work);
    make_folder(work.parent_path().string());
    make_folder(run.work);
    const std::size_t n = s.images.size();
    run.state = RunState{};
    run.checksummed = false;
    run.state.refused.assign(n, "");
    run.state.images.assign(n, Stamp{});
    run.measured.assign(n, false);
    run.script = format(
        "#!/bin/sh\n"
        "# What vignprofile ran for %s, in this folder.\n"
        "# Run it to make the folder's files again by hand: sh %s\n"
        "set -e\n"
        "cd \"$(dirname \"$0\")\"\n",
        setting_title(s).c_str(), commands_file);
    for (std::size_t k = 0; k < n; ++k) {
        const Image& image = (*run.images)[s.images[k]];
        Stamp& stamp = run.state.images[k];
        stamp.path = image.absolute;
        if (!stamp_of(image.absolute, stamp)) {
            run.state.refused[k] = std::strerror(errno);
            continue;
        }
        // The rings, and the quality of the flat field that the report gives.
        Command c = in(run.work, run.programs->flatrings,
                       {"--rings", std::to_string(flatrings_rings), "-o", image_rings(k, n), "--quality",
                        image_quality(k, n), image.absolute},
                       "", image_log(k, n));
        script_line(run, c);
        // Its threads, given when it starts; not in commands.sh, where
        // flatrings takes all the cores.
        c.threads_option = "--threads";
        run.flatrings.push_back(c);
        run.images_of.push_back(k);
    }
}

// The checksum of each image flatrings was given, each read by a child of
// this process (from the page cache, after flatrings).  They go with the
// setting's last batch, beside the checks of its fits, so that no step of
// the setting waits for them.
std::vector<Command> checksums(const SettingRun& run) {
    std::vector<Command> batch;
    for (std::size_t b = 0; b < run.images_of.size(); ++b) {
        Command sum;
        sum.program = "checksum";
        sum.folder = run.work;
        sum.output = checksum_file(b);
        sum.work = [path = run.state.images[run.images_of[b]].path]() {
            std::uint64_t c = 0;
            if (!file_checksum(path, c)) return 1;
            std::printf("%016llx\n", static_cast<unsigned long long>(c));
            return 0;
        };
        batch.push_back(sum);
    }
    return batch;
}

// Each image's checksum, from the outcomes `sums` of checksums(), with its
// stamp again: the stamp taken before flatrings read it still holds, or
// the image changed while it was measured and gets no checksum, so that
// the next run measures it again whatever its stamp then says.
void end_checksums(SettingRun& run, const Outcome* sums) {
    for (std::size_t b = 0; b < run.images_of.size(); ++b) {
        Stamp& stamp = run.state.images[run.images_of[b]];
        const std::string file = run.work + "/" + checksum_file(b);
        const std::string text = read_text(file);
        remove_file(file);
        const Outcome& o = sums[b];
        char* end = nullptr;
        stamp.checksum = std::strtoull(text.c_str(), &end, 16);
        Stamp after;
        stamp.has_checksum = o.not_started.empty() && o.signal == 0 && o.status == 0 && text.size() == 17 &&
                             *end == '\n' && stamp_of(stamp.path, after) && after.size == stamp.size &&
                             after.mtime_ns == stamp.mtime_ns;
    }
}

// What flatrings made of each image.
void end_measuring(SettingRun& run, const std::vector<Outcome>& last) {
    for (std::size_t b = 0; b < run.images_of.size(); ++b) {
        const std::size_t k = run.images_of[b];
        const std::string why = failure(last[b], run.batch[b], "flatrings", run.state.images[k].path);
        if (why.empty())
            run.measured[k] = true;
        else
            run.state.refused[k] = why;
    }
}

std::vector<Command> start_fitting(SettingRun& run) {
    const Setting& s = *run.setting;
    const std::size_t n = s.images.size();
    const std::vector<std::size_t> ks = measured_images(run);
    if (ks.empty()) {
        run.state.refusal = n == 1 ? run.state.refused[0] : format("none of its %zu images could be measured", n);
        return {};
    }
    const std::string npoly = std::to_string(run.npoly);
    std::vector<Command> batch;
    if (n > 1) {
        std::vector<std::string> rings, names;
        for (std::size_t k : ks) {
            rings.push_back(read_text(run.work + "/" + image_rings(k, n)));
            names.push_back(image_rings(k, n));
        }
        std::string combined, error;
        if (!combine_rings(rings, names, combined, error)) {
            run.state.refusal = error;
            return {};
        }
        write_whole_file_or_fail(run.work + "/" + rings_file, combined);
        run.script += "# rings.txt, by vignprofile: for each ring that";
        for (const std::string& name : names) run.script += " " + name;
        run.script += "\n# hold, the mean r and the geometric mean of each level.\n";
    }
    batch.push_back(in(run.work, run.programs->shadecurve, {rings_file, npoly}, "chisq.txt", "shadecurve.log"));
    script_line(run, batch.back());
    if (ks.size() > 1) {
        run.script += "# Each image's own fit, to tell how far they disagree.\n";
        for (std::size_t k : ks) {
            const std::string folder = run.work + "/" + image_folder(k);
            make_folder(folder);
            run.script += "mkdir -p " + image_folder(k) + "\n";
            batch.push_back(in(folder, run.programs->shadecurve, {"../" + image_rings(k, n), npoly}, "chisq.txt",
                               "shadecurve.log"));
            script_line(run, batch.back());
        }
    }
    return batch;
}

std::vector<Command> start_checking(SettingRun& run, const std::vector<Outcome>& last) {
    for (std::size_t b = 0; b < last.size(); ++b) {
        std::string why = failure(last[b], run.batch[b], "shadecurve", "");
        if (why.empty()) why = stop_line(run.batch[b]);
        if (!why.empty()) {
            if (run.batch[b].folder != run.work) why = run.batch[b].folder.substr(run.work.size() + 1) + ": " + why;
            run.state.refusal = why;
            return {};
        }
    }
    // vignexport reads vign_params.dat as every export does: a file cut
    // short, a channel missing, a fit that is not finite are refused there.
    std::vector<Command> batch;
    for (const Command& fit : run.batch)
        batch.push_back(in(fit.folder, run.programs->vignexport,
                           {"report", "--measurements", fit.args[0]}, "vignexport-report.txt", "vignexport.log"));
    if (!run.programs->gnuplot.empty())
        batch.push_back(in(run.work, run.programs->gnuplot,
                           {"-c", run.programs->plots + "/vignetting-ev.gp", ".", rings_file, "vignetting-ev.png",
                            setting_title(*run.setting)},
                           "", "gnuplot.log"));
    for (const Command& c : batch) script_line(run, c);
    return batch;
}

// The checks' verdict, from the first `count` outcomes of the check batch
// (its picture's left out): the setting is complete, or refused with the
// first check that failed.
void check_verdict(SettingRun& run, const std::vector<Outcome>& last, std::size_t count) {
    for (std::size_t b = 0; b < count; ++b) {
        const Command& c = run.batch[b];
        if (c.program == run.programs->gnuplot) continue;
        std::string why = failure(last[b], c, "vignexport", "");
        if (!why.empty()) {
            if (c.folder != run.work) why = c.folder.substr(run.work.size() + 1) + ": " + why;
            run.state.refusal = why;
            return;
        }
    }
    run.state.complete = true;
}

void finish_checking(SettingRun& run, const std::vector<Outcome>& last) {
    check_verdict(run, last, last.size());
    if (!run.state.complete) return;
    for (std::size_t b = 0; b < last.size(); ++b) {
        const Command& c = run.batch[b];
        if (c.program != run.programs->gnuplot) continue;
        const std::string why = failure(last[b], c, "gnuplot", "");
        if (!why.empty()) run.state.notes.push_back("no vignetting-ev.png: " + why);
    }
}

// The commands and the state, written last; then the folder takes the
// place of the earlier one.  A kill between the two renames leaves no run
// folder, so that the next run measures the setting again.
void put_in_place(SettingRun& run) {
    run.state.setting = setting_text(*run.setting, run.npoly, recipe_of(*run.programs));
    write_whole_file_or_fail(run.work + "/" + commands_file, run.script);
    write_whole_file_or_fail(run.work + "/" + state_file, state_text(run.state));
    const std::filesystem::path folder(run.folder);
    const std::string old = (folder.parent_path() / old_name(folder.filename().string())).string();
    struct stat st {};
    if (::lstat(run.folder.c_str(), &st) == 0) {
        remove_tree(old);
        if (::rename(run.folder.c_str(), old.c_str()) != 0)
            fail("cannot move %s aside: %s", run.folder.c_str(), std::strerror(errno));
    }
    if (::rename(run.work.c_str(), run.folder.c_str()) != 0)
        fail("cannot move %s to %s: %s", run.work.c_str(), run.folder.c_str(), std::strerror(errno));
    remove_tree(old);
    run.in_place = true;
}

}  // namespace

std::string recipe_of(const Programs& p) {
    return format("vignprofile %s; flatrings %s --rings %d; shadecurve %s; vignexport %s; gnuplot %s %s",
                  LENS_PROFILES_VERSION, p.flatrings.c_str(), flatrings_rings, p.shadecurve.c_str(),
                  p.vignexport.c_str(), p.gnuplot.empty() ? "none" : p.gnuplot.c_str(), p.plots.c_str());
}

std::string image_rings(std::size_t k, std::size_t count) {
    return count == 1 ? std::string(rings_file) : format("rings-%zu.txt", k + 1);
}

std::string image_folder(std::size_t k) { return format("image-%zu", k + 1); }

std::string image_quality(std::size_t k, std::size_t count) {
    return count == 1 ? std::string("quality.txt") : format("quality-%zu.txt", k + 1);
}

std::string image_log(std::size_t k, std::size_t count) {
    return count == 1 ? std::string("flatrings.log") : format("flatrings-%zu.log", k + 1);
}

std::string setting_title(const Setting& s) {
    std::string title = s.lens.model + ", " + number(s.focal) + " mm, f/" + number(s.aperture);
    if (s.distance >= infinity_distance) title += ", focused at infinity";
    else if (s.distance > 0) title += ", focused at " + number(s.distance) + " m";
    return title;
}

std::string work_name(const std::string& setting_folder) { return "." + setting_folder + ".vignprofile-partial"; }
std::string old_name(const std::string& setting_folder) { return "." + setting_folder + ".vignprofile-old"; }

namespace {

// The setting's next batch after the outcomes `given` of its last (none at
// its start): its images measured all at once, then the fits, then their
// checks with the images' checksums; once it returns none, the run folder
// is in place.
std::vector<Command> next_batch(SettingRun& run, const std::vector<Outcome>& given) {
    // The checksums that went with the last batch come at its end.
    std::vector<Outcome> last = given;
    if (run.checksummed && run.checksums_at < last.size()) {
        end_checksums(run, last.data() + run.checksums_at);
        last.resize(run.checksums_at);
        run.batch.resize(run.checksums_at);
    }
    std::vector<Command> batch;
    switch (run.stage) {
        case measure:
            prepare_measuring(run);
            batch = run.flatrings;
            if (batch.empty()) run.state.refusal = "no image could be read";
            ++run.stage;
            break;
        case fit:
            end_measuring(run, last);
            batch = start_fitting(run);
            ++run.stage;
            break;
        case check: batch = start_checking(run, last), ++run.stage; break;
        case finish: finish_checking(run, last), ++run.stage; break;
        default: break;
    }
    if (batch.empty()) run.stage = done;
    // The checks are the setting's last batch; a setting refused before
    // them ends with a batch of checksums alone.
    if (!run.checksummed && (run.stage == finish || run.stage == done)) {
        run.checksummed = true;
        run.checksums_at = batch.size();
        const std::vector<Command> sums = checksums(run);
        batch.insert(batch.end(), sums.begin(), sums.end());
    }
    if (batch.empty()) put_in_place(run);
    run.batch = batch;
    return batch;
}

}  // namespace

Step setting_step(SettingRun& run, const Ended* ended) {
    if (ended == nullptr) {
        if (run.stage != measure) return {};  // a setting waits for no other
    } else {
        const std::size_t b = ended->process - run.first;
        run.outcomes[b] = ended->outcome;
        if (b == run.picture) run.picture_drawn = true;
        if (--run.left > 0) {
            // The checks' verdict does not wait for the picture.
            if (run.left == 1 && run.picture < run.outcomes.size() && !run.picture_drawn) {
                check_verdict(run, run.outcomes, run.checksums_at);
                run.checked = true;
            }
            return {};
        }
    }
    Step next;
    next.start = next_batch(run, run.outcomes);
    next.over = next.start.empty();
    if (next.over) run.checked = true;
    run.first += run.outcomes.size();
    run.outcomes.assign(next.start.size(), Outcome{});
    run.left = next.start.size();
    run.picture = static_cast<std::size_t>(-1);
    run.picture_drawn = false;
    for (std::size_t b = 0; b < next.start.size(); ++b)
        if (run.stage == finish && next.start[b].program == run.programs->gnuplot) run.picture = b;
    return next;
}
