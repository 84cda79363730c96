#pragma once

#include <juce_core/juce_core.h>

namespace dara::plugins::zodaziz::render
{

#if JUCE_USE_FLAC
/** Decodes the whole FLAC file and counts the sample frames that come out: what the file
    really holds, whatever its stream header claims. -1 when the stream cannot be decoded
    from its start. A cut file counts the frames before the cut. */
juce::int64 decodableFlacFrames (const juce::File& file);
#endif

} // namespace dara::plugins::zodaziz::render
