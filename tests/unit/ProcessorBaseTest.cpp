/*
 * Unit tests for ProcessorBase, run through a small subclass that records each chunk its
 * processDsp hook receives and doubles every sample it is given. The tests check how processBlock
 * cuts host blocks into views no longer than the prepared size, that unprepared or empty blocks
 * pass through untouched, and that processing does not allocate. Other tests check that editor
 * resources are kept one per type and destroyed with the processor in reverse order, which bus
 * layouts each channel mode accepts, the fixed host-facing answers, and that saving and loading
 * state go through the state manager.
 */
#include "support/dara_AllocationCounter.h"

#include <dara_ParameterFactory.h>
#include <dara_ProcessorBase.h>

#include <gtest/gtest.h>

#include <vector>

using namespace dara::core;

namespace
{
    // Holding channel 0's read pointer lets a test compare it with the host buffer's own pointer,
    // proving the hook got a view into the same memory at the expected offset.
    struct Chunk { const float* start; int numSamples; int numChannels; };

    // Records what the frame hands to the DSP hooks.
    class RecordingProcessor : public ProcessorBase
    {
    public:
        // The fourth value hands stereoOnly to the base; the BusLayouts test shows it narrows the
        // accepted layouts to stereo in and stereo out.
        explicit RecordingProcessor (bool stereoOnly = false)
            : ProcessorBase ({ "Rec", "2.3.4", 1, stereoOnly }, makeParameters(), {})
        {
            // Reserving up front keeps processDsp's push_back from allocating during the measured
            // calls; the allocation test produces 4096/512 = 8 chunks plus 1 for the 100-sample
            // block, 9 in all, well under 64.
            chunks.reserve (64);
        }

        juce::AudioProcessorEditor* createEditor() override { return nullptr; }

        std::vector<Chunk> chunks;
        // -1 marks that prepareDsp has not run yet; the base is expected to pass 1 here when the
        // host announces 0 or a negative size.
        int preparedBlockSize = -1;
        // Counts releaseDsp calls; one releaseResources call is expected to yield exactly one.
        int releases = 0;

    private:
        // Only gain is registered here, yet HostFacingAnswers sees two parameters, with bypass
        // appended last by the base.
        static ParameterList makeParameters()
        {
            ParameterList list;
            list.push_back (ParameterFactory::makeDb ("gain", 1, "Gain", -24.0f, 24.0f, 0.0f));
            return list;
        }

        void prepareDsp (double, int blockSize) override { preparedBlockSize = blockSize; }
        void releaseDsp() override { ++releases; }
        // A gain of 2 on every channel shows each sample was processed exactly once: a sample
        // handled twice would read four times its ramp value, and one skipped would keep it.
        void processDsp (juce::AudioBuffer<float>& chunk) override
        {
            chunks.push_back ({ chunk.getReadPointer (0), chunk.getNumSamples(), chunk.getNumChannels() });
            for (int c = 0; c < chunk.getNumChannels(); ++c)
                chunk.applyGain (c, 0, chunk.getNumSamples(), 2.0f);
        }
    };

    // Sample i of channel c holds i + 1000 * c, so channel 1 sample 512 holds 1512; every value is
    // distinct, and a chunk placed at the wrong offset shows up as a wrong number.
    juce::AudioBuffer<float> ramp (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, static_cast<float> (i + 1000 * c));
        return b;
    }
}

namespace
{
    // Shared log for every Kept instantiation; each test that relies on it clears it first.
    std::vector<int> resourcesGone;

    // Something an editor keeps with its processor; says when it goes.
    template <int tag>
    struct Kept
    {
        // Starting at tag lets a test tell an untouched instance, such as Kept<2> reading 2, from
        // one it changed.
        int value = tag;
        // Appending the tag on destruction records the order in which the processor drops its
        // resources.
        ~Kept() { resourcesGone.push_back (tag); }
    };
}

// keep makes an instance only for a type not yet held and otherwise returns the one already held,
// while find returns nullptr until keep has been called for that type.
TEST (ProcessorBase, KeepsOneOfEachEditorResourceUntilItGoesItself)
{
    resourcesGone.clear();
    {
        RecordingProcessor p;
        auto& resources = p.editorResources;
        EXPECT_EQ (resources.find<Kept<1>>(), nullptr);

        auto& first = resources.keep<Kept<1>>();
        first.value = 10;
        resources.keep<Kept<2>>();
        EXPECT_EQ (&resources.keep<Kept<1>>(), &first);   // a second editor finds the first one's
        EXPECT_EQ (resources.find<Kept<1>>()->value, 10);
        EXPECT_EQ (resources.find<Kept<2>>()->value, 2);
        EXPECT_TRUE (resourcesGone.empty());
    }
    // Gone with the processor, the later one first.
    EXPECT_EQ (resourcesGone, (std::vector<int> { 2, 1 }));
}

