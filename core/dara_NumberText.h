#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace dara::core
{

/** Numbers read from text that comes from outside: parameter text typed by the user or sent
    by a host, the values of a preset file or a state chunk. JUCE's own reader overflows an
    int on an exponent of ten digits or more, and JUCE's conversions from a var to an int
    overflow on numbers beyond int's range; these read the same numbers without either. */
struct NumberText
{
    /** JUCE's reading of the text (its leading number, 0 when there is none, "nan" and "inf"
        included), with every exponent beyond four digits, which means infinity or zero to
        any float, read as 9999. */
    static double read (const juce::String& text)
    {
        juce::String shortened;
        auto rest = text;

        for (int e = rest.indexOfAnyOf ("eE"); e >= 0; e = rest.indexOfAnyOf ("eE"))
        {
            auto afterSign = rest.substring (e + 1);
            const bool hasSign = afterSign.startsWithChar ('-') || afterSign.startsWithChar ('+');
            const auto sign = hasSign ? afterSign.substring (0, 1) : juce::String();
            afterSign = afterSign.substring (sign.length());

            const auto digits = afterSign.initialSectionContainingOnly ("0123456789");
            const bool tooLong = digits.trimCharactersAtStart ("0").length() > 4;

            shortened += rest.substring (0, e + 1) + sign + (tooLong ? juce::String ("9999") : digits);
            rest = afterSign.substring (digits.length());
        }

        return (shortened + rest).getDoubleValue();
    }

    /** The number a property holds: text is read as above, other values as JUCE reads them. */
    static double read (const juce::var& value)
    {
        return value.isString() ? read (value.toString()) : static_cast<double> (value);
    }

    /** As a float: numbers beyond float's range become infinities, as they would by rounding. */
    static float toFloat (double number)
    {
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        constexpr auto infinity = std::numeric_limits<float>::infinity();
        return number > largest ? infinity : number < -largest ? -infinity : static_cast<float> (number);
    }

    /** A whole number, clamped to int's range; `fallback` for NaN. */
    static int readWhole (const juce::var& value, int fallback)
    {
        const auto number = read (value);
        if (std::isnan (number))
            return fallback;

        constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::lowest());
        constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
        return static_cast<int> (juce::jlimit (lowest, highest, number));
    }
};

} // namespace dara::core
