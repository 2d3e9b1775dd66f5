/*
 * Ends the run as soon as a formatted write reports failure, and builds the refusal of an overlong
 * lens list on that.
 */
#include "blurmap/checked_output.h"

#include "common/report.h"
#include "common/whole_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

void put(std::FILE* out, const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(out, format, args);
    va_end(args);
    if (written < 0) fail("cannot write %s: %s", name, std::strerror(errno));
}

void refuse_too_many_lenses() {
    put(stdout, "standard output", "\nToo many lines in lenses.txt!\n");
    // The check in put can pass while the text is still buffered, so the close comes before the
    // exit.
    close_standard_output();
    end_process(1);
}
