// Reading a measurement file of 10,000 records through the text-record
// layer, beside a plain strtod scan of the same text in memory: the cost of
// the free-form rules, the unit's buffering and the strict checks over the
// bare number conversion.  Then the four 20-coefficient fits of the first
// 9,999 of those records, and whole runs of the built shadecurve on them,
// beside a run that only prints the usage text: what a user waits for, and
// how much of it is starting a process.

#include "shadecurve/fit.h"
#include "shadecurve/records/records.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int records = 10000;

// A flat-field measurement: radius, three raw channel sums, three
// normalised brightnesses that fall off towards the corners.
std::string measurement_text() {
    std::string text;
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    };
    char line[160];
    for (int i = 0; i < records; ++i) {
        const double r = 1.5 * i / records;
        const double falloff = 1.0 - 0.3 * r * r + 0.05 * r * r * r * r;
        std::snprintf(line, sizeof line, "%.6f %.3f %.3f %.3f %.6f %.6f %.6f\n", r,
                      3000.0 * falloff + 20.0 * noise(), 3400.0 * falloff + 20.0 * noise(),
                      2800.0 * falloff + 20.0 * noise(), falloff + 0.004 * noise(),
                      0.98 * falloff + 0.004 * noise(), 0.95 * falloff + 0.004 * noise());
        text += line;
    }
    return text;
}

const std::string& text() {
    static const std::string t = measurement_text();
    return t;
}

// The same text as a file, removed at the end of the run.  The name lives
// in a plain array: a std::string would be destroyed before the removal
// runs (it is built after the atexit call), and the file would stay behind.
const char* file_name() {
    static char name[] = "/tmp/records-bench-XXXXXX";
    static bool made = false;
    if (!made) {
        made = true;
        int fd = mkstemp(name);
        if (fd < 0 || write(fd, text().data(), text().size()) != static_cast<ssize_t>(text().size())) {
            std::perror("records_bench: cannot write the measurement file");
            std::exit(1);
        }
        close(fd);
        std::atexit([] { unlink(name); });
    }
    return name;
}

void layer_read(benchmark::State& state) {
    const char* name = file_name();
    const std::size_t name_length = std::strlen(name);
    double r = 0, aval[3], bval[3], sum = 0;
    const InItem items[] = {in_item(r), in_items(aval, 3), in_items(bval, 3)};
    for (auto _ : state) {
        open_unit({54, 1, false}, name, name_length, OpenStatus::old);
        int n = 0;
        while (read_free_form({57, 1, true}, items, 3) == ReadStatus::complete) {
            sum += r + bval[2];
            ++n;
        }
        close_unit({68, 1, false});
        if (n != records) state.SkipWithError("wrong record count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void strtod_scan(benchmark::State& state) {
    const char* begin = text().c_str();
    double sum = 0;
    for (auto _ : state) {
        const char* p = begin;
        char* end = nullptr;
        int n = 0;
        for (;;) {
            const double v = std::strtod(p, &end);
            if (end == p) break;
            sum += v;
            p = end;
            ++n;
        }
        if (n != 7 * records) state.SkipWithError("wrong value count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

// A scratch folder holding the first 9,999 records as data.txt (one more
// and the run stops at the record limit), removed at the end of the run.
const char* run_folder() {
    static char folder[] = "/tmp/shadecurve-bench-XXXXXX";
    static char data[sizeof folder + 16];
    static char params[sizeof folder + 16];
    static bool made = false;
    if (!made) {
        made = true;
        if (mkdtemp(folder) == nullptr) {
            std::perror("records_bench: cannot make a scratch folder");
            std::exit(1);
        }
        std::snprintf(data, sizeof data, "%s/data.txt", folder);
        std::snprintf(params, sizeof params, "%s/vign_params.dat", folder);
        std::size_t end = 0;
        for (int k = 0; k < records - 1; ++k) end = text().find('\n', end) + 1;
        int fd = open(data, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, text().data(), end) != static_cast<ssize_t>(end)) {
            std::perror("records_bench: cannot write the run's data file");
            std::exit(1);
        }
        close(fd);
        std::atexit([] {
            unlink(data);
            unlink(params);
            rmdir(folder);
        });
    }
    return folder;
}

// Runs the program in the scratch folder with its streams sent to
// /dev/null; returns its exit status, or -1.
int run_program(std::initializer_list<const char*> args) {
    const char* argv[8] = {SHADECURVE_EXE};
    std::size_t n = 1;
    for (const char* a : args) argv[n++] = a;
    argv[n] = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, run_folder());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int error = posix_spawn(&pid, SHADECURVE_EXE, &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The data of the four channel fits of such a run: 9,999 points, a smooth
// fall-off, 20 coefficients all fitted.
struct FitData {
    static constexpr int ndat = records - 1;
    static constexpr int ncoef = 20;
    double x[ndat], y[ndat], sig[ndat];
    int fitflag[ncoef];
};

const FitData& fit_data() {
    static FitData d;
    static bool made = false;
    if (!made) {
        made = true;
        for (int i = 0; i < FitData::ndat; ++i) {
            d.x[i] = 1.5 * i / records;
            d.y[i] = std::log(1.0 - 0.3 * d.x[i] * d.x[i] + 0.05 * d.x[i] * d.x[i] * d.x[i] * d.x[i]);
            d.sig[i] = 1.0;
        }
        for (int& f : d.fitflag) f = 1;
    }
    return d;
}

// The four fits of such a run, one after another as the program makes them.
void four_fits(benchmark::State& state) {
    const FitData& d = fit_data();
    static double coef[FitData::ncoef], covar[FitData::ncoef * FitData::ncoef];
    double chisq = 0;
    for (auto _ : state) {
        for (int j = 1; j <= 4; ++j) {
            for (double& c : coef) c = 0.0;
            lfit(d.x, d.y, d.sig, FitData::ndat, coef, d.fitflag, FitData::ncoef, covar,
                 FitData::ncoef, chisq, funcs);
        }
        benchmark::DoNotOptimize(coef);
    }
}

void whole_run(benchmark::State& state) {
    run_folder();
    for (auto _ : state) {
        if (run_program({"data.txt", "20"}) != 0) state.SkipWithError("the run failed");
    }
}

void usage_run(benchmark::State& state) {
    run_folder();
    for (auto _ : state) {
        if (run_program({}) != 0) state.SkipWithError("the run failed");
    }
}

}  // namespace

BENCHMARK(layer_read)->Unit(benchmark::kMillisecond);
BENCHMARK(strtod_scan)->Unit(benchmark::kMillisecond);
BENCHMARK(four_fits)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_run)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(usage_run)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
