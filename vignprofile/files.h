// The files and folders a run reads and writes besides the programs it
// starts: read whole, written only when their content changes, made,
// removed without following links, and temporary files for the streams
// of the programs whose output is read back.
#pragma once

#include <string>
#include <vector>

// The whole content of `path`; empty when it cannot be read.
std::string read_text(const std::string& path);

// Whether `path` names anything, a dangling link included.
bool exists(const std::string& path);

// The names in the folder `path`, "." and ".." included; none when it
// cannot be read.
std::vector<std::string> entries_of(const std::string& path);

// Writes `bytes` as the whole file `path` (write_whole_file) unless it
// already holds them, so that a run that changes nothing leaves every file
// as it was, its time included.  Ends the run when it cannot.
void write_if_changed(const std::string& path, const std::string& bytes);

// Makes the folder `path` where it is missing; ends the run when it cannot.
void make_folder(const std::string& path);

// Removes the file `path`, if there is one; ends the run when it cannot.
void remove_file(const std::string& path);

// Removes `path` and everything under it, never following a link; ends
// the run when it cannot.
void remove_tree(const std::string& path);

// A new empty file in the system's temporary folder (TMPDIR, else /tmp),
// for a child's stream that is read back, so that a run that changes
// nothing writes nothing into the profile's folder.  Ends the run when it
// cannot be made.
std::string temporary_file();

// The lines of `text`, without their line feeds; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text);

// The lines of a program's standard error, each without the program's
// name and "warning: ", then as "PROGRAM: line".
std::vector<std::string> said_lines(const std::string& text, const std::string& program);

// The warnings among a program's lines of standard error, each without
// "PROGRAM: warning: ".
std::vector<std::string> warnings_of(const std::string& text, const std::string& program);
