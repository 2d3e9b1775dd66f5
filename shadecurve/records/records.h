// The text-record layer of shadecurve: numbered units connected to files,
// free-form numeric input, free-form and formatted output, the two stops and
// the run-time failure report.  Every statement of the program goes through
// it, and it owns the exit status: whatever ends the process, every unit is
// written out and closed first.
#pragma once

#include <cstddef>
#include <cstdint>

// Unit number of a statement that has none: a read from a text in memory.
inline constexpr int no_unit = INT32_MIN;

// Unit 6 is standard output (unit 5 standard input, unit 0 standard error).
inline constexpr int stdout_unit = 6;

// What every statement hands the layer: its location number (quoted by a
// failure report), its unit, and for a read whether the caller takes an end
// of file (has_end_branch) or the run ends with "End of file".
struct Statement {
    int location;
    int unit;
    bool has_end_branch;
};

// Status of an open: "old" (the file must exist) or none (created if missing).
enum class OpenStatus { none, old };

// Outcome of a free-form read.
enum class ReadStatus { complete, end_of_file };

enum class ItemKind : unsigned char { integer, real, string };

// An item of a read list: `count` consecutive variables of one kind, so that
// an array section such as aval(1..3) is one item of three elements.  Each
// element counts as one item in the numbers of cause texts.
struct InItem {
    ItemKind kind;  // integer (std::int32_t) or real (double)
    void* target;
    std::size_t count;
};

// An item of a write list: `count` consecutive integers or doubles, or a
// string of `count` characters.
struct OutItem {
    ItemKind kind;
    const void* value;
    std::size_t count;
};

// A read item for one integer variable.
inline InItem in_item(std::int32_t& v) { return {ItemKind::integer, &v, 1}; }
// A read item for one double variable.
inline InItem in_item(double& v) { return {ItemKind::real, &v, 1}; }
// A read item for n consecutive doubles starting at v.
inline InItem in_items(double* v, std::size_t n) { return {ItemKind::real, v, n}; }
// A read item for n consecutive integers starting at v.
inline InItem in_items(std::int32_t* v, std::size_t n) { return {ItemKind::integer, v, n}; }

// A write item for one integer.
inline OutItem out_item(const std::int32_t& v) { return {ItemKind::integer, &v, 1}; }
// A write item for one double.
inline OutItem out_item(const double& v) { return {ItemKind::real, &v, 1}; }
// A write item for n consecutive doubles starting at v.
inline OutItem out_items(const double* v, std::size_t n) { return {ItemKind::real, v, n}; }
// A write item for n consecutive integers starting at v.
inline OutItem out_items(const std::int32_t* v, std::size_t n) { return {ItemKind::integer, v, n}; }
// A write item for the n characters at s.
inline OutItem out_text(const char* s, std::size_t n) { return {ItemKind::string, s, n}; }
// A write item for a string literal, without its terminating NUL.
template <std::size_t N>
inline OutItem out_text(const char (&s)[N]) { return {ItemKind::string, s, N - 1}; }

// Connects unit st.unit to the file named by the `length` characters at
// `name` (trailing blanks dropped); reopening the file already open on the
// unit changes nothing.  Any refusal ends the run in a failure report.
void open_unit(const Statement& st, const char* name, std::size_t length, OpenStatus status);

// Writes out and releases unit st.unit; a unit not connected is left alone.
// A write or close that the system refuses ends the run in a failure report.
void close_unit(const Statement& st);

// Reads the items from unit st.unit under the free-form rules.  Returns
// end_of_file only when st.has_end_branch; a refused value, or an end of file
// without the branch, ends the run in a failure report.  When `given` is not
// null it receives the number of elements that got a value (null values and
// the elements after a slash get none), at the end of the file too.
ReadStatus read_free_form(const Statement& st, const InItem* items, std::size_t count,
                          std::size_t* given = nullptr);

// The same from the `length` characters at `text`, read as a single line
// (st.unit is not used; a failure report gives the short location line).
ReadStatus read_free_form(const Statement& st, const char* text, std::size_t length,
                          const InItem* items, std::size_t count,
                          std::size_t* given = nullptr);

// Writes one line on unit st.unit: a blank, the `length` characters at
// `text`, a line feed.  Ends the run in a failure report if refused.
void write_free_form(const Statement& st, const char* text, std::size_t length);

// Writes the items on unit st.unit as the format (a NUL-terminated text such
// as "(I4,3(1PE15.7))") lays them out.  Ends the run in a failure report if
// the write is refused or the format does not fit the items.
void write_formatted(const Statement& st, const char* format, const OutItem* items,
                     std::size_t count);

// Writes "STOP ", the message and a line feed on standard error, writes out
// and closes every unit, and exits with status 0 (2 if that write-out fails).
[[noreturn]] void stop_with_message(const char* message, std::size_t length);

// Writes out and closes every unit and exits with status 0 (2 if that
// write-out fails).
[[noreturn]] void plain_stop();

// Writes the two-line failure report of statement st with the `length`
// characters at `cause`, writes out and closes every unit, exits with status 2.
[[noreturn]] void report_failure(const Statement& st, const char* cause, std::size_t length);

// Writes out and closes every connected unit (run when the process ends,
// whatever ends it).  The first write or close that the system refuses ends
// the run in a failure report with the location of the unit's last statement.
void close_all_units();
