#pragma once

#include <cstddef>
#include <cstdint>

namespace dara::fuzz
{

/** One kept fuzz input: a corpus seed or a regression, compiled into the replay test so that
    both flavours read the same bytes and no path has to be translated for Wine. */
struct ReplayCase
{
    const char* target;
    const char* name;
    const std::uint8_t* data;
    std::size_t size;
};

extern const ReplayCase replayCases[];
extern const std::size_t numReplayCases;

} // namespace dara::fuzz
