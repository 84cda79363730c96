#pragma once

namespace dara::plugins::zodaziz::ids
{
    inline constexpr const char* freq = "freq";
    inline constexpr const char* threshold = "threshold";
    inline constexpr const char* range = "range";
    inline constexpr const char* listen = "listen";
    inline constexpr const char* bypass = "bypass";
}
