/*
 * Helpers for the host's editor tests: finding the plug-in's scale file, comparing colours,
 * feeding a repeating sibilant test signal through the plug-in at an audio device's pace, timing
 * an editor's opening and closing, and measuring or waiting on the message thread. AudioDevice
 * owns a SibilantSignal and fills one block from it on its own thread each time round its loop.
 * openAndCloseEditor reads pixels off the display through windowPixel, so it needs a display and
 * must run on the message thread. runMessageLoopWaitingFor blocks in the system's queue and relies
 * on a helper thread to post one last event.
 */
#include "HostEditorSupport.h"

#include "HostSupport.h"

#include <dara_Identity.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#if JUCE_LINUX
 #include <time.h>
#elif JUCE_WINDOWS
 #include "HostWindowsApi.h"
#endif

namespace juce
{
// JUCE's own wait for the next event of the system's queue (declared in its message manager).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace dara::test
{
juce::File scaleFile()
{
   #if JUCE_WINDOWS
    // The plug-in asks Windows for the roaming application-data folder.
    const auto root = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #else
    // An unset XDG_CONFIG_HOME falls back to ~/.config.
    const auto* config = std::getenv ("XDG_CONFIG_HOME");
    const auto root = config != nullptr ? juce::File (config) : juce::File ("~/.config");
   #endif
    return root.getChildFile (dara::identity::applicationDataFolder).getChildFile (dara::identity::productName).getChildFile ("ui-scale.txt");
}

bool isClose (juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha is ignored, and each of red, green and blue must be within tolerance: with 8, red 0xA0
    // against 0xA8 passes and against 0xA9 fails.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

//==============================================================================
SibilantSignal::SibilantSignal (double rate) : sampleRate (rate)
{
    // One filter per channel, each keeping its own history; channels past the second share the
    // second one (see the min below).
    for (auto& f : hiss)
        f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 5000.0));
}

void SibilantSignal::fill (juce::AudioBuffer<float>& buffer)
{
    // At 44100 Hz a burst is 4410 samples at the start of each 17640-sample period: 100 ms of
    // hiss, then 300 ms of tone alone.
    const auto burstLength = (juce::int64) (0.1 * sampleRate);
    const auto period = (juce::int64) (0.4 * sampleRate);
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        // position carries on across calls, so the bursts and the sine's phase run on seamlessly
        // whatever the block size; each period draws a new loudness between 0.03 and 0.23.
        if (position % period == 0)
            burstGain = 0.03f + 0.2f * random.nextFloat();
        const bool inBurst = position % period < burstLength;
        // Computed once per sample, so every channel gets the same tone and differs only in its
        // hiss.
        const auto tone = 0.15f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) position / sampleRate);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // A fresh random draw per channel, so the hiss differs from channel to channel.
            const auto hissSample = hiss[(size_t) std::min (c, 1)].processSingleSampleRaw (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (c, i, tone + (inBurst ? burstGain * hissSample : 0.0f));
        }
    }
}

//==============================================================================
AudioDevice::AudioDevice (juce::AudioPluginInstance& p, Plays what) : juce::Thread ("audio"), plugin (p), plays (what)
{
    // Prepared before the thread starts, so processBlock never runs unprepared; the destructor
    // stops the thread before releasing for the same reason.
    plugin.prepareToPlay (rate, block);
    startThread (juce::Thread::Priority::high);
}

AudioDevice::~AudioDevice()
{
    // Waits up to 2000 ms for run() to notice threadShouldExit.
    stopThread (2000);
    plugin.releaseResources();
}

void AudioDevice::run()
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto next = juce::Time::getMillisecondCounterHiRes();
    while (! threadShouldExit())
    {
        if (plays == Plays::sibilance)
            signal.fill (buffer);
        else
            buffer.clear();
        plugin.processBlock (buffer, midi);
        // The deadline advances from the last deadline, not from now, so lateness does not pile
        // up: each block adds 512 / 44100 ≈ 11.6 ms, and a late loop skips the wait and catches
        // up.
        next += 1000.0 * block / rate;
        const auto aheadMs = next - juce::Time::getMillisecondCounterHiRes();
        if (aheadMs > 0)
            wait (juce::jmax (1, (int) aheadMs));
    }
}

//==============================================================================
void letTheWindowSettle (juce::Component& window)
{
    // Lets the pending resize and repaint messages run first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
   #if JUCE_WINDOWS
    // JUCE hands its repaints to the window at the display's vertical blank, which Wine's
    // DXGI never reports: under Wine only what the system itself invalidates gets painted,
    // so a grown window would keep its old picture in the corner it had before. The host
    // invalidates the whole window, plug-in view included, as uncovering it would.
    RedrawWindow (static_cast<HWND> (window.getWindowHandle()), nullptr, nullptr,
                  RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // A second pass to paint what RedrawWindow invalidated.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
   #else
    juce::ignoreUnused (window);
   #endif
}

EditorTimes openAndCloseEditor (juce::AudioPluginInstance& plugin)
{
    EditorTimes times;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The window is destroyed before the editor, and the plug-in is told of the deletion before
    // the editor goes.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return times;

    auto window = std::make_unique<HostWindow> (*editor);
    // A point in the bottom bar, clear of its switch and text.
    const juce::Point<int> probe (editor->getWidth() - 30, editor->getHeight() - 6);
    const auto bottomBar = juce::Colour (0xFFA0B8D9);
    // Looks about once a millisecond for up to 5 s; if the colour never shows, openMs stays -1,
    // and the closing is still timed.
    while (juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        if (isClose (windowPixel (*window, probe), bottomBar, 8))
        {
            times.openMs = juce::Time::getMillisecondCounterHiRes() - start;
            break;
        }
    }

    // The closing time covers destroying the window, notifying the plug-in and deleting the
    // editor.
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    window.reset();
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    times.closeMs = juce::Time::getMillisecondCounterHiRes() - closing;
    return times;
}

double median (std::vector<double> values)
{
    // Sorts its own copy; an even count gives the upper middle, so four values give index 2.
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

//==============================================================================
double threadCpuMs()
{
   #if JUCE_WINDOWS
    FILETIME created, exited, kernel, user;
    if (! GetThreadTimes (GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    // Joins a FILETIME's two 32-bit halves into one 64-bit count; 10,000 ticks make 1 ms.
    const auto ticks = [] (FILETIME t) { return ((juce::uint64) t.dwHighDateTime << 32) | t.dwLowDateTime; };
    return (double) (ticks (kernel) + ticks (user)) * 1.0e-4; // 100 ns ticks
   #else
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds in milliseconds: 1 s and 500,000 ns give 1000.5 ms.
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec * 1.0e-6;
   #endif
}

void runMessageLoopWaitingFor (double ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    // One event at the end, so the wait does not outlast the time asked for.
    std::thread alarm ([ms]
    {
        // The empty callback does nothing of its own; it only has to be dispatched to wake the
        // blocking wait.
        std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (ms * 1000.0)));
        juce::MessageManager::callAsync ([] {});
    });
    // Each call blocks until one event arrives, so the loop spins only as fast as events come.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
    // Joined before returning, since destroying a joinable std::thread terminates the program.
    alarm.join();
}
} // namespace dara::test
