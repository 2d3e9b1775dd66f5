// Output written as a whole: a reader of the named file sees the earlier
// file or the new one, never a part of it, and a failure leaves no trace.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` as the whole content of the file `path`.  Returns 0, or the
// errno of the failure (the earlier file then untouched wherever it could
// be replaced whole).
//
// - A regular file or an absent name: the bytes go to a temporary file
//   beside it, "NAME.partial-XXXXXX", which is renamed over the name once
//   complete, or removed on any failure (also on SIGINT, SIGTERM or SIGHUP
//   while it exists; only a SIGKILL can leave one behind).  A new file gets
//   the mode an ordinary open gives it under the umask (0666 & ~umask), a
//   replaced one keeps its permission bits (and, where the process may set
//   them, its owner and group).
// - A symbolic link is followed: its final target is the file written,
//   and the temporary file goes beside the target.
// - A regular file with more than one hard link, or in a folder that
//   refuses a new file, is written in place (truncated, then written).
// - Anything else (a device, a FIFO, a socket, a name under /dev or /proc
//   such as /dev/stdout): opened for writing and written in place, never
//   renamed over and never removed.
int write_whole_file(const std::string& path, std::string_view bytes);

// write_whole_file(), ending the run with "cannot write PATH: <reason>"
// (fail(), status 1) when it fails.
void write_whole_file_or_fail(const std::string& path, std::string_view bytes);

// Writes `bytes` on standard output; on a failed write ends the run with
// "cannot write standard output: <reason>", status 1.
void write_standard_output(std::string_view bytes);

// Writes out, checks and closes standard output: ends the run with "cannot
// write standard output: <reason>", status 1, when any byte written to it
// was lost (an error met on an earlier flush included).  Called last on
// every path that ends with status 0.
void close_standard_output();
