/*
 * Forms with snprintf the fields that put_fixed and put_int hand over, such as infinities or
 * widths above field_slack.
 */
#include "blurmap/number_text.h"

#include <cstdio>

namespace number_text {

char* put_printf_fixed(char* out, float value, int width, int decimals) {
    char text[field_max + 16];
    int length = std::snprintf(text, sizeof text, "%*.*f", width, decimals, static_cast<double>(value));
    // The length excludes snprintf's terminating null, so none is copied into the caller's text.
    std::memcpy(out, text, static_cast<size_t>(length));
    return out + length;
}

char* put_printf_int(char* out, int32_t value, int width) {
    char text[field_max + 16];
    int length = std::snprintf(text, sizeof text, "%*d", width, value);
    std::memcpy(out, text, static_cast<size_t>(length));
    return out + length;
}

}  // namespace number_text
