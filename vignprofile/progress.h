// What a run says while it goes, on standard error: on a terminal one
// status line, written over in place (settings done of all, the ones
// running, the time taken and the time left); elsewhere a line for each
// setting as it ends; nothing with --quiet.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct Progress {
    bool quiet = false;
    bool terminal = false;                 // standard error is a terminal
    std::size_t total = 0;                 // settings of the run
    std::size_t done = 0;                  // settings ended, up to date ones included
    std::size_t measured = 0;              // settings ended that this run measured
    std::vector<std::string> running;      // the settings being measured, by folder
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool line_shown = false;               // a status line is on the terminal
};

// A progress for `total` settings of which `up_to_date` need no work.
Progress start_progress(bool quiet, std::size_t total, std::size_t up_to_date);

// The setting in `folder` begins, or has ended (`outcome`: "measured",
// "refused: why" ...).
void setting_started(Progress& p, const std::string& folder);
void setting_ended(Progress& p, const std::string& folder, const std::string& outcome);

// Shows the status line afresh (on a terminal: the clock moves on).
void show_progress(Progress& p);

// Takes the status line off the terminal, before the run's last lines.
void end_progress(Progress& p);

// "1:05", "1:02:05": a time in whole seconds.
std::string clock_text(double seconds);
