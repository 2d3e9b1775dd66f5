// The ends of a run: the plain stop, the stop with a message and the
// run-time failure report.  Messages and reports go straight to standard
// error, ahead of any output still held in a unit's buffer; then every unit
// is written out and closed, and the process exits.

#include "shadecurve/records/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/uio.h>
#include <unistd.h>

namespace records {

namespace {

// The program named in every location line.
constexpr char program_name[] = "shadecurve";

struct Current {
    int location;
    bool has_unit;
    int unit;
};

Current current{0, false, 0};
bool reported = false;
bool ending = false;

// Writes the pieces on standard error in one call, retrying what the system
// did not take.  Nothing can be reported about a refusal here.
void write_stderr(iovec* pieces, int count) {
    while (count > 0) {
        ssize_t done = writev(2, pieces, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        auto left = static_cast<std::size_t>(done);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
}

iovec piece(const char* s, std::size_t n) { return {const_cast<char*>(s), n}; }

// Writes out every unit and exits.  A refusal during the write-out turns the
// end into a failure report (status 2).  Reached again from the process-end
// hook after exit(), it finds no unit left to write.
[[noreturn]] void end_run(int status) {
    ending = true;
    close_all_units();
    end_process(status, false);
}

}  // namespace

void begin_statement(const Statement& st, bool has_unit) {
    current = {st.location, has_unit, st.unit};
}

bool failure_reported() { return reported; }

void fail(int location, bool has_unit, int unit, const char* name, std::size_t name_length,
          const char* cause, std::size_t cause_length) {
    reported = true;
    // The location line holds at most the name (below name_capacity) and a
    // few dozen characters of text and numbers.
    char where[name_capacity + 128];
    int n = has_unit ? std::snprintf(where, sizeof where,
                                     "At line %d of file %s (unit = %d, file = '%.*s')\n",
                                     location, program_name, unit,
                                     static_cast<int>(name_length), name)
                     : std::snprintf(where, sizeof where, "At line %d of file %s\n", location,
                                     program_name);
    static const char tag[] = "Fatal runtime error: ";
    iovec pieces[4] = {piece(where, static_cast<std::size_t>(n)), piece(tag, sizeof tag - 1),
                       piece(cause, cause_length), piece("\n", 1)};
    write_stderr(pieces, 4);
    close_all_units();
    end_process(2, ending);
}

void fail_on(const Unit& u, const char* cause, std::size_t cause_length) {
    fail(u.last_location, true, u.number, u.name, u.name_length, cause, cause_length);
}

void fail_current(const char* cause, std::size_t cause_length) {
    const Unit* u = current.has_unit ? find_unit(current.unit) : nullptr;
    fail(current.location, current.has_unit, current.unit, u != nullptr ? u->name : "",
         u != nullptr ? u->name_length : 0, cause, cause_length);
}

void write_out_at_exit() {
    ending = true;
    close_all_units();
}

void reset_for_tests() {
    reset_units();
    current = {0, false, 0};
    reported = false;
    ending = false;
}

}  // namespace records

using namespace records;

void stop_with_message(const char* message, std::size_t length) {
    start_layer();
    iovec pieces[3] = {piece("STOP ", 5), piece(message, length), piece("\n", 1)};
    write_stderr(pieces, 3);
    end_run(0);
}

void plain_stop() {
    start_layer();
    end_run(0);
}

void report_failure(const Statement& st, const char* cause, std::size_t length) {
    start_layer();
    const bool has_unit = st.unit != no_unit;
    const Unit* u = has_unit ? find_unit(st.unit) : nullptr;
    fail(st.location, has_unit, st.unit, u != nullptr ? u->name : "",
         u != nullptr ? u->name_length : 0, cause, length);
}
