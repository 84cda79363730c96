/*
 * Loads typefaces from the compiled-in resource table and builds every widget's fonts from them.
 * loadEmbeddedTypeface searches a copy of the table, and TypefaceCache keeps the display and body
 * faces alive for as long as any SharedResourcePointer holds it; displayFont and bodyFont take
 * hold of it on each call.
 */
#include "dara_Typography.h"

#include "dara_JuceCompat.h"

#include <dara_BinaryData.h>
#include <dara_Diagnostics.h>

namespace dara::gui
{
namespace
{
bool isTrueTypeFileNamed (const juce::String& fileName, const juce::String& candidate)
{
    // The name match is a case-sensitive substring; only the ".ttf" ending ignores case.
    return fileName.contains (candidate) && fileName.endsWithIgnoreCase (".ttf");
}
} // namespace

std::vector<EmbeddedResource> embeddedResources()
{
    std::vector<EmbeddedResource> table;
    for (int i = 0; i < DaraBinaryData::namedResourceListSize; ++i)
    {
        const auto* name = DaraBinaryData::namedResourceList[i];
        EmbeddedResource entry;
        entry.originalFilename = DaraBinaryData::getNamedResourceOriginalFilename (name);
        entry.data = DaraBinaryData::getNamedResource (name, entry.size);
        table.push_back (entry);
    }
    return table;
}

juce::Typeface::Ptr loadEmbeddedTypeface (const std::vector<EmbeddedResource>& resources,
                                          const juce::String& fallbackName)
{
    // The candidate loop is the outer one, so a CoFoSans file beats the fallback wherever it sits
    // in the table. Entries without data are skipped.
    for (const auto& candidate : { juce::String ("CoFoSans"), fallbackName })
        for (const auto& resource : resources)
            if (isTrueTypeFileNamed (resource.originalFilename, candidate) && resource.data != nullptr)
                return juce::Typeface::createSystemTypefaceFor (resource.data, (size_t) resource.size);

    return nullptr;
}

juce::Typeface::Ptr loadEmbeddedTypeface (const juce::String& fallbackName)
{
    return loadEmbeddedTypeface (embeddedResources(), fallbackName);
}

TypefaceCache::TypefaceCache()
    : display (loadEmbeddedTypeface ("HankenGrotesk")),
      body (loadEmbeddedTypeface ("Inter"))
{
    Diagnostics::instance().log ("typeface cache BUILD (must stay rare - see dara_Typography)");
}

juce::Font makeFont (juce::Typeface::Ptr typeface, float height)
{
    auto options = compat::FontOptions().withStyle ("Regular");
    // A null typeface leaves the options without one, which gives the platform's default
    // sans-serif.
    if (typeface != nullptr)
        options = options.withTypeface (typeface);
    return compat::makeFont (options.withHeight (height));
}

juce::Font displayFont (float height)
{
    // The pointer is held only for this call; if nothing else holds the cache, it is built and
    // destroyed every time, which is what the build log line reveals.
    juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->display, height);
}

juce::Font bodyFont (float height)
{
    juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->body, height);
}
} // namespace dara::gui
