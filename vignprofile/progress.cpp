/*
 * Keeps count of a run's settings and draws it on standard error. The state is in the Progress
 * that the caller holds: start_progress() fills it, a setting_started() and setting_ended() pair
 * moves a measured setting through it, and end_progress() clears the line. show_progress() redraws
 * from that state and the clock alone, so it may be called at any time in between.
 */
#include "vignprofile/progress.h"

#include "common/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

double elapsed(const Progress& p) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
}

// Columns of the terminal, so that the line never wraps: a wrapped line
// cannot be written over with a carriage return.
std::size_t columns() {
    winsize size {};
    // A terminal that reports 0 columns does not know its width, and is treated like a failed
    // call.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void say(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string status_line(const Progress& p) {
    std::string line = format("vignprofile: %zu of %zu settings", p.done, p.total);
    if (!p.running.empty()) {
        line += ", measuring " + p.running.front();
        if (p.running.size() > 1) line += format(" and %zu more", p.running.size() - 1);
    }
    const double t = elapsed(p);
    line += ", " + clock_text(t);
    // The time left at the pace of the settings this run measured so far.
    const std::size_t left = p.total - p.done;
    // Settings that were up to date took no time, so the pace rests on `measured`, not on `done`:
    // 2 measured in 60 s with 3 left give 60 / 2 * 3 = 90 s, "1:30".
    if (p.measured > 0 && left > 0) line += ", about " + clock_text(t / static_cast<double>(p.measured) * static_cast<double>(left)) + " left";
    return line;
}

}  // namespace

std::string clock_text(double seconds) {
    // Rounded before it is split, so that 59.6 s reads "1:00" and not "0:60".
    const long s = std::lround(std::max(0.0, seconds));
    return s >= 3600 ? format("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60) : format("%ld:%02ld", s / 60, s % 60);
}

Progress start_progress(bool quiet, std::size_t total, std::size_t up_to_date) {
    Progress p;
    p.quiet = quiet;
    p.terminal = ::isatty(STDERR_FILENO) == 1;
    p.total = total;
    p.done = up_to_date;
    if (!p.quiet && !p.terminal && up_to_date > 0)
        say(format("vignprofile: %zu of %zu settings up to date\n", up_to_date, total));
    show_progress(p);
    return p;
}

void setting_started(Progress& p, const std::string& folder) {
    p.running.push_back(folder);
    show_progress(p);
}

void setting_ended(Progress& p, const std::string& folder, const std::string& outcome) {
    p.running.erase(std::remove(p.running.begin(), p.running.end(), folder), p.running.end());
    // `done` must not pass `total`: status_line() takes their unsigned difference.
    ++p.done;
    ++p.measured;
    if (!p.quiet && !p.terminal) say(format("vignprofile: %zu of %zu: %s: %s\n", p.done, p.total, folder.c_str(), outcome.c_str()));
    show_progress(p);
}

void show_progress(Progress& p) {
    if (p.quiet || !p.terminal) return;
    std::string line = status_line(p);
    // One column stays free, as a terminal may wrap once its last one is filled.
    const std::size_t width = columns() - 1;
    if (line.size() > width) line.resize(width);
    // Back to the line's start, the line, and the rest of the old one cleared.
    say("\r" + line + "\033[K");
    p.line_shown = true;
}

void end_progress(Progress& p) {
    if (p.line_shown) say("\r\033[K");
    p.line_shown = false;
}
