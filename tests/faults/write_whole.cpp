// write_whole -o FILE BYTES: writes BYTES bytes of text to FILE through
// the shared whole-file writer, then "wrote FILE" on standard output.  A
// program of the shared layer alone, for the fault rows of that writer.
#include "common/process_start.h"
#include "common/report.h"
#include "common/whole_file.h"
#include "common/option_values.h"

#include <cstring>
#include <string>

// Line k of 64 bytes: 63 copies of one letter, a to z in turn, and a line
// feed.  The test forms the same text.
std::string text_of(long long bytes) {
    std::string text(static_cast<std::size_t>(bytes), '\n');
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (k % 64 != 63) text[k] = static_cast<char>('a' + k / 64 % 26);
    }
    return text;
}

int main(int argc, char** argv) {
    start_process();
    set_program_name("write_whole");
    long long bytes = 0;
    if (argc != 4 || std::strcmp(argv[1], "-o") != 0 || !read_whole(argv[3], 0, 1LL << 30, bytes))
        fail_usage("usage: write_whole -o FILE BYTES");
    write_whole_file_or_fail(argv[2], text_of(bytes));
    write_standard_output(format("wrote %s\n", argv[2]));
    close_standard_output();
    return 0;
}
