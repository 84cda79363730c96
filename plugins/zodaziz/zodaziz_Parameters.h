#pragma once

#include <dara_ParameterFactory.h>
#include <dara_PresetManager.h>
#include <dara_StateManager.h>

namespace dara::plugins::zodaziz
{

namespace ids
{
    inline constexpr const char* freq = "freq";
    inline constexpr const char* threshold = "threshold";
    inline constexpr const char* range = "range";
    inline constexpr const char* listen = "listen";
    inline constexpr const char* bypass = core::ParameterFactory::bypassId;   // the framework's
}

/** Frequency, Threshold, Range and Listen, as the host sees them (Bypass is the framework's). */
core::ParameterList makeParameters();

/** The factory presets, "Default" first. */
core::FactoryPresetList makeFactoryPresets();

} // namespace dara::plugins::zodaziz
