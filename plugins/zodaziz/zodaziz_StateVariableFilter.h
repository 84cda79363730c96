#pragma once

#include <vector>

namespace dara::plugins::zodaziz
{

/** A second-order state-variable filter in topology-preserving (trapezoidal) form. The
    integrator states are kept per channel; the coefficients are shared by all channels. */
class StateVariableFilter
{
public:
    enum Type
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        notch = 3,
        allPass = 4,
        bell = 5,
        lowShelf = 6,
        highShelf = 7
    };

    struct Settings
    {
        int type = lowPass;
        float cutoff = 1000.0f; // Hz
        float q = 0.7071f;
        float gainDb = 0.0f;    // bell and shelves only
    };

    struct Coefficients
    {
        float a1, a2, a3, m0, m1, m2, k;
    };

    /** Sets the rate, gives every channel a zeroed state pair and recomputes the coefficients. */
    void prepare (double newSampleRate, int numChannels);
    void setSampleRate (double newSampleRate);
    void setSettings (const Settings& newSettings);
    void resetStates() noexcept;

    /** Channels without a state pair pass through unchanged. */
    float processSample (int channel, float x) noexcept;

    bool hasFiniteStates() const noexcept;
    const Settings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    Coefficients getCoefficients() const noexcept { return { a1, a2, a3, m0, m1, m2, k }; }

private:
    struct ChannelState
    {
        float ic1 = 0.0f, ic2 = 0.0f;
    };

    void updateCoefficients();

    std::vector<ChannelState> channelStates = std::vector<ChannelState> (2);
    double sampleRate = 44100.0;
    Settings settings;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float m0 = 0.0f, m1 = 0.0f, m2 = 1.0f;
    float k = 1.414f;
};

} // namespace dara::plugins::zodaziz
