/*
 * Shared ground for the host-level tests: the command-line arguments kept in function-local
 * statics that main sets before any test runs, the module path derived from them, one process-wide
 * Host that scans the module on first use and makes instances, and a fixture holding a fresh
 * instance per test. Buffer and layout helpers feed and check processBlock. HostWindow and
 * EditorOnScreen put an editor into a bare desktop window and take it down in the order the
 * plug-in needs. The session-log readers parse the module's per-process log into thread ids and
 * texts.
 */
#include "HostSupport.h"

#include <dara_Identity.h>

#include <dara_Platform.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace dara::test
{

namespace
{
    // Function-local statics exist from their first use, whatever order the files' statics are set
    // up in.
    juce::String& argumentStore()
    {
        static juce::String argument;
        return argument;
    }

    juce::String& lv2BundleStore()
    {
        static juce::String argument;
        return argument;
    }
}

void setModuleArgument (const juce::String& argument) { argumentStore() = argument; }
const juce::String& moduleArgument() { return argumentStore(); }

void setLv2BundleArgument (const juce::String& argument) { lv2BundleStore() = argument; }
const juce::String& lv2BundleArgument() { return lv2BundleStore(); }

juce::String modulePath()
{
    // On Windows "/tmp/a.vst3" becomes "Z:\tmp\a.vst3"; on Linux three parents up from
    // Name.vst3/Contents/<arch>/Name.so is Name.vst3.
    auto path = moduleArgument();
   #if JUCE_WINDOWS
    // Under Wine the build hands us a Unix path; the root of it is drive Z.
    if (path.startsWithChar ('/'))
        path = "Z:" + path.replaceCharacter ('/', '\\');
    return path;
   #else
    // On Linux a VST3 is loaded by its bundle: <Name>.vst3/Contents/<arch>/<Name>.so
    return juce::File (path).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
   #endif
}

Host::Host()
{
    // The manager owns the format; being the only one, it is index 0 below.
    formats.addFormat (new juce::VST3PluginFormat());
    // Leaves types empty when the module cannot be scanned, and create() then returns null.
    formats.getFormat (0)->findAllTypesForFile (types, modulePath());
}

std::unique_ptr<juce::AudioPluginInstance> Host::create (double rate, int block)
{
    // No assertion here; HostedPlugin::SetUp reports the failed load.
    if (types.isEmpty())
        return {};
    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

Host& host()
{
    // Built on the first call, once per process, so setModuleArgument must come first; main clears
    // its types after the tests.
    static Host h;
    return h;
}

void HostedPlugin::SetUp()
{
    // plugin is made in its member initialiser before SetUp, so a failed load stops the test here.
    ASSERT_NE (plugin, nullptr) << "could not load " << modulePath();
}

std::vector<float> HostedPlugin::values()
{
    std::vector<float> v;
    // Normalised values in parameter order, the same indices param() uses.
    for (auto* p : plugin->getParameters())
        v.push_back (p->getValue());
    return v;
}

juce::MemoryBlock HostedPlugin::state()
{
    juce::MemoryBlock block;
    plugin->getStateInformation (block);
    return block;
}

void HostedPlugin::restore (const juce::MemoryBlock& block)
{
    plugin->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    // The same seed gives the same samples: nextFloat in [0, 1) scaled to [-0.8, 0.8).
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
    return b;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

juce::AudioProcessor::BusesLayout layoutOf (int channels)
{
    // Any count other than 1, 6 included, gives stereo.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

HostWindow::HostWindow (juce::AudioProcessorEditor& e) : editor (e)
{
    setOpaque (true);
    addAndMakeVisible (editor);
    // childBoundsChanged keeps the window at the editor's size whenever the editor resizes.
    setSize (editor.getWidth(), editor.getHeight());
    setTopLeftPosition (20, 20);
    // Style flags of 0: no title bar or native frame.
    addToDesktop (0);
    setVisible (true);
}

HostWindow::~HostWindow() { removeChildComponent (&editor); }

void HostWindow::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

void HostWindow::childBoundsChanged (juce::Component*) { setSize (editor.getWidth(), editor.getHeight()); }

testing::AssertionResult aFreezeCanBeReported()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return testing::AssertionFailure()
            << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";
    if (dara::platform::tickCountMs() <= 30000u)
        return testing::AssertionFailure() << "the first report needs 30 s of uptime";
    return testing::AssertionSuccess();
}

EditorOnScreen::EditorOnScreen (juce::AudioPluginInstance& p) : plugin (p), editor (p.createEditorIfNeeded())
{
    if (editor == nullptr)
        return;
    window = std::make_unique<HostWindow> (*editor);
    // Gives the new window 300 ms of the message loop to appear and paint.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
}

EditorOnScreen::~EditorOnScreen() { close(); }

// Window first, then the plug-in's notice, then the editor; a second call, as from the destructor
// after close(), finds both null and does nothing.
void EditorOnScreen::close()
{
    window.reset();
    if (editor != nullptr)
        plugin.editorBeingDeleted (editor.get());
    editor.reset();
}

std::filesystem::path sessionLog()
{
    // With process id 4321 the file is <app data>/<applicationDataFolder>/diag/Zodaziz-4321.log.
    return std::filesystem::u8path (dara::platform::userApplicationDataFolder()) / dara::identity::applicationDataFolder / "diag"
         / ("Zodaziz-" + std::to_string (dara::platform::currentProcessId()) + ".log");
}

// Lines look like "hh:mm:ss.mmm [t  123] text".
std::vector<LogLine> readSessionLog (std::size_t skip)
{
    std::vector<LogLine> lines;
    // A missing file yields no lines.
    std::ifstream file (sessionLog(), std::ios::binary);

    for (std::string raw; std::getline (file, raw);)
    {
        // Drops the carriage return of a CRLF line.
        if (! raw.empty() && raw.back() == '\r')
            raw.pop_back();

        const auto open = raw.find (" [t");
        // The search for "] " starts at " [t", so an earlier bracket is not taken.
        const auto close = raw.find ("] ", open == std::string::npos ? 0 : open);
        // Lines without both marks are skipped; strtoul skips the spaces in "[t  123]" and reads
        // 123, and the text begins after "] ".
        if (open != std::string::npos && close != std::string::npos)
            lines.push_back ({ std::strtoul (raw.c_str() + open + 3, nullptr, 10), raw.substr (close + 2) });
    }

    // skip is clamped: a skip past the end leaves no lines.
    lines.erase (lines.begin(), lines.begin() + static_cast<std::ptrdiff_t> (std::min (skip, lines.size())));
    return lines;
}

std::size_t lastIndexOf (const std::vector<LogLine>& lines, const std::string& text)
{
    // Walks back from the end; rfind at 0 is a prefix test.
    for (auto i = lines.size(); i > 0; --i)
        if (lines[i - 1].text.rfind (text, 0) == 0)
            return i - 1;
    return lines.size();
}

bool has (const std::vector<LogLine>& lines, const std::string& text) { return lastIndexOf (lines, text) < lines.size(); }

} // namespace dara::test
