#pragma once

#include <juce_core/juce_core.h>

namespace dara::plugins::zodaziz::render
{

/** "-" as IN or OUT: the renderer in a pipeline. What comes in on standard input is kept in a
    private scratch folder first (a stream's sizes are unknown until it ends, and the render
    reads its input twice), and what goes out is rendered and proven there as any output is,
    then handed to standard output whole, so the reader gets a WAV with a finished header. */
class PipeEnds
{
public:
    static bool isStandardStream (const juce::String& path) { return path == "-"; }

    PipeEnds();
    ~PipeEnds(); // the scratch folder goes, whatever happened

    /** Why "-" cannot be used here (a terminal on that end), or empty. */
    static juce::String refusal (bool input, bool output);

    /** Keeps standard input in a file; empty on success, otherwise one line. */
    juce::String takeStandardInput();
    juce::File input() const { return folder.getChildFile ("standard-input.wav"); }
    juce::File output() const { return folder.getChildFile ("standard-output.wav"); }

    /** Hands the finished output to standard output; empty on success, otherwise one line
        (the reader went away, say). */
    juce::String giveStandardOutput() const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (PipeEnds)
};

} // namespace dara::plugins::zodaziz::render
