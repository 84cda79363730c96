#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace dara::plugins::zodaziz::render
{

/** The file formats the renderer reads: WAV and AIFF, and FLAC where the build has it. */
void registerInputFormats (juce::AudioFormatManager& formats);

/** Opens IN for reading, or says in one line why it cannot be used. */
struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;
};

OpenedInput openInput (juce::AudioFormatManager& formats, const juce::File& file);

/** Writes a 32-bit float WAV to a temporary file beside the destination and puts it in the
    destination's place only on commit, so a failed or interrupted render never leaves a
    half-written file under the destination's name. Without a commit the temporary file is
    removed and the destination stays as it was. */
class SafeAudioWriter
{
public:
    explicit SafeAudioWriter (const juce::File& destination);
    ~SafeAudioWriter();

    /** Empty when ready; otherwise one line saying why the destination cannot be written. */
    juce::String open (double sampleRate, int channels);
    bool write (const juce::AudioBuffer<float>& block, int numSamples);
    /** Finishes the file and replaces the destination; empty on success. */
    juce::String commit();

    const juce::File& getTemporaryFile() const noexcept { return temporary.getFile(); }

private:
    juce::File destination;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (SafeAudioWriter)
};

} // namespace dara::plugins::zodaziz::render
