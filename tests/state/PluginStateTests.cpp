// The processor's save and restore: the switch, the kept tree, the flag
// that a restore happened, the session that follows at the next timer tick,
// and saves and restores beside a running audio thread.
#include "ProcessorState.h"
#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vnxtest;

namespace
{
    /** A processor that never takes Live's sample-position correction. */
    struct PluginState : public ::testing::Test
    {
        // Each test gets a fresh processor, so the switch, the kept tree and stateRestored all
        // start from their defaults.
        TimeCodeGeneratorAudioProcessor processor { false };

        // Reads Link's own enabled state rather than the processor's linkEnabled, because the two
        // differ until a timer tick copies the switch across.
        bool sessionEnabled() const { return processor.link.isEnabled(); }
    };
}

//==============================================================================
TEST_F (PluginState, FreshInstanceSavesTheSeventyTwoByteBlob)
{
    // The block starts at 500 zeroed bytes, so the later size check of 72 shows that the save
    // replaces what the block held rather than adding to it.
    juce::MemoryBlock blob (500, true);
    processor.getStateInformation (blob);

    EXPECT_EQ (blob.getSize(), 72u);
    EXPECT_EQ (blob, blobOf (withDeclaration (R"(<state linkenabled="1"/>)")));
}

TEST_F (PluginState, RestoredSwitchIsSavedBack)
{
    // A restore with linkenabled="0" turns the switch off, and the save then writes that same tree
    // back.
    restore (processor, blobOf (R"(<state linkenabled="0"/>)"));
    EXPECT_FALSE (processor.linkEnabled);
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state linkenabled="0"/>)"));

    // With no linkenabled attribute the switch returns to on, and the save adds the attribute as
    // "1".
    restore (processor, blobOf ("<state/>"));
    EXPECT_TRUE (processor.linkEnabled);
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state linkenabled="1"/>)"));
}

TEST_F (PluginState, TagInAnotherCaseIsKept)
{
    // The tag matches state while ignoring case, and the kept tree keeps its own spelling, so the
    // save writes STATE back.
    restore (processor, blobOf (R"(<STATE linkenabled="0"/>)"));
    EXPECT_FALSE (processor.linkEnabled);
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<STATE linkenabled="0"/>)"));

    // Later restores compare against the adopted tag, again ignoring case.
    restore (processor, blobOf (R"(<State mode="y"/>)"));
    // With no linkenabled attribute the switch goes on; mode is kept, and the switch is appended
    // after it.
    EXPECT_TRUE (processor.linkEnabled);
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<State mode="y" linkenabled="1"/>)"));
}

TEST_F (PluginState, OtherContentIsKeptBesideTheCurrentSwitch)
{
    restore (processor, blobOf (R"(<state mode="x" linkenabled="0"><child/></state>)"));
    EXPECT_FALSE (processor.linkEnabled);

    processor.linkEnabled = true; // the editor's switch
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state mode="x" linkenabled="1"><child/></state>)"));
    // A second save gives the same text, so saving does not change the tree it writes out.
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state mode="x" linkenabled="1"><child/></state>)"));

    // The switch keeps its place among the attributes.
    restore (processor, blobOf (R"(<state linkenabled="yes" mode="x"><a b="c"><d/></a></state>)"));
    processor.linkEnabled = false;
    // The switch's value is overwritten where it stands, so it stays the first attribute even
    // though the restored value was "yes".
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state linkenabled="0" mode="x"><a b="c"><d/></a></state>)"));
}

TEST_F (PluginState, LengthBeyondTheBytesPresentIsAccepted)
{
    // The header claims 4096 bytes of text while far fewer follow, and the restore still reads the
    // XML that is there.
    restore (processor, rawBlob (stateMagic, 4096, R"(<state linkenabled="0"/>)"));
    EXPECT_FALSE (processor.linkEnabled);
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state linkenabled="0"/>)"));
}

