#include "dara_FuzzHarness.h"

#include <render_AudioFiles.h>

namespace dara::fuzz
{

// An audio file handed to the offline renderer may hold anything: a recorder's unfinished
// header, a cut copy, chunks with sizes that lie. The header walk either refuses the file or
// names mono or stereo frames at a sample rate, lying wholly inside the file; every one of
// them can then be read, and reading them touches nothing outside the file's bytes.
void runAudioFile (const std::uint8_t* data, std::size_t size)
{
    using namespace plugins::zodaziz::render;
    juce::MemoryInputStream header (data, size, false);
    const auto probe = probeHeader (header);
    // FLAC frames are counted by decoding them with libFLAC, not by this walk.
    if (probe.refusal.isNotEmpty() || probe.container == HeaderProbe::Container::flac)
        return;

    require (probe.channels == 1 || probe.channels == 2, "an accepted file has neither one channel nor two");
    require (probe.sampleRate >= 1.0, "an accepted file has no sample rate");
    require (probe.format.bits % 8 == 0 && probe.format.bits >= 8 && probe.format.bits <= 32, "an accepted sample size cannot be read");
    require (probe.frames >= 0 && probe.dataStart >= 0
                 && probe.dataStart + probe.frames * probe.bytesPerFrame() <= (juce::int64) size,
             "the frames counted lie beyond the file");

    const auto reader = createPcmReader (new juce::MemoryInputStream (data, size, false), probe);
    juce::AudioBuffer<float> block (probe.channels, 64);
    for (juce::int64 position = 0; position < probe.frames; position += block.getNumSamples())
    {
        const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), probe.frames - position);
        require (reader->read (&block, 0, count, position, true, true), "a frame the header walk counted cannot be read");
    }
}

} // namespace dara::fuzz
