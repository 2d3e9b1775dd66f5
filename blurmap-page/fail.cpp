// blurmap-page's side of the reporting seam of blurmap's lens-list reader
// (blurmap/fail.h): its faults are told as this program's own through
// common/report.h, whose fail() and end_process() the reader calls, and a
// list past the thousandth lens is refused like any other damage.
#include "blurmap/fail.h"
#include "blurmap/lens_list.h"

// blurmap itself refuses such a list, so no run can have come from it.
void refuse_too_many_lenses() {
    fail("lenses.txt: more than %d lens lines, which blurmap refuses", Nlens_max);
}
