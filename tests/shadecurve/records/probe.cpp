// A test-only program that performs the statements named on its command
// line through the text-record layer, so that tests can watch what a run
// leaves behind: standard streams, exit status and files.
//
//   open UNIT LOC NAME old|new       connect a unit
//   close UNIT LOC                   release it
//   read UNIT LOC KINDS eof|noeof    read items of KINDS (i integer, d double)
//   readtext LOC TEXT KINDS          the same from TEXT in memory
//   say UNIT LOC TEXT                free-form output of TEXT
//   lines UNIT LOC COUNT TEXT        COUNT free-form lines of TEXT
//   fmt UNIT LOC FORMAT N ITEM...    formatted output; ITEM is i:V, d:V or s:TEXT
//   hold                             say "held" on fd 2, wait for EOF on fd 0
//   stop MESSAGE | plain | exit N | return
//
// A read prints "ok" or "eof" and the items on standard output (unit 6,
// location 900), each item starting at -99 so that untouched ones show.

#include "shadecurve/records/records.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int number(const char* s) { return static_cast<int>(std::strtol(s, nullptr, 10)); }

void print_read(ReadStatus status, const std::string& kinds, const std::vector<std::int32_t>& ints,
                const std::vector<double>& reals) {
    std::string line = status == ReadStatus::complete ? "ok" : "eof";
    char text[64];
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 'i') {
            std::snprintf(text, sizeof text, " %" PRId32, ints[i]);
        } else {
            std::snprintf(text, sizeof text, " %.17g", reals[i]);
        }
        line += text;
    }
    write_free_form({900, stdout_unit, false}, line.data(), line.size());
}

ReadStatus read_items(const Statement& st, const char* text, const std::string& kinds) {
    std::vector<std::int32_t> ints(kinds.size(), -99);
    std::vector<double> reals(kinds.size(), -99.0);
    std::vector<InItem> items;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        items.push_back(kinds[i] == 'i' ? in_item(ints[i]) : in_item(reals[i]));
    }
    ReadStatus status = text == nullptr
                            ? read_free_form(st, items.data(), items.size())
                            : read_free_form(st, text, std::strlen(text), items.data(), items.size());
    print_read(status, kinds, ints, reals);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Storage for formatted-output items: they must outlive the statement.
    std::vector<std::int32_t> ints(256);
    std::vector<double> reals(256);
    for (int a = 1; a < argc;) {
        const std::string verb = argv[a];
        char** arg = argv + a + 1;
        if (verb == "open") {
            open_unit({number(arg[1]), number(arg[0]), false}, arg[2], std::strlen(arg[2]),
                      std::strcmp(arg[3], "old") == 0 ? OpenStatus::old : OpenStatus::none);
            a += 5;
        } else if (verb == "close") {
            close_unit({number(arg[1]), number(arg[0]), false});
            a += 3;
        } else if (verb == "read") {
            read_items({number(arg[1]), number(arg[0]), std::strcmp(arg[3], "eof") == 0}, nullptr,
                       arg[2]);
            a += 5;
        } else if (verb == "readtext") {
            read_items({number(arg[0]), no_unit, false}, arg[1], arg[2]);
            a += 4;
        } else if (verb == "say") {
            write_free_form({number(arg[1]), number(arg[0]), false}, arg[2], std::strlen(arg[2]));
            a += 4;
        } else if (verb == "lines") {
            for (int i = number(arg[2]); i > 0; --i) {
                write_free_form({number(arg[1]), number(arg[0]), false}, arg[3], std::strlen(arg[3]));
            }
            a += 5;
        } else if (verb == "fmt") {
            const int n = number(arg[3]);
            std::vector<OutItem> items;
            for (int i = 0; i < n; ++i) {
                const char* item = arg[4 + i];
                auto k = static_cast<std::size_t>(i);
                if (item[0] == 'i') {
                    ints[k] = number(item + 2);
                    items.push_back(out_item(ints[k]));
                } else if (item[0] == 'd') {
                    reals[k] = std::strtod(item + 2, nullptr);
                    items.push_back(out_item(reals[k]));
                } else {
                    items.push_back(out_text(item + 2, std::strlen(item + 2)));
                }
            }
            write_formatted({number(arg[1]), number(arg[0]), false}, arg[2], items.data(),
                            items.size());
            a += 5 + n;
        } else if (verb == "hold") {
            // Bypasses the layer, so that the units' buffers stay as the
            // statements before left them while a test looks at the streams.
            static const char held[] = "held\n";
            if (write(2, held, sizeof held - 1) != static_cast<ssize_t>(sizeof held - 1)) return 98;
            for (char c;;) {
                const ssize_t n = read(0, &c, 1);
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
            a += 1;
        } else if (verb == "stop") {
            stop_with_message(arg[0], std::strlen(arg[0]));
        } else if (verb == "plain") {
            plain_stop();
        } else if (verb == "exit") {
            std::exit(number(arg[0]));
        } else if (verb == "return") {
            return 0;
        } else {
            std::fprintf(stderr, "records_probe: unknown statement %s\n", verb.c_str());
            return 99;
        }
    }
    return 0;
}