TEST_F (PluginState, RefusedBlobsSwitchLinkOnAndKeepTheTree)
{
    // The good text's length is used as the header length in several cases, so only the part under
    // test is wrong.
    const std::string good = R"(<state linkenabled="0"/>)";

    struct Case { const char* name; juce::MemoryBlock blob; };

    // Each blob is refused: a wrong tag, no bytes, a header with no text, a wrong magic, a length
    // of zero, 0xfffffff0 (which is -16 as a signed 32-bit value), text led by a zero byte, text
    // that does not parse, 20000 nested levels, and an entity declaration.
    const Case cases[] = {
        { "other tag", blobOf (R"(<other linkenabled="0"/>)") },
        { "empty", {} },
        { "eight bytes", rawBlob (stateMagic, (std::uint32_t) good.size(), "") },
        { "wrong magic", rawBlob (0x21434356, (std::uint32_t) good.size(), good + '\0') },
        { "zero length", rawBlob (stateMagic, 0, good + '\0') },
        { "negative length", rawBlob (stateMagic, 0xfffffff0, good + '\0') },
        { "zero-led text", rawBlob (stateMagic, 100, '\0' + good) },
        { "not XML", blobOf ("linkenabled=\"0\"") },
        { "deep nesting", blobOf ("<state linkenabled=\"0\">" + repeated ("<a>", 20000)) },
        { "entity expansion", blobOf (R"(<!DOCTYPE state [<!ENTITY a "<b/><b/>">]><state linkenabled="0">&a;</state>)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from a kept tree with mode="x" and the switch off, so the check below
        // shows that a refused blob keeps that tree and only turns the switch on.
        restore (processor, blobOf (R"(<state mode="x" linkenabled="0"/>)"));
        ASSERT_FALSE (processor.linkEnabled);
        // Cleared so that the check below proves the refused restore itself set the flag.
        processor.stateRestored = false;

        restore (processor, c.blob);

        EXPECT_TRUE (processor.linkEnabled);
        EXPECT_TRUE (processor.stateRestored);
        EXPECT_EQ (savedText (processor), withDeclaration (R"(<state mode="x" linkenabled="1"/>)"));
    }

    processor.linkEnabled = false;
    // A null pointer with size zero is treated like any refused blob and turns the switch on.
    processor.setStateInformation (nullptr, 0);
    EXPECT_TRUE (processor.linkEnabled);
}

TEST_F (PluginState, EveryRestoreAndNoSaveSetsStateRestored)
{
    // A fresh processor has not been restored, and a save alone does not set the flag.
    EXPECT_FALSE (processor.stateRestored);
    savedText (processor);
    EXPECT_FALSE (processor.stateRestored);

    // Even a refused, empty blob counts as a restore.
    restore (processor, {});
    EXPECT_TRUE (processor.stateRestored);

    // A second instance shows that an accepted restore sets the flag too, and that a save
    // afterwards leaves it set.
    TimeCodeGeneratorAudioProcessor another { false };
    restore (another, blobOf ("<state/>"));
    EXPECT_TRUE (another.stateRestored);
    savedText (another);
    EXPECT_TRUE (another.stateRestored);
}

//==============================================================================
// The session follows the switch only at the processor's 1 Hz timer tick.
// Waits for a tick are bounded far beyond its second, for busy machines.
namespace
{
    // Thirty seconds is thirty tick periods.
    constexpr int tickPatienceMs = 30000;
}

TEST_F (PluginState, RestoreBeforeTheFirstTickKeepsTheSessionFromJoining)
{
    // The session starts disabled, so when the switch is off before any tick, each tick finds the
    // switch and the session already in agreement.
    restore (processor, blobOf (R"(<state linkenabled="0"/>)"));
    EXPECT_FALSE (processor.linkEnabled);

    // Two and a half tick periods: the first ticks find nothing to change.
    EXPECT_FALSE (pumpUntil ([this] { return sessionEnabled(); }, 2500));
}

TEST_F (PluginState, RestoreIntoARunningInstanceLeavesTheSessionAtTheNextTick)
{
    // The default switch is on, so the first tick enables the session.
    ASSERT_TRUE (pumpUntil ([this] { return sessionEnabled(); }, tickPatienceMs));

    restore (processor, blobOf (R"(<state linkenabled="0"/>)"));
    EXPECT_FALSE (processor.linkEnabled);
    EXPECT_TRUE (sessionEnabled()) << "the restore itself must not call Link";
    // Only the next tick carries the restored switch to Link.
    EXPECT_TRUE (pumpUntil ([this] { return ! sessionEnabled(); }, tickPatienceMs));

    // Bad data switches Link on again, at the next tick as well.
    restore (processor, blobOf ("<other/>"));
    // A refused blob turns the switch on at once, but the session stays off until the next tick.
    EXPECT_TRUE (processor.linkEnabled);
    EXPECT_FALSE (sessionEnabled());
    EXPECT_TRUE (pumpUntil ([this] { return sessionEnabled(); }, tickPatienceMs));
}

//==============================================================================
namespace
{
    /** Called by replaceState while the state holder's lock is held: waits
        there until the audio thread has processed a few more blocks, which it
        can only do if it never waits for that lock. */
    struct LockedStateObserver : public juce::ValueTree::Listener
    {
        // Keeps a reference to the test's block counter, which is declared before the observer and
        // so outlives it.
        explicit LockedStateObserver (const std::atomic<int>& blockCount) : blocks (blockCount) {}

        // JUCE calls this when the listened-to tree is redirected to another underlying tree,
        // which happens inside replaceState.
        void valueTreeRedirected (juce::ValueTree&) override
        {
            // Counted on every call, even after a stall, so the total checked at the end stays
            // exact.
            ++redirects;

            // After one stall, the rest of the redirects skip the wait so that each does not cost
            // ten seconds.
            if (audioStalled)
                return;

            // Needs three further blocks: for example, if 40 blocks are done, it waits for 43 or
            // for the ten-second deadline.
            const auto target = blocks.load() + 3;
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;

            while (blocks.load() < target && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();

            // Marks a stall only when the deadline passed before the target was reached.
            audioStalled = blocks.load() < target;
        }

        const std::atomic<int>& blocks;
        std::atomic<int> redirects { 0 };
        std::atomic<bool> audioStalled { false };
    };
}

TEST_F (PluginState, SaveAndRestoreOnAnotherThreadWhileTheAudioThreadProcesses)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    ScriptedPlayHead playHead;
    playHead.position = hostPosition (true, 0, 120.0, 0.0);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<int> blocks { 0 };
    std::atomic<bool> stop { false };
    LockedStateObserver observer (blocks);
    // Listening on the tree state means that every accepted restore, which replaces the state,
    // runs the observer.
    processor.treeState.state.addListener (&observer);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (juce::int64 samples = 0; ! stop; samples += blockSize)
        {
            // At 120 bpm there are two beats per second, so ppq is seconds times two; for example,
            // sample 48000 is 1 s and ppq 2.0.
            playHead.position = hostPosition (true, samples, 120.0, (double) samples / sampleRate * 2.0);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    const juce::MemoryBlock blobs[] = {
        blobOf (R"(<state mode="x" linkenabled="0"><child a="1"/></state>)"),
        blobOf (R"(<state linkenabled="1"/>)"),
        blobOf ("<other/>"),
    };
    std::atomic<int> savesOfKnownStates { 0 };

    std::thread host ([&]
    {
        // The blobs cycle 0, 1, 2 with i % 3, so each is restored 100 times.
        for (int i = 0; i < 300; ++i)
        {
            // Every save sees one of two texts: the fresh state, blob 0's tree, or blob 1's tree;
            // the state after a refused <other/> keeps blob 1's tree with the switch on, which is
            // the same text as the fresh state.
            const auto text = savedText (processor);

            if (text == withDeclaration (R"(<state linkenabled="1"/>)")
                || text == withDeclaration (R"(<state mode="x" linkenabled="0"><child a="1"/></state>)"))
                ++savesOfKnownStates;

            restore (processor, blobs[i % 3]);
        }
    });

    // The host thread is joined before stop is set, so the audio thread runs through every
    // restore; the listener is removed only after the audio thread ends.
    host.join();
    stop = true;
    audio.join();
    processor.treeState.state.removeListener (&observer);
    processor.setPlayHead (nullptr);

    // Only the two accepted blobs replace the tree, 100 times each; the 100 refused <other/>
    // restores keep it, so there are 200 redirects.
    EXPECT_EQ (observer.redirects.load(), 200);
    EXPECT_FALSE (observer.audioStalled.load()) << "the audio thread waited while the state was replaced";
    EXPECT_EQ (savesOfKnownStates.load(), 300) << "a save gave something other than the fresh or a restored state";
    // The last round, i = 299, restores blob 2, which is refused, so the switch is on and blob 1's
    // tree is kept.
    EXPECT_TRUE (processor.linkEnabled);
    EXPECT_EQ (savedText (processor), withDeclaration (R"(<state linkenabled="1"/>)"));
}
