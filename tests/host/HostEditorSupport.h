#pragma once

// What the host-level tests of the editor share: the display's pixels, a test signal played
// at the pace of an audio device, the editor's opening time and the message thread's own
// CPU time.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace dara::test
{
/** The file in which the plug-in keeps the user's editor scale. */
juce::File scaleFile();

bool isClose (juce::Colour a, juce::Colour b, int tolerance);

/** Sibilance on a voice: a low tone throughout, with bursts of hiss above 5 kHz, each
    louder or softer, well above the default Threshold. */
class SibilantSignal
{
public:
    explicit SibilantSignal (double rate);
    void fill (juce::AudioBuffer<float>& buffer);

private:
    double sampleRate;
    juce::Random random { 7 };
    std::array<juce::IIRFilter, 2> hiss;
    juce::int64 position = 0;
    float burstGain = 0.0f;
};

/** Plays sibilance or silence through the plug-in at the pace of a real audio device, on a
    thread of its own, while the message thread draws the editor. */
class AudioDevice : juce::Thread
{
public:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    enum class Plays { sibilance, silence };

    explicit AudioDevice (juce::AudioPluginInstance& plugin, Plays plays = Plays::sibilance);
    ~AudioDevice() override;

private:
    void run() override;

    juce::AudioPluginInstance& plugin;
    Plays plays;
    SibilantSignal signal { rate };
};

/** Runs the message loop long enough for a resized window to show its new picture. */
void letTheWindowSettle (juce::Component& window);

/** Milliseconds from asking the plug-in for its editor until its first picture is on the
    screen in a host window (negative when it never appeared), and from closing the window
    until the editor is gone. */
struct EditorTimes
{
    double openMs = -1.0;
    double closeMs = 0.0;
};

EditorTimes openAndCloseEditor (juce::AudioPluginInstance& plugin);

double median (std::vector<double> values);

/** CPU time the calling thread has used, in milliseconds: its own clock, not the process's. */
double threadCpuMs();

/** Dispatches the message thread's events for `ms` of wall time, sleeping in the system's
    wait between them (JUCE's runDispatchLoopUntil would poll every millisecond, which costs
    more than a quiet editor). */
void runMessageLoopWaitingFor (double ms);
} // namespace dara::test
