// blurmap-page's side of the reporting seam of blurmap's lens-list reader
// (blurmap/fail.h): the same faults, told as this program's own, so that a
// run folder with a damaged lenses.txt is refused like any other damage.
#include "blurmap/fail.h"
#include "blurmap/lens_list.h"

#include <cstdarg>
#include <cstdlib>

void end_process(int status) { std::exit(status); }

void fail(const char* format, ...) {
    std::fputs("blurmap-page: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    end_process(1);
}

// blurmap itself refuses such a list, so no run can have come from it.
void refuse_too_many_lenses() {
    fail("lenses.txt: more than %d lens lines, which blurmap refuses", Nlens_max);
}
