/*
 * Declares the de-esser's four parameters with their ranges and defaults, and builds the factory
 * presets from compact rows of frequency, threshold and range.
 */
#include "zodaziz_Parameters.h"

#include <dara_ParameterFactory.h>

namespace dara::plugins::zodaziz
{

core::ParameterList makeParameters()
{
    using core::ParameterFactory;

    core::ParameterList parameters;
    // The defaults of 6000 Hz, -30 dB and 12 dB match both the engine's default settings and the
    // Default preset.
    parameters.push_back (ParameterFactory::makeHz (ids::freq, 1, "Frequency", 2000.0f, 12000.0f, 6000.0f, {}));
    parameters.push_back (ParameterFactory::makeDb (ids::threshold, 1, "Threshold", -60.0f, 0.0f, -30.0f));
    // Range is a positive depth: 12 means the high band is lowered by at most 12 dB.
    parameters.push_back (ParameterFactory::makeDb (ids::range, 1, "Range", 0.0f, 24.0f, 12.0f));
    parameters.push_back (ParameterFactory::makeSwitch (ids::listen, 1, "Listen", false));
    return parameters;
}

core::FactoryPresetList makeFactoryPresets()
{
    // One row per preset. Every value lies inside its parameter's range: frequencies from 3500 to
    // 10500 Hz, thresholds from -45 to -22 dB, ranges from 3 to 24 dB.
    struct Row { const char* name; float freq, threshold, range; };

    // Frequency in Hz, Threshold and Range in dB; Listen is off in every preset.
    static const Row rows[] = {
        { "Default",                  6000.0f, -30.0f, 12.0f },
        { "Vocals - Female Soft",     7800.0f, -26.0f,  6.0f },
        { "Vocals - Female Strong",   7500.0f, -34.0f, 14.0f },
        { "Vocals - Male Soft",       5500.0f, -26.0f,  6.0f },
        { "Vocals - Male Strong",     5200.0f, -34.0f, 14.0f },
        { "Vocals - Broadcast",       6000.0f, -32.0f, 10.0f },
        { "Vocals - Airy Pop",        8500.0f, -30.0f,  8.0f },
        { "Vocals - Whisper Control", 7000.0f, -40.0f, 10.0f },
        { "Drums - Hi-Hat Tamer",     9000.0f, -28.0f, 16.0f },
        { "Drums - Cymbal Ess",      10500.0f, -30.0f, 12.0f },
        { "Drums - Overhead Polish",  8000.0f, -26.0f,  8.0f },
        { "Bus - Vocal Stack",        6800.0f, -28.0f,  8.0f },
        { "Bus - Backing Vocals",     7200.0f, -32.0f, 12.0f },
        { "Master - Mix Polish",      7500.0f, -22.0f,  3.0f },
        { "Creative - Dark Vocal",    4500.0f, -45.0f, 24.0f },
        { "Creative - Soft Focus",    3500.0f, -38.0f, 18.0f },
    };

    core::FactoryPresetList presets;
    // Each preset sets all four parameters, so loading one also turns Listen off via the value 0
    // rather than leaving it as it was.
    for (const auto& row : rows)
        presets.push_back ({ row.name, { { ids::freq, row.freq },
                                         { ids::threshold, row.threshold },
                                         { ids::range, row.range },
                                         { ids::listen, 0.0f } } });
    // Presets keep the order of the rows, with Default first.
    return presets;
}

} // namespace dara::plugins::zodaziz
