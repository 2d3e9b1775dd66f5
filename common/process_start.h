// What every program puts in place before anything else runs, so that each
// failure of the run takes its ordinary path, with its message.
#pragma once

// Gives each closed descriptor among 0, 1 and 2 /dev/null opened read-only,
// so that no file the run opens takes its number (a write on it still fails
// with "Bad file descriptor"), and ignores SIGPIPE and SIGXFSZ, so that a
// write into a closed pipe or past the file-size limit fails with EPIPE or
// EFBIG and is reported instead of killing the process.  Never fails.
void start_process();
