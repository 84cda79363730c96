#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>

namespace dara::bench
{

/** What the de-esser is doing while it is measured. */
enum class Regime
{
    active,  // sibilant-like hiss well above Threshold: reducing all the time
    idle,    // quiet noise, its high band far below Threshold - 1 dB
    silence  // digital zeros
};

enum class Implementation
{
    processor, // the plug-in's signal path
    reference  // the plain per-sample loop the tests hold it to
};

struct Workload
{
    Implementation implementation;
    Regime regime;
    int channels;
    int chunkFrames;
};

constexpr double benchSampleRate = 48000.0;

std::string nameOf (Implementation implementation);
std::string nameOf (Regime regime);
/** "processor/active/stereo/64" */
std::string nameOf (const Workload& workload);

/** Runs one implementation over a looped stretch of one regime's signal, one chunk per call,
    with the factory default settings (6 kHz, -30 dB, 12 dB). */
class Session
{
public:
    explicit Session (const Workload& workload);
    ~Session();

    void processNextChunk();

    class Path;

private:

    std::unique_ptr<Path> path;
    juce::AudioBuffer<float> signal;
    juce::AudioBuffer<float> chunk;
    int position = 0;
};

} // namespace dara::bench
