// Minimal stops, standing in until the text-record layer provides them.
#include "records.h"

#include <cstdio>
#include <cstdlib>

void stop_with_message(const char* message, std::size_t length) {
    std::fputs("STOP ", stderr);
    std::fwrite(message, 1, length, stderr);
    std::fputc('\n', stderr);
    std::exit(0);
}

void plain_stop() { std::exit(0); }
