#include "blurmap/lens_list.h"

#include "common/report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

double read_DOF_min(const char* arg) {
    return std::strtod(arg, nullptr);
}

namespace {

// A read of at most 254 characters, its line end included: a longer line is
// taken in pieces, each of which counts as a line of its own.
constexpr int line_size = 255;

// One lens line: "%s %lf %lf %lf", anything after the fourth field ignored.
// The name is scanned into a buffer as long as the line, so a name too long
// for the record is seen and refused instead of overrunning it. A line that
// holds only white space scans nothing at all (EOF) and stays an empty lens
// with focal length and f-numbers 0, which never gives a blur figure.
void scan_lens(const char* line, long long line_no, Lens& lens) {
    char name[line_size];
    double focal = 0, fnum_min = 0, fnum_max = 0;
    int fields = std::sscanf(line, "%s %lf %lf %lf", name, &focal, &fnum_min, &fnum_max);
    if (fields == EOF) return;
    if (std::strlen(name) >= sizeof lens.name) {
        fail("lenses.txt line %lld: lens name longer than 19 characters", line_no);
    }
    if (fields < 4) {
        fail("lenses.txt line %lld: expected a name, a focal length, a smallest and a largest f-number",
             line_no);
    }
    std::strcpy(lens.name, name);
    lens.focal = focal / 1000;
    lens.fnum_min = fnum_min;
    lens.fnum_max = fnum_max;
}

}  // namespace

ListRead read_lenses(std::FILE* in, LensList& list) {
    char line[line_size];
    long long line_no = 0;  // comment lines are not bounded in number
    list.lens_count = 0;
    while (std::fgets(line, line_size, in) != nullptr) {
        ++line_no;
        if (line_no == 1) {
            if (std::sscanf(line, "%lf", &list.crop_factor) != 1) {
                fail("lenses.txt line 1: no crop factor");
            }
            continue;
        }
        // Checked before the comment test: past the last lens nothing at
        // all may follow, not even a comment or a blank line.
        if (list.lens_count == Nlens_max) return ListRead::too_many_lenses;
        if (line[0] == '#') continue;
        Lens& lens = list.lenses[list.lens_count];
        lens = Lens{};
        scan_lens(line, line_no, lens);
        lens.number = list.lens_count;
        ++list.lens_count;
    }
    if (std::ferror(in)) fail("cannot read lenses.txt: %s", std::strerror(errno));
    if (line_no == 0) fail("lenses.txt line 1: no crop factor");
    if (list.lens_count == 0) fail("lenses.txt lists no lens");
    return ListRead::complete;
}

ListRead read_lens_file(LensList& list) {
    std::FILE* in = std::fopen("lenses.txt", "r");
    if (in == nullptr) fail("cannot open lenses.txt: %s", std::strerror(errno));
    const ListRead read = read_lenses(in, list);
    std::fclose(in);
    return read;
}