// With 512 prepared, 1000 samples become chunks of 512 and 488 starting at offsets 0 and 512;
// samples 0, 511, 512 and 999 of channel 1 cover both ends of both chunks, each expected doubled
// once.
TEST (ProcessorBase, LargeBlocksAreCutIntoViewsOfThePreparedSize)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto buffer = ramp (2, 1000);
    juce::MidiBuffer midi;

    p.processBlock (buffer, midi);

    ASSERT_EQ (p.chunks.size(), 2u);
    EXPECT_EQ (p.chunks[0].start, buffer.getReadPointer (0));
    EXPECT_EQ (p.chunks[0].numSamples, 512);
    EXPECT_EQ (p.chunks[1].start, buffer.getReadPointer (0) + 512);
    EXPECT_EQ (p.chunks[1].numSamples, 488);
    EXPECT_EQ (p.chunks[1].numChannels, 2);
    for (int i : { 0, 511, 512, 999 })
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), 2.0f * static_cast<float> (i + 1000)) << i;
}

// A block exactly the prepared size yields one chunk that starts at the buffer's own data.
TEST (ProcessorBase, BlockOfExactlyThePreparedSizeIsHandedOverItself)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 256);
    auto buffer = ramp (1, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    ASSERT_EQ (p.chunks.size(), 1u);
    EXPECT_EQ (p.chunks[0].start, buffer.getReadPointer (0));
    EXPECT_EQ (p.chunks[0].numSamples, 256);
}

// Announced sizes of 0 and -7 both prepare the hook with 1, so a 5-sample block is cut into 5
// one-sample chunks.
TEST (ProcessorBase, ZeroBlockSizeMeansOneSampleChunks)
{
    for (int announced : { 0, -7 })
    {
        RecordingProcessor p;
        p.prepareToPlay (44100.0, announced);
        EXPECT_EQ (p.preparedBlockSize, 1);
        auto buffer = ramp (2, 5);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.chunks.size(), 5u);
    }
}

TEST (ProcessorBase, UnpreparedOrEmptyBlocksPassUntouched)
{
    RecordingProcessor p;
    juce::MidiBuffer midi;
    auto buffer = ramp (2, 64);
    // Because the subclass doubles whatever it processes, any call below that reached processDsp
    // would make buffer differ from this copy.
    const auto original = buffer;

    p.processBlock (buffer, midi);   // before prepareToPlay
    p.prepareToPlay (44100.0, 64);
    // One buffer has channels but no samples, the other samples but no channels; both are expected
    // to be skipped.
    juce::AudioBuffer<float> empty (2, 0), noChannels (0, 64);
    p.processBlock (empty, midi);
    p.processBlock (noChannels, midi);
    p.releaseResources();
    p.processBlock (buffer, midi);   // after releaseResources

    EXPECT_TRUE (p.chunks.empty());
    EXPECT_EQ (p.releases, 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

TEST (ProcessorBase, ProcessBlockDoesNotAllocate)
{
    RecordingProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;
    auto big = ramp (2, 4096), small = ramp (1, 100);

    // The counter is created after prepareToPlay and after the buffers are built, so only the two
    // processBlock calls fall inside its span.
    dara::test::AllocationCounter counter;
    p.processBlock (big, midi);
    p.processBlock (small, midi);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (ProcessorBase, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    // any and stereoOnly hold the expected answers for processors built with stereoOnly false and
    // true.
    struct Case { Set in, out; bool any, stereoOnly; };
    // Only matching mono or stereo pairs are accepted, and the stereo-only processor accepts
    // stereo to stereo alone; mismatched, 5.1 and disabled layouts are refused by both.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, false },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::create5point1(), Set::create5point1(), false, false },
        { Set::disabled(), Set::disabled(), false, false },
    };

    RecordingProcessor any (false), stereoOnly (true);
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (any.checkBusesLayoutSupported (layout), c.any) << c.in.getDescription() << " -> " << c.out.getDescription();
        EXPECT_EQ (stereoOnly.checkBusesLayoutSupported (layout), c.stereoOnly) << c.in.getDescription();
    }
}

// The program calls are fixed: one program, index 0, named Default, and neither setCurrentProgram
// nor changeProgramName changes that.
TEST (ProcessorBase, HostFacingAnswers)
{
    RecordingProcessor p;
    EXPECT_EQ (p.getName(), "Rec");
    EXPECT_EQ (p.getVersionString(), "2.3.4");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Other");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    const auto& params = p.getParameters();
    // Two parameters are expected: gain from the subclass, then bypass last, which is also what
    // getBypassParameter returns.
    ASSERT_EQ (params.size(), 2);
    EXPECT_EQ (p.getBypassParameter(), params.getLast());
    EXPECT_EQ (params.getLast()->getName (100), "Bypass");

    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

// Gain set to 6.5 dB and scale 2 on a are saved to a chunk and loaded into a fresh b; the gain
// tolerance allows for the trip through the normalised 0 to 1 value.
TEST (ProcessorBase, StateCallsGoThroughTheStateManager)
{
    RecordingProcessor a, b;
    auto* gain = a.getStateManager().getValueTreeState().getParameter ("gain");
    gain->setValueNotifyingHost (gain->convertTo0to1 (6.5f));
    a.getStateManager().setEditorScale (2.0f);

    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    b.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    EXPECT_NEAR (b.getStateManager().getValueTreeState().getRawParameterValue ("gain")->load(), 6.5f, 0.005f);
    EXPECT_FLOAT_EQ (b.getStateManager().getEditorScale(), 2.0f);
}
