// One knob-sized drop shadow (the knob's key shadow around a 78-px cap), rendered cold (a new
// shadow object: mask, blur and draw) and cached (the same object again: draw only).

#include <dara_Shadows.h>
#include <dara_Theme.h>

#include <benchmark/benchmark.h>

namespace
{
juce::Path knobCap()
{
    juce::Path cap;
    cap.addEllipse (21.0f, 21.0f, 78.0f, 78.0f);
    return cap;
}

void renderKnobShadow (benchmark::State& state, bool cached)
{
    const auto knobShadow = dara::gui::makeTheme (juce::Colour (0xFF0F7F8C)).shadowKnob;
    const auto scale = (float) state.range (0) / 100.0f;
    const auto cap = knobCap();
    juce::Image canvas (juce::Image::ARGB, juce::roundToInt (120 * scale), juce::roundToInt (120 * scale), true);
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));

    auto warm = dara::gui::makeDropShadow (knobShadow);
    warm.render (g, cap);
    for (auto _ : state)
    {
        if (cached)
        {
            warm.render (g, cap);
        }
        else
        {
            auto fresh = dara::gui::makeDropShadow (knobShadow);
            fresh.render (g, cap);
        }
    }
}

void knobShadowCold (benchmark::State& state) { renderKnobShadow (state, false); }
void knobShadowCached (benchmark::State& state) { renderKnobShadow (state, true); }
} // namespace

BENCHMARK (knobShadowCold)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (knobShadowCached)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
