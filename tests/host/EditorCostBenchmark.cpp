// What an open editor costs the host: the message thread's own CPU time per second of wall
// time, with silence after the meters have settled and with sibilance moving every meter,
// at 100 % and 200 %, and how long the editor takes to open. Printed as a table, not
// asserted: a timed bound would fail on a loaded machine. A benchmark, not a test: CTest
// leaves it out, tools/bench-editor runs it.

#include "HostEditorSupport.h"
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#if JUCE_LINUX || JUCE_WINDOWS
using dara::test::AudioDevice;
using dara::test::HostedPlugin;
using dara::test::HostWindow;

namespace
{
struct EditorCostBenchmark : HostedPlugin
{
};

constexpr double measureMs = 3000.0;
constexpr double warmUpMs = 1000.0;
// Well past the reduction history's four seconds and the meters' fall: every meter has
// come to rest.
constexpr double settleMs = 8000.0;

/** Share of one core the message thread used over `ms` of wall time, in percent. */
double messageThreadLoadOver (double ms)
{
    const auto cpuBefore = dara::test::threadCpuMs();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    dara::test::runMessageLoopWaitingFor (ms);
    const auto wall = juce::Time::getMillisecondCounterHiRes() - wallBefore;
    return 100.0 * (dara::test::threadCpuMs() - cpuBefore) / wall;
}

/** What a host costs with a window open that never repaints: its own timers and its
    window's. The editor's share is what an open editor adds to it. */
double staticWindowLoadAt (int percent)
{
    struct StaticWindow : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::grey); }
    } window;
    window.setOpaque (true);
    window.setSize (560 * percent / 100, 480 * percent / 100);
    window.setTopLeftPosition (20, 20);
    window.addToDesktop (0);
    window.setVisible (true);
    dara::test::runMessageLoopWaitingFor (warmUpMs);
    return messageThreadLoadOver (measureMs);
}

struct Load
{
    double settled = 0.0;
    double moving = 0.0;
};

Load editorLoadAt (juce::AudioPluginInstance& plugin, int percent)
{
    Load load;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return { -1.0, -1.0 };
    {
        HostWindow window (*editor);
        editor->setSize (560 * percent / 100, 480 * percent / 100);
        dara::test::letTheWindowSettle (window);
        {
            AudioDevice device (plugin, AudioDevice::Plays::sibilance);
            dara::test::runMessageLoopWaitingFor (warmUpMs);
            load.moving = messageThreadLoadOver (measureMs);
        }
        {
            AudioDevice device (plugin, AudioDevice::Plays::silence);
            dara::test::runMessageLoopWaitingFor (settleMs);
            load.settled = messageThreadLoadOver (measureMs);
        }
    }
    plugin.editorBeingDeleted (editor.get());
    return load;
}
} // namespace

TEST_F (EditorCostBenchmark, MessageThreadLoadAndOpeningTimeArePrinted)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";
    dara::test::scaleFile().deleteFile();

    // The openings come first: run alone, the first is the process's first, which builds
    // what every later editor shares.
    std::vector<double> laterOpens;
    double firstOpen = -1.0;
    for (int i = 0; i < 7; ++i)
    {
        const auto times = dara::test::openAndCloseEditor (*plugin);
        ASSERT_GE (times.openMs, 0.0) << "the editor's picture never reached the screen (opening " << i + 1 << ")";
        if (i == 0)
            firstOpen = times.openMs;
        else
            laterOpens.push_back (times.openMs);
    }

    const auto hostAlone = messageThreadLoadOver (measureMs);
    const double control[] = { staticWindowLoadAt (100), staticWindowLoadAt (200) };
    const auto at100 = editorLoadAt (*plugin, 100);
    const auto at200 = editorLoadAt (*plugin, 200);
    ASSERT_GE (at100.moving, 0.0);
    ASSERT_GE (at200.moving, 0.0);

    std::printf ("\nEditor cost on the host's message thread (its own CPU clock, %% of one core over %.0f s;\n"
                 "the editor's share is what it adds to a host window that never repaints):\n"
                 "| what plays                     | editor's share 100 %% | 200 %%  | whole thread 100 %% | 200 %%  |\n"
                 "|--------------------------------|----------------------|--------|--------------------|--------|\n"
                 "| silence, meters settled        | %20.2f | %6.2f | %18.2f | %6.2f |\n"
                 "| sibilance, every meter moving  | %20.2f | %6.2f | %18.2f | %6.2f |\n"
                 "| (static host window alone)     |                      |        | %18.2f | %6.2f |\n"
                 "| (no window: the host's loop)   |                      |        | %18.2f |        |\n"
                 "Editor opening (create + first picture on screen): first %.1f ms, later %.1f ms median of %d\n\n",
                 measureMs / 1000.0,
                 at100.settled - control[0], at200.settled - control[1], at100.settled, at200.settled,
                 at100.moving - control[0], at200.moving - control[1], at100.moving, at200.moving,
                 control[0], control[1], hostAlone,
                 firstOpen, dara::test::median (laterOpens), (int) laterOpens.size());

    RecordProperty ("idleSharePercentAt100", juce::String (at100.settled - control[0], 3).toStdString());
    RecordProperty ("idleSharePercentAt200", juce::String (at200.settled - control[1], 3).toStdString());
    RecordProperty ("movingSharePercentAt100", juce::String (at100.moving - control[0], 3).toStdString());
    RecordProperty ("movingSharePercentAt200", juce::String (at200.moving - control[1], 3).toStdString());
    RecordProperty ("firstOpenMs", juce::String (firstOpen, 1).toStdString());
    RecordProperty ("laterOpenMedianMs", juce::String (dara::test::median (laterOpens), 1).toStdString());
    dara::test::scaleFile().deleteFile();
}
#endif
