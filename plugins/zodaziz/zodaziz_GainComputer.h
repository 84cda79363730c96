#pragma once

namespace dara::plugins::zodaziz
{

/** The static curve of a downward compressor with a soft knee: the gain change in dB (zero
    or negative) for a level in dB. */
class GainComputer
{
public:
    void setThreshold (float newThresholdDb) noexcept { thresholdDb = newThresholdDb; }
    void setRatio (float newRatio) noexcept { ratio = newRatio; }
    void setKneeWidth (float newKneeDb) noexcept { kneeDb = newKneeDb; }

    float computeGainDb (float levelDb) const noexcept;

    float getThresholdDb() const noexcept { return thresholdDb; }
    float getRatio() const noexcept { return ratio; }
    float getKneeWidth() const noexcept { return kneeDb; }

private:
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float kneeDb = 6.0f;
};

} // namespace dara::plugins::zodaziz
