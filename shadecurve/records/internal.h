// What the files of the text-record layer share among themselves: the unit
// table entry, the growing text buffer, and the low-level output, input and
// failure routines.  Not for callers of the layer.
#pragma once

#include "shadecurve/records/records.h"

#include <cstddef>

namespace records {

// Size of the output buffer of a file (and of standard output when it is not
// a terminal), and of the input buffer of a unit.
inline constexpr std::size_t buffer_size = 8192;

// Longest file name kept: the system refuses longer path names anyway
// (PATH_MAX is 4096 bytes with the terminating NUL).
inline constexpr std::size_t name_capacity = 4096;

// Largest capacity that the reader's gather buffer can reach: what it holds
// of one value is bounded, however long the value's text.
inline constexpr std::size_t gather_bound = 1024;

// The capacity that the gather buffer has reached so far in the process.
std::size_t gather_capacity();

enum class EndState { none, at_end, past_end };

struct Unit {
    bool connected;
    int number;
    int fd;
    bool standard;       // a standard stream: its descriptor is never closed
    bool can_read;
    bool can_write;
    bool regular;        // a regular file, which may be cut after its first write
    bool immediate;      // handed to the system at the end of every statement
    bool refused;        // the system refused a write; the unit writes no more
    EndState end_state;
    int last_location;   // location number of the last statement on the unit
    std::size_t name_length;
    char name[name_capacity];
    std::size_t out_length;
    char out[buffer_size];
    std::size_t in_pos;
    std::size_t in_length;
    char in[buffer_size];
};

// A text buffer that grows as needed (the only storage of the layer that is
// allocated); its text is always followed by a NUL.
struct TextBuffer {
    char* data;
    std::size_t length;
    std::size_t capacity;
};

// Makes room for `extra` more characters and the NUL; ends the run in a
// failure report of the current statement if memory runs out.
void reserve(TextBuffer& b, std::size_t extra);

// Empties the buffer (keeping its storage).
inline void clear(TextBuffer& b) {
    b.length = 0;
    if (b.data != nullptr) b.data[0] = '\0';
}

// Appends one character.
inline void append(TextBuffer& b, char c) {
    if (b.length + 1 >= b.capacity) reserve(b, 1);
    b.data[b.length++] = c;
    b.data[b.length] = '\0';
}

// Appends n characters.
void append(TextBuffer& b, const char* s, std::size_t n);

// Appends n copies of c.
void append_fill(TextBuffer& b, char c, std::size_t n);

// Registers the process-end write-out and stops SIGPIPE from killing the run
// before a refused write can be reported; cheap after the first call.
void start_layer();

// Notes st as the statement being executed (for a report that no unit
// routine can place, such as memory running out).
void begin_statement(const Statement& st, bool has_unit);

// The unit of that number, or null when it is not connected.
Unit* find_unit(int number);

// The unit of st.unit, ready for a statement at st.location; a unit that is
// not connected ends the run in a failure report.
Unit& statement_unit(const Statement& st);

// Appends n bytes to the unit's output, writing the buffer out when it fills.
// A refusal ends the run in a failure report at the unit's last location.
void unit_write(Unit& u, const char* data, std::size_t n);

// Ends a write statement on the unit: cuts the file after the first line
// written since the open, and hands the output over when it is immediate.
void unit_end_write(Unit& u);

// Refills the unit's input buffer; returns false at the end of the file.
// A read error ends the run in a failure report.
bool unit_fill(Unit& u);

// Writes the failure report for a statement at `location` (with a unit when
// has_unit: its number and name) and ends the run with status 2.
[[noreturn]] void fail(int location, bool has_unit, int unit, const char* name,
                       std::size_t name_length, const char* cause, std::size_t cause_length);

// The same for a statement on unit u at its last location.
[[noreturn]] void fail_on(const Unit& u, const char* cause, std::size_t cause_length);

// The same for the current statement (see begin_statement).
[[noreturn]] void fail_current(const char* cause, std::size_t cause_length);

// The write-out at process end, after a normal return from main or exit():
// a refusal found here is reported and ends the process with status 2.
void write_out_at_exit();

// True once a failure report has been written: the write-out that follows it
// reports nothing more.
bool failure_reported();

// Ends the process with `status`; exit_begun when called from the process-end
// write-out, where exit() may not be called again.  Every end of the layer
// comes here once its units are written out.
[[noreturn]] void end_process(int status, bool exit_begun);

// Puts the layer back as at the start of a run, for a harness that runs many
// runs' worth of statements in one process: file units are closed without
// being written out, the standard units start afresh, and no statement,
// failure or process end is remembered.
void reset_for_tests();

// The unit table's share of reset_for_tests.
void reset_units();

}  // namespace records
