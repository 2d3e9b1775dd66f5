// One whole-process run of a program, timed from outside as a user's shell
// would see it, and the median by which the benchmarks quote their rounds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct Run {
    double seconds;  // wall time from fork to reaping
    long peak_kb;    // the child's peak resident memory
};

// Starts argv[0] with the arguments after it, in `dir` (the current folder
// when empty), with its standard output and error thrown away; waits for it
// and returns its wall time and peak resident memory.  Ends the benchmark
// with a message when the program does not exit with status 0.
Run run(const std::vector<std::string>& argv, const std::filesystem::path& dir = {});

// The median of `v` (not empty): the middle value, or the mean of the two
// middle values.
double median(std::vector<double> v);
