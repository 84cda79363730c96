#pragma once

// What every host-level test needs: the built module loaded through JUCE's own VST3 hosting,
// a fixture holding one instance of it, test signals and a window to put an editor into.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dara::test
{

/** The module's path as the build gives it on the command line (--plugin=...). */
void setModuleArgument (const juce::String& argument);
const juce::String& moduleArgument();

/** The LV2 bundle folder as the build gives it (--lv2-bundle=...); empty where there is none. */
void setLv2BundleArgument (const juce::String& argument);
const juce::String& lv2BundleArgument();

/** The path JUCE's VST3 hosting loads the module from on this platform. */
juce::String modulePath();

struct Host
{
    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> types;

    Host();
    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 44100.0, int block = 512);
};

/** The one host of the test program, loaded on first use. */
Host& host();

struct HostedPlugin : testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin = host().create();

    void SetUp() override;

    juce::AudioProcessorParameter& param (int index) { return *plugin->getParameters()[index]; }
    std::vector<float> values();
    juce::MemoryBlock state();
    void restore (const juce::MemoryBlock& block);
};

/** Uniform noise of peak 0.8, the same for the same seed. */
juce::AudioBuffer<float> noise (int channels, int samples, int seed);

/** Same size and the same bits in every sample. */
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Mono in and out, or stereo in and out. */
juce::AudioProcessor::BusesLayout layoutOf (int channels);

/** A bare top-level window of the host, as a DAW puts a plug-in's editor into one. */
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::AudioProcessorEditor& e);
    ~HostWindow() override;

    void paint (juce::Graphics& g) override;
    void childBoundsChanged (juce::Component*) override;

    juce::AudioProcessorEditor& editor;
};

/** Whether the module can write a freeze report here: its editor needs a display, and its
    watchdog writes the first report only after 30 s of the machine's uptime. */
testing::AssertionResult aFreezeCanBeReported();

/** The plug-in's editor open in a window of the host, as a user has it when the host freezes,
    and closed as the host closes it: by close(), or at the end of the scope. */
struct EditorOnScreen
{
    explicit EditorOnScreen (juce::AudioPluginInstance& plugin);
    ~EditorOnScreen();
    void close();

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;   // null when the plug-in made none
    std::unique_ptr<HostWindow> window;
};

/** One line of the module's session log: the id of the thread that wrote it, and its text. */
struct LogLine
{
    unsigned long threadId = 0;
    std::string text;
};

/** The session log the module writes for this process. */
std::filesystem::path sessionLog();

/** The session log's lines after the first `skip`. Process ids repeat, and a log of the
    same id goes on where an earlier process left it: a test counts only its own lines. */
std::vector<LogLine> readSessionLog (std::size_t skip = 0);

/** The index of the last line that starts with `text`, or lines.size(). */
std::size_t lastIndexOf (const std::vector<LogLine>& lines, const std::string& text);

bool has (const std::vector<LogLine>& lines, const std::string& text);

#if JUCE_LINUX || JUCE_WINDOWS
/** What the display shows of the window, native plug-in views included. */
juce::Image grabWindow (juce::Component& window);

/** What the display shows at `point` of the window (its own coordinates); black when it
    cannot be read. */
juce::Colour windowPixel (juce::Component& window, juce::Point<int> point);

#if JUCE_LINUX
/** Turns the mouse wheel over that point of the screen, away from the user for positive
    notches, in whichever window shows there (a plug-in's own view included). */
void turnMouseWheel (juce::Point<int> screenPosition, int notches);
#endif

/** How many distinct colours every other pixel of every other row holds. */
int countColours (const juce::Image& image);

/** Writes `name`.png into the "snapshots" folder of the working folder (the build tree). */
void writeScreenshot (const juce::Image& image, const juce::String& name);
#endif

} // namespace dara::test
