#include <dara_Typography.h>

#include <dara_Diagnostics.h>
#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace dara::gui;

namespace
{
std::vector<EmbeddedResource> resourcesWithout (const juce::StringArray& fileNames)
{
    auto table = embeddedResources();
    table.erase (std::remove_if (table.begin(), table.end(),
                                 [&] (const EmbeddedResource& r) { return fileNames.contains (r.originalFilename); }),
                 table.end());
    return table;
}

juce::String familyOf (juce::Typeface::Ptr face) { return face != nullptr ? face->getName() : "(none)"; }
} // namespace

TEST (Typefaces, TheHouseFaceComesFirstThenTheNamedFallbackThenNothing)
{
    const auto all = embeddedResources();
    const auto house = familyOf (loadEmbeddedTypeface (all, "CoFoSans"));
    const auto display = familyOf (loadEmbeddedTypeface (resourcesWithout ({ "CoFoSans.ttf" }), "HankenGrotesk"));
    const auto body = familyOf (loadEmbeddedTypeface (resourcesWithout ({ "CoFoSans.ttf" }), "Inter"));

    // Three different faces stand behind the three file names.
    EXPECT_NE (house, "(none)");
    EXPECT_NE (display, "(none)");
    EXPECT_NE (body, "(none)");
    EXPECT_NE (house, display);
    EXPECT_NE (display, body);

    EXPECT_EQ (familyOf (loadEmbeddedTypeface (all, "HankenGrotesk")), house);
    EXPECT_EQ (familyOf (loadEmbeddedTypeface (all, "Inter")), house);

    const juce::StringArray fonts { "CoFoSans.ttf", "HankenGrotesk.ttf", "Inter.ttf" };
    EXPECT_EQ (loadEmbeddedTypeface (resourcesWithout (fonts), "Inter"), nullptr);
}

TEST (Typefaces, OnlyTrueTypeFilesWithDataAreAccepted)
{
    const auto all = embeddedResources();
    const auto body = familyOf (loadEmbeddedTypeface (resourcesWithout ({ "CoFoSans.ttf" }), "Inter"));

    auto table = resourcesWithout ({ "CoFoSans.ttf" });
    const auto fonts = all;
    const auto inter = std::find_if (fonts.begin(), fonts.end(), [] (auto& r) { return r.originalFilename == "Inter.ttf"; });
    ASSERT_NE (inter, fonts.end());

    // Decoys ahead of the real file: the right name but not a font file, a font file without data.
    table.insert (table.begin(), { "CoFoSans-notes.txt", inter->data, inter->size });
    table.insert (table.begin(), { "CoFoSans.ttf", nullptr, 0 });
    EXPECT_EQ (familyOf (loadEmbeddedTypeface (table, "Inter")), body);

    // The case of the extension does not matter, the case of the name does.
    EXPECT_EQ (familyOf (loadEmbeddedTypeface ({ { "Inter.TTF", inter->data, inter->size } }, "Inter")), body);
    EXPECT_EQ (loadEmbeddedTypeface ({ { "inter.ttf", inter->data, inter->size } }, "Inter"), nullptr);
}

TEST (Typefaces, FontsComeFromTheCacheAndFallBackToTheDefaultSansSerif)
{
    juce::SharedResourcePointer<TypefaceCache> cache;
    ASSERT_NE (cache->display, nullptr);
    ASSERT_NE (cache->body, nullptr);
    EXPECT_EQ (cache->display->getName(), cache->body->getName()); // both the house face

    const auto display = displayFont (17.0f);
    EXPECT_EQ (display.getTypefaceName(), cache->display->getName());
    EXPECT_FLOAT_EQ (display.getHeight(), 17.0f);
    EXPECT_EQ (bodyFont (9.5f).getTypefaceName(), cache->body->getName());

    const auto fallback = makeFont (nullptr, 13.0f);
    EXPECT_EQ (fallback.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (fallback.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (fallback.getHeight(), 13.0f);
}

namespace
{
int cacheBuildsLogged()
{
    const juce::File log (juce::String (dara::Diagnostics::instance().getLogPath()));
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    int builds = 0;
    for (const auto& line : lines)
        builds += line.contains ("typeface cache BUILD (must stay rare - see dara_Typography)") ? 1 : 0;
    return builds;
}
} // namespace

TEST (Typefaces, TheCacheIsBuiltOncePerProcessWhileAHolderLives)
{
    dara::plugins::zodaziz::Processor processor; // opens the session log
    const auto before = cacheBuildsLogged();
    {
        juce::SharedResourcePointer<TypefaceCache> editorHolder;
        juce::SharedResourcePointer<TypefaceCache> secondInstance;
        displayFont (12.0f);
        bodyFont (11.5f);
        EXPECT_EQ (cacheBuildsLogged(), before + 1);
    }
    // Without a lasting holder every request builds it again: the reason editors hold one.
    displayFont (12.0f);
    bodyFont (11.5f);
    EXPECT_EQ (cacheBuildsLogged(), before + 3);
}

#if JUCE_LINUX
namespace
{
// Runs in a process of its own, where no font has been used yet: does `work` while the font
// folder is still empty, then puts a font there and asks for the family names. Exits with 0
// when the list was made by that request, after the font arrived: `work` looked up no font
// by name.
template <typename Work>
[[noreturn]] void exitZeroIfNoFontIsLookedUpByNameDuring (const juce::File& folder, Work&& work)
{
    setenv ("JUCE_FONT_PATH", folder.getFullPathName().toRawUTF8(), 1);
    work();

    const auto resources = embeddedResources();
    const auto inter = std::find_if (resources.begin(), resources.end(),
                                     [] (const auto& r) { return r.originalFilename.contains ("Inter"); });
    if (inter == resources.end())
        std::_Exit (2);
    const auto probe = juce::Typeface::createSystemTypefaceFor (inter->data, (size_t) inter->size);
    folder.getChildFile ("Probe.ttf").replaceWithData (inter->data, (size_t) inter->size);

    const auto scannedAfterward = juce::Font::findAllTypefaceNames().contains (probe->getName());
    folder.deleteRecursively();
    std::_Exit (scannedAfterward ? 0 : 1);
}

void makeOurTypefaces()
{
    const juce::SharedResourcePointer<TypefaceCache> typefaces;
    if (typefaces->display == nullptr || typefaces->body == nullptr)
        std::_Exit (3);
}

void openAndPaintTheEditor()
{
    dara::plugins::zodaziz::Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    for (const auto scale : { 1.0f, 2.0f })
        editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    processor.editorBeingDeleted (editor.get());
}
} // namespace

// The editor draws only with typefaces made from the plug-in's own data. Neither making them
// nor opening and painting the editor may make the process read every font file of the
// system, which a name lookup does once per process (on the first editor opening, that cost
// 120 to 220 ms with the 147 fonts of a bare Debian machine).
TEST (Typefaces, NeitherOurTypefacesNorTheEditorLookUpAFontByName)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe"); // a fresh process, not a copy of this one
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    EXPECT_EXIT (exitZeroIfNoFontIsLookedUpByNameDuring (folder.getFile(), makeOurTypefaces),
                 ::testing::ExitedWithCode (0), "");
    EXPECT_EXIT (exitZeroIfNoFontIsLookedUpByNameDuring (folder.getFile(), openAndPaintTheEditor),
                 ::testing::ExitedWithCode (0), "");
    folder.getFile().deleteRecursively();
}
#endif
