// Reading a measurement file of 10,000 records through the text-record
// layer, beside a plain strtod scan of the same text in memory: the cost of
// the free-form rules, the unit's buffering and the strict checks over the
// bare number conversion.

#include "records.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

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

// The same text as a file, removed at the end of the run.
const std::string& file_name() {
    static const std::string name = [] {
        char pattern[] = "/tmp/records-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0 || write(fd, text().data(), text().size()) != static_cast<ssize_t>(text().size())) {
            std::perror("records_bench: cannot write the measurement file");
            std::exit(1);
        }
        close(fd);
        std::atexit([] { unlink(file_name().c_str()); });
        return std::string(pattern);
    }();
    return name;
}

void layer_read(benchmark::State& state) {
    const std::string& name = file_name();
    double r = 0, aval[3], bval[3], sum = 0;
    const InItem items[] = {in_item(r), in_items(aval, 3), in_items(bval, 3)};
    for (auto _ : state) {
        open_unit({54, 1, false}, name.data(), name.size(), OpenStatus::old);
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

}  // namespace

BENCHMARK(layer_read)->Unit(benchmark::kMillisecond);
BENCHMARK(strtod_scan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
