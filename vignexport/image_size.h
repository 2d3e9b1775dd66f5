// The image area a run's maps cover, in sensor sites.
#pragma once

#include <cstdint>

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
