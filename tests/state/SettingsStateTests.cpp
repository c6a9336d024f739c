// The output-latency offset and start/stop with the host in the saved state:
// each an attribute only while it differs from its default, restored when
// valid, its default otherwise.
#include "ProcessorState.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace vnxtest;

namespace
{
    struct SettingsState : public ::testing::Test
    {
        // A fresh processor for each test, holding both settings at their defaults.
        TimeCodeGeneratorAudioProcessor processor { false };

        void set (double offsetMs, bool startStop)
        {
            processor.latencyOffsetMs = offsetMs;
            processor.startStopSync = startStop;
        }

        // Compares the doubles exactly, so a restored offset must be that exact value, for example
        // 12.5, and not merely close to it.
        void expectSettings (double offsetMs, bool startStop)
        {
            EXPECT_EQ (processor.latencyOffsetMs.load(), offsetMs);
            EXPECT_EQ (processor.startStopSync.load(), startStop);
        }
    };
}

//==============================================================================
TEST_F (SettingsState, EachSettingIsWrittenOnlyAwayFromItsDefaultAndComesBack)
{
    struct Case { double offsetMs; bool startStop; const char* element; };

    // Each setting is written only away from its default, the offset before startstopsync and
    // always with one decimal, as in -5.0 or 100.0.
    const Case cases[] = {
        { 0.0, false, R"(<state linkenabled="1"/>)" },
        { 12.5, false, R"(<state linkenabled="1" latencyoffset="12.5"/>)" },
        { -5.0, false, R"(<state linkenabled="1" latencyoffset="-5.0"/>)" },
        { 0.0, true, R"(<state linkenabled="1" startstopsync="1"/>)" },
        { 12.5, true, R"(<state linkenabled="1" latencyoffset="12.5" startstopsync="1"/>)" },
        { 100.0, true, R"(<state linkenabled="1" latencyoffset="100.0" startstopsync="1"/>)" },
        { -50.0, false, R"(<state linkenabled="1" latencyoffset="-50.0"/>)" },
        { 0.1, false, R"(<state linkenabled="1" latencyoffset="0.1"/>)" },
        { 12.3, false, R"(<state linkenabled="1" latencyoffset="12.3"/>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        // A separate processor makes the save, so the blob does not depend on anything the
        // restoring processor held.
        TimeCodeGeneratorAudioProcessor saving { false };
        saving.latencyOffsetMs = c.offsetMs;
        saving.startStopSync = c.startStop;

        juce::MemoryBlock blob;
        saving.getStateInformation (blob);
        EXPECT_EQ (textOf (blob), withDeclaration (c.element));

        // Both values are moved away from the case's values, so a restore that skipped an
        // attribute would leave 77.7 or the flipped flag behind.
        set (77.7, ! c.startStop); // whatever was there before
        restore (processor, blob);
        expectSettings (c.offsetMs, c.startStop);
        // The restored processor saves the very text it was given.
        EXPECT_EQ (savedText (processor), textOf (blob));
    }
}

TEST_F (SettingsState, BackAtTheDefaultsTheFreshBlobIsSavedAgain)
{
    // The attributes come in an order other than the one a save uses; only the read values are
    // checked here.
    restore (processor, blobOf (R"(<state latencyoffset="12.5" startstopsync="1" linkenabled="1"/>)"));
    expectSettings (12.5, true);

    set (0.0, false); // the musician turns both back
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    // Back at the defaults, the attributes are dropped rather than written as zero, so the blob is
    // the fresh 72 bytes again.
    EXPECT_EQ (blob.getSize(), 72u);
    EXPECT_EQ (textOf (blob), withDeclaration (R"(<state linkenabled="1"/>)"));
}

TEST_F (SettingsState, StatesWithoutTheSettingsAndRefusedOnesRestoreTheDefaults)
{
    // The settings are absent, set only on a child, set under another tag, behind a wrong magic,
    // or the blob is empty; each of these gives the defaults.
    const juce::MemoryBlock blobs[] = {
        blobOf (R"(<state linkenabled="0"/>)"),
        blobOf ("<state/>"),
        blobOf (R"(<state mode="x" linkenabled="1"><child latencyoffset="12.5" startstopsync="1"/></state>)"),
        blobOf (R"(<other latencyoffset="12.5" startstopsync="1"/>)"),
        rawBlob (0x21434356, 20, "<state startstopsync=\"1\"/>"),
        {},
    };

    for (const auto& blob : blobs)
    {
        SCOPED_TRACE (textOf (blob));
        // Both settings start away from their defaults, so each restore must reset them.
        set (-12.5, true);
        restore (processor, blob);
        expectSettings (0.0, false);
    }
}

TEST_F (SettingsState, BadValuesAreIgnoredAndNotSavedBack)
{
    struct Case { const char* offset; double restoredMs; };

    // Only a number in the save's own form, finite and within -50 to +100,
    // counts; it is taken to the nearest tenth.
    const Case offsets[] = {
        { "12.5", 12.5 }, { "-5", -5.0 }, { "100", 100.0 }, { "-50", -50.0 }, { "12.34", 12.3 }, { "1e1", 10.0 },
        { "-0.04", 0.0 },
        { "100.1", 0.0 }, { "-50.1", 0.0 }, { "nan", 0.0 }, { "inf", 0.0 }, { "-inf", 0.0 }, { "1e400", 0.0 },
        { "", 0.0 }, { " 12.5", 0.0 }, { "12.5 ", 0.0 }, { "12.5ms", 0.0 }, { "+12.5", 0.0 }, { "12,5", 0.0 },
        { "0x10", 0.0 }, { "abc", 0.0 }, { "--5", 0.0 },
    };

    for (const auto& c : offsets)
    {
        SCOPED_TRACE (std::string ("latencyoffset=\"") + c.offset + "\"");
        // 33.3 beforehand shows that a refused value resets the offset to 0.0 rather than keeping
        // the old value.
        set (33.3, false);
        restore (processor, blobOf (std::string ("<state mode=\"x\" latencyoffset=\"") + c.offset + "\"/>"));
        EXPECT_EQ (processor.latencyOffsetMs.load(), c.restoredMs);

        // An accepted, nonzero value is written back with one decimal in its own place, before the
        // appended switch: "12.34" gives 12.3 and "1e1" gives 10.0, while "-0.04" rounds to 0.0
        // and so is not written.
        const auto expected = c.restoredMs != 0.0
                                ? "<state mode=\"x\" latencyoffset=\"" + juce::String (c.restoredMs, 1).toStdString() + "\" linkenabled=\"1\"/>"
                                : std::string (R"(<state mode="x" linkenabled="1"/>)");
        EXPECT_EQ (savedText (processor), withDeclaration (expected));
    }

    struct Flag { const char* value; bool restored; };

    // Only the exact text "1" turns the flag on; every other value, including "01" and "1.0",
    // reads as off.
    const Flag flags[] = {
        { "1", true }, { "0", false }, { "yes", false }, { "true", false }, { "2", false }, { "", false },
        { " 1", false }, { "01", false }, { "1.0", false },
    };

    for (const auto& c : flags)
    {
        SCOPED_TRACE (std::string ("startstopsync=\"") + c.value + "\"");
        // The flag starts opposite to the expected result, so the restore must set it either way.
        set (0.0, ! c.restored);
        restore (processor, blobOf (std::string ("<state startstopsync=\"") + c.value + "\" linkenabled=\"0\"/>"));
        EXPECT_EQ (processor.startStopSync.load(), c.restored);
        EXPECT_FALSE (processor.linkEnabled.load()); // the switch beside it is read as before

        // When the flag is on, it stays in its place before the switch; when off, it is dropped.
        EXPECT_EQ (savedText (processor), withDeclaration (c.restored ? R"(<state startstopsync="1" linkenabled="0"/>)"
                                                                      : R"(<state linkenabled="0"/>)"));
    }
}

TEST_F (SettingsState, RestoredStartStopReachesTheSessionAtTheNextTick)
{
    // A fresh instance's Link does not sync start and stop.
    ASSERT_FALSE (processor.link.isStartStopSyncEnabled());

    restore (processor, blobOf (R"(<state startstopsync="1"/>)"));
    EXPECT_FALSE (processor.link.isStartStopSyncEnabled()); // the restore itself does not call Link
    // Five seconds cover several of the 1 Hz ticks that carry the setting across.
    EXPECT_TRUE (pumpUntil ([&] { return processor.link.isStartStopSyncEnabled(); }, 5000));

    // A state without the attribute turns start/stop sync off again, also at a later tick.
    restore (processor, blobOf ("<state/>"));
    EXPECT_TRUE (pumpUntil ([&] { return ! processor.link.isStartStopSyncEnabled(); }, 5000));
}
