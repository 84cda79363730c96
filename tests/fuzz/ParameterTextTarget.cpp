#include "dara_FuzzHarness.h"

#include <cmath>
#include <cstring>

namespace dara::fuzz
{

namespace
{
    // A VST3 host passes parameter text as a zero-terminated string of at most 128 UTF-16
    // units; the bytes are read as such, whatever they hold.
    juce::String hostText (const std::uint8_t* data, std::size_t size)
    {
        juce::CharPointer_UTF16::CharType units[128] = {};
        std::memcpy (units, data, std::min (size, sizeof (units) - sizeof (units[0])));
        return juce::String (juce::CharPointer_UTF16 (units));
    }

    // ...and asks for the text of any normalised value, in range or not.
    float hostValue (const std::uint8_t* data, std::size_t size)
    {
        float value = 0.0f;
        std::memcpy (&value, data, std::min (size, sizeof (value)));
        return value;
    }

    void requireReadableText (juce::AudioProcessorParameter& parameter, const juce::String& text)
    {
        const float value = parameter.getValueForText (text);
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "text read as a value outside 0..1");

        // The text a value is shown with must read back as that same value: a host's text
        // field and the value chip hand the shown text back when the user confirms it.
        const auto shown = parameter.getText (value, 128);
        require (shown.isNotEmpty(), "a value is shown as empty text");
        require (parameter.getText (parameter.getValueForText (shown), 128) == shown,
                 "a value's text does not read back as the same value");
    }
} // namespace

// Every parameter's text functions: any text a host or the user types reads as a value
// inside the range, and any value, however damaged, is shown as readable text.
void runParameterText (const std::uint8_t* data, std::size_t size)
{
    auto& processor = sharedProcessor();
    const auto text = hostText (data, size);
    const float value = hostValue (data, size);

    for (auto* parameter : processor.getParameters())
    {
        requireReadableText (*parameter, text);
        require (parameter->getText (value, 128).isNotEmpty(), "a host's value is shown as empty text");
        requireReadableText (*parameter, parameter->getText (value, 128));
    }
}

} // namespace dara::fuzz
