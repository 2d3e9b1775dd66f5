// Stops of shadecurve: the only way its routines end the run.
#pragma once

#include <cstddef>

// Writes "STOP ", the message (length characters) and a line feed on
// standard error, writes out and closes every unit, exits with status 0.
[[noreturn]] void stop_with_message(const char* message, std::size_t length);

// Writes out and closes every unit and exits with status 0, writing nothing.
[[noreturn]] void plain_stop();
