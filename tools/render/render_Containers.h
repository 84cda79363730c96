#pragma once

#include <array>

namespace dara::plugins::zodaziz::render
{

/** A text field every container holds, with where WAV and AIFF keep it: the INFO entry and
    the AIFF text chunk ("" where AIFF has none). */
struct TagField
{
    const char* tag;    // the key in CarriedMetadata::tags
    const char* infoId;
    const char* aiffId;
};

inline constexpr std::array<TagField, 5> tagFields { {
    { "title",   "INAM", "NAME" },
    { "artist",  "IART", "AUTH" },
    { "comment", "ICMT", "ANNO" },
    { "date",    "ICRD", "" },
    { "genre",   "IGNR", "" },
} };

} // namespace dara::plugins::zodaziz::render
