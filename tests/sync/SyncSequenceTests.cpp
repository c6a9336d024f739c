// The exact Link and filter calls the synchroniser makes, block by block,
// written down by a recording session and mapping.
#include "RecordingRig.h"
#include "processor/LinkSynchroniser.h"

#include <gtest/gtest.h>

#include <optional>

using namespace synctest;

namespace
{
    //==============================================================================
    // Host blocks. At 120 BPM a beat lasts half a second.
    double ppqAt (std::int64_t position, double sampleRate, double bpm = 120.0)
    {
        // Samples become seconds and then beats. At 48 kHz, position 48000 gives 1 s, and 1 s
        // times 120/60 is 2 beats. A rate of zero or below gives 0 rather than a division by zero.
        return sampleRate > 0.0 ? static_cast<double> (position) / sampleRate * bpm / 60.0 : 0.0;
    }

    // Builds the snapshot that the synchroniser reads for one host block. The expected-call
    // helpers below read the same snapshot, so tempo and ppq only need to agree between the block
    // and its expectation.
    TransportSnapshot block (bool playing, std::optional<std::int64_t> position, int numSamples,
                             double ppq, double tempo = 120.0)
    {
        TransportSnapshot s;
        s.isPlaying = playing;
        // An absent position clears the flag and leaves the position at 0. That 0 is what drive()
        // would read, which is why positionless rows call driveCalls with an explicit sample time.
        s.hasSamplePosition = position.has_value();
        s.samplePosition = position.value_or (0);
        s.numSamples = numSamples;
        s.tempo = tempo;
        s.ppq = ppq;
        return s;
    }

    // The rate argument feeds only the ppq value. The synchroniser's own rate comes from
    // rig.settings.sampleRate, which each test sets on its own.
    TransportSnapshot play (std::int64_t position, int numSamples = 512, double sampleRate = 48000.0)
    {
        // At the default 48 kHz, play (512) carries ppq 512 / 48000 * 2, about 0.0213 beats.
        return block (true, position, numSamples, ppqAt (position, sampleRate));
    }

    TransportSnapshot halt (std::int64_t position, int numSamples = 512, double sampleRate = 48000.0)
    {
        // Same as play but with isPlaying false, so a driven session expects a stop rather than a
        // drive.
        return block (false, position, numSamples, ppqAt (position, sampleRate));
    }

    /** The block as a host that renders offline hands it over. */
    TransportSnapshot offline (TransportSnapshot s)
    {
        // Only the nonRealtime flag changes. A driven session then commits one stop, and later
        // offline blocks make no Link call.
        s.nonRealtime = true;
        return s;
    }

    TransportSnapshot playWithoutPosition (int numSamples = 512, double ppq = 0.0)
    {
        // With no position to derive it from, the caller sets ppq directly: 0.02 and 3.5 in the
        // MissingPosition scenario.
        return block (true, std::nullopt, numSamples, ppq);
    }

    TransportSnapshot haltWithoutPosition (int numSamples = 512)
    {
        // ppq is 0 because a stopped block's beat never reaches an expected call.
        return block (false, std::nullopt, numSamples, 0.0);
    }

    //==============================================================================
    // Expected calls.
    Calls operator+ (Calls a, const Calls& b)
    {
        // The left operand is taken by value, so the result is a new list and the named constants
        // such as filterReset stay unchanged.
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // An empty list: the block must make no recorded call at all, not even a filter reset.
    const Calls nothing;
    // The single entry the recorder writes when the mapping filter is reset. It always comes
    // before any Link call of the same block.
    const Calls filterReset { "reset" };

    /** The mapping goes on along its line from a new position. */
    Calls moveFrom (double from, double to) { return { "move(" + number (from) + " " + number (to) + ")" }; }

    // The exact order of a drive. First the filter is asked for the host time of the sample time,
    // and the session state is captured. Then tempo and beat are forced at that time with quantum
    // 4, and Link's beat is read back. Last come the play state and one commit.
    Calls driveCalls (double sampleTime, const TransportSnapshot& s, bool nudge)
    {
        // The "@" tokens use the rounded sample time, while hostTime prints the unrounded double
        // through number(). For example, 1024.0 becomes "@1024".
        const auto time = std::to_string (std::llround (sampleTime));
        const auto ppq = number (s.ppq);
        Calls calls { "hostTime(" + number (sampleTime) + ")",
                      "capture",
                      "setTempo(" + number (s.tempo) + " @" + time + ")",
                      "forceBeat(" + ppq + " @" + time + " q4)",
                      "beatAtTime(@" + time + " q4)" };
        // The nudge repeats forceBeat one microsecond later and sits between the beat query and
        // setIsPlaying. It is never added after the commit.
        if (nudge)
            calls.push_back ("forceBeat(" + ppq + " @" + time + "+1us q4)");
        return calls + Calls { "setIsPlaying(true @" + time + ")", "commit" };
    }

    /** The drive steps for this block, at its own position. (Without one, the
        sample time is the count of the blocks without one before it.) */
    Calls drive (const TransportSnapshot& s, bool nudge = false)
    {
        // Reads samplePosition even when the block has none, so for positionless blocks it would
        // expect sample time 0.
        return driveCalls (static_cast<double> (s.samplePosition), s, nudge);
    }

    /** The drive steps after the reset of an idle session. */
    Calls driveFromIdle (const TransportSnapshot& s, bool nudge = false)
    {
        // From idle, the filter reset always comes first, before the host-time query.
        return filterReset + drive (s, nudge);
    }

    // A stop asks for the host time and captures like a drive, but it sets no tempo or beat and
    // makes no beat query. Only the play state changes before the single commit.
    Calls stopAt (double sampleTime)
    {
        const auto time = std::to_string (std::llround (sampleTime));
        return { "hostTime(" + number (sampleTime) + ")", "capture",
                 "setIsPlaying(false @" + time + ")", "commit" };
    }

    //==============================================================================
    struct Step
    {
        // Label printed by SCOPED_TRACE, so a failing expectation names the block.
        const char* what;
        TransportSnapshot snapshot;
        // Compared for exact equality, so count and order both matter.
        Calls expected;
        // The value isDriving() must return once this block has been processed.
        bool drivenAfter;
        // Applied before every block, so a row that omits it turns Link back on after rows that
        // turned it off.
        bool linkEnabled = true;
        // When set, prepareToPlay is called before the block's settings are applied and before it
        // is synchronised.
        bool prepareToPlayBefore = false;
    };

    struct Scenario
    {
        const char* name;
        // Copied into rig.settings.sampleRate before the first step. The snapshots carry no rate
        // of their own.
        double sampleRate;
        std::vector<Step> steps;
    };

    // googletest prints parameters with this overload, so a failure shows the scenario's name
    // instead of a byte dump.
    void PrintTo (const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

    void runSteps (RecordingRig& rig, const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto& step = steps[i];
            // The trace is popped at the end of each iteration, so only the current block's label
            // appears in a failure.
            SCOPED_TRACE ("block " + std::to_string (i) + ": " + step.what);

            if (step.prepareToPlayBefore)
                rig.synchroniser.prepareToPlay();

            rig.settings.linkEnabled = step.linkEnabled;
            // Calls from earlier blocks are dropped, so each step's expectation covers only its
            // own block.
            rig.calls.clear();
            rig.synchronise (step.snapshot);
            // The rig moves on by the block's sample count after the block has been synchronised,
            // so the recorded calls belong to the block's own start; a 0-sample block advances by
            // 0.
            rig.advanceByBlock (step.snapshot.numSamples);

            EXPECT_EQ (rig.calls, step.expected);
            EXPECT_EQ (rig.synchroniser.isDriving(), step.drivenAfter);

            // The previous-block bookkeeping runs whether or not Link is on.
            const auto& s = step.snapshot;
            // A positionless block must leave -1, and the block size is stored as given, including
            // 0. These hold even in rows with Link off, where no call is expected.
            EXPECT_EQ (rig.synchroniser.previousSamplePosition(), s.hasSamplePosition ? s.samplePosition : -1);
            EXPECT_EQ (rig.synchroniser.previousBlockSize(), s.numSamples);
        }
    }

    // An empty fixture: the rig is built per test inside the test body, not in a SetUp step.
    class SyncScenario : public testing::TestWithParam<Scenario> {};
}

TEST_P (SyncScenario, MakesExactlyTheseCalls)
{
    RecordingRig rig;
    // The rate has to be set before runSteps, since the first block's jump and continuity limits
    // depend on it.
    rig.settings.sampleRate = GetParam().sampleRate;
    runSteps (rig, GetParam().steps);
}

// Names for the drivenAfter column, so each scenario row reads as driven or idle.
constexpr bool driven = true;
constexpr bool idle = false;
// 44.1 kHz is used wherever the limits must come out uneven relative to the block size.
constexpr double sr441 = 44100.0;

// Each scenario runs its blocks in order on a single fresh rig, so every row depends on the rows
// before it. In LoopBack the jump from 48512 back to 0 both resets the filter and stops the
// session, and the next continuous block starts over from idle. In ForwardJumpWithinToleranceAt44k
// a 3000-sample jump passes the 2205-sample allowance, so the filter resets, but it stays under
// the 4537-sample tolerance, so the session is still driven. In MissingPositionWhilePlaying the
// positionless blocks run at 0, 512 and 1024: each takes the summed length of the positionless
// blocks before it.
INSTANTIATE_TEST_SUITE_P (
    Sync, SyncScenario,
    testing::Values (
        Scenario { "StartFromSampleZero", 48000.0, {
            { "first block resets the filter and drives", play (0), driveFromIdle (play (0)), driven },
            { "advancing by the block size drives", play (512), drive (play (512)), driven },
            { "and again", play (1024), drive (play (1024)), driven } } },

        Scenario { "StopCommitsOnceThenNothing", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "play", play (512), drive (play (512)), driven },
            { "stopped: one commit, playing false", halt (1024), stopAt (1024), idle },
            { "still stopped: no call", halt (1024), nothing, idle },
            { "still stopped without position: no call", haltWithoutPosition(), nothing, idle } } },

        Scenario { "StoppedHostNeverDrivenMakesNoCall", 48000.0, {
            { "stopped", halt (0), nothing, idle },
            { "stopped without position", haltWithoutPosition(), nothing, idle },
            { "stopped", halt (4096), nothing, idle } } },

        Scenario { "LoopBack", 48000.0, {
            { "start at 1 s", play (48000), driveFromIdle (play (48000)), driven },
            { "play", play (48512), drive (play (48512)), driven },
            { "jump back to 0: filter reset, then stop", play (0), filterReset + stopAt (0), idle },
            { "continuous again: reset and drive at the loop's beat", play (512), driveFromIdle (play (512)), driven },
            { "play on", play (1024), drive (play (1024)), driven } } },

        Scenario { "ForwardJumpWithinToleranceAt44k", sr441, {
            { "start", play (0, 4096, sr441), driveFromIdle (play (0, 4096, sr441)), driven },
            { "play", play (4096, 4096, sr441), drive (play (4096, 4096, sr441)), driven },
            { "3000 samples beyond: reset, but still drives",
              play (8192 + 3000, 4096, sr441), filterReset + drive (play (11192, 4096, sr441)), driven },
            { "continuous: no reset", play (15288, 4096, sr441), drive (play (15288, 4096, sr441)), driven } } },

        Scenario { "UnchangedPositionWhilePlaying", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "play", play (512), drive (play (512)), driven },
            { "same position again: stop", play (512), stopAt (512), idle },
            { "same position once more: nothing", play (512), nothing, idle },
            { "advancing: reset and drive", play (1024), driveFromIdle (play (1024)), driven } } },

        Scenario { "MissingPositionWhilePlaying", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "play", play (512), drive (play (512)), driven },
            { "no position: drive at the blocks counted so far (none), no continuity test, no reset",
              playWithoutPosition (512, 0.02), driveCalls (0.0, playWithoutPosition (512, 0.02), false), driven },
            { "a position far away: no continuity test after a block without one",
              play (960000), drive (play (960000)), driven },
            { "continuous", play (960512), drive (play (960512)), driven },
            { "stopped without position: stop at the count, one block on", haltWithoutPosition(), stopAt (512.0), idle },
            { "playing without position from idle: reset, drive at the count, two blocks on",
              playWithoutPosition (512, 3.5), filterReset + driveCalls (1024.0, playWithoutPosition (512, 3.5), false),
              driven } } },

        Scenario { "FirstBlockFarFromZeroDrivesAtOnce", 48000.0, {
            { "first block at 10 minutes", play (28'800'000), driveFromIdle (play (28'800'000)), driven } } },

        Scenario { "ZeroSampleBlockSkipsTheNextContinuityTest", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "a block of 0 samples, continuous", play (512, 0), drive (play (512, 0)), driven },
            { "far away, but the previous block is not usable: drives, no reset",
              play (480000), drive (play (480000)), driven },
            { "continuous", play (480512), drive (play (480512)), driven } } },

        Scenario { "LinkOffDuringPlaybackAndBackOn", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "play", play (512), drive (play (512)), driven },
            { "off: no call", play (1024), nothing, driven, false },
            { "off, far jump: no call, no reset", play (480000), nothing, driven, false },
            { "off, continuous: no call", play (480512), nothing, driven, false },
            { "on again, continuous: a fresh mapping, then the drive", play (481024), driveFromIdle (play (481024)), driven },
            { "continuous: no reset", play (481536), drive (play (481536)), driven } } },

        Scenario { "StopWhileOffThenOnWhileStopped", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "off", play (512), nothing, driven, false },
            { "stopped while off: no call", halt (1024), nothing, driven, false },
            { "on while stopped: a fresh mapping, one stop commit", halt (1024), filterReset + stopAt (1024), idle },
            { "still stopped: nothing", halt (1024), nothing, idle } } },

        Scenario { "LinkOffFromTheStart", 48000.0, {
            { "off, playing: no call", play (0), nothing, idle, false },
            { "off, playing: no call", play (512), nothing, idle, false },
            { "on, continuous: reset and drive", play (1024), driveFromIdle (play (1024)), driven } } },

        Scenario { "OfflineBlocksNeverDrive", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "play", play (512), drive (play (512)), driven },
            { "the host renders offline: one stop commit", offline (play (1024)), stopAt (1024), idle },
            { "still offline: no call", offline (play (1536)), nothing, idle },
            { "offline, stopped: no call", offline (halt (2048)), nothing, idle },
            { "offline from a relocate: the jump resets the filter, no Link call",
              offline (play (96000)), filterReset, idle },
            { "real time again: a fresh mapping and the drive", play (96512), driveFromIdle (play (96512)), driven } } },

        Scenario { "OfflineFromTheStartNeverDrives", 48000.0, {
            { "offline, playing: no call", offline (play (0)), nothing, idle },
            { "offline, playing: no call", offline (play (512)), nothing, idle },
            { "real time: reset and drive", play (1024), driveFromIdle (play (1024)), driven } } },

        Scenario { "PrepareToPlayDuringPlayback", 48000.0, {
            { "start", play (0), driveFromIdle (play (0)), driven },
            { "play", play (512), drive (play (512)), driven },
            { "after prepareToPlay: reset and drive, no stop",
              play (1024), driveFromIdle (play (1024)), driven, true, true } } },

        Scenario { "TempoAndBeatPassedThroughUnlimited", 48000.0, {
            { "10 BPM", block (true, 0, 512, 7.25, 10.0), driveFromIdle (block (true, 0, 512, 7.25, 10.0)), driven },
            { "1500 BPM", block (true, 512, 512, 7.5, 1500.0), drive (block (true, 512, 512, 7.5, 1500.0)), driven } } }),
    [] (const testing::TestParamInfo<Scenario>& row) { return std::string (row.param.name); });

//==============================================================================
// Jump detection and continuity at their limits. The previous block ends at
// L + B; each row places the next block at L + B + offset.
namespace
{
    // Each row fixes the two block sizes and where the second block starts relative to the end of
    // the first, then gives the expected outcome. The outcome says whether the filter resets and
    // whether the session is driven or stopped.
    struct JumpCase
    {
        const char* what;
        double sampleRate;
        int previousBlock;
        int block;
        // Added to the first block's end. An offset of -previousBlock puts the second block back
        // on the first block's start.
        std::int64_t offset;
        bool filterReset;
        bool drives;
    };

    void PrintTo (const JumpCase& c, std::ostream* os) { *os << c.what; }

    class SyncJump : public testing::TestWithParam<JumpCase> {};
}

// Two blocks only. The first is asserted to drive from idle, so the second block's calls show just
// the jump decision.
TEST_P (SyncJump, ResetsAndDecidesAtTheLimits)
{
    const auto& c = GetParam();
    // Far enough from zero that every negative offset in the table still gives a non-negative
    // position.
    constexpr std::int64_t previousPosition = 1'000'000;

    RecordingRig rig;
    rig.settings.sampleRate = c.sampleRate;
    rig.synchronise (play (previousPosition, c.previousBlock, c.sampleRate));
    ASSERT_TRUE (rig.synchroniser.isDriving());

    // For example, a 4096-sample first block and offset 2206 put the next block at 1,006,302.
    const auto next = play (previousPosition + c.previousBlock + c.offset, c.block, c.sampleRate);
    rig.calls.clear();
    rig.synchronise (next);

    // A stop is expected at the new block's own position, not at the end of the previous block.
    const auto expected = (c.filterReset ? filterReset : nothing)
                        + (c.drives ? drive (next) : stopAt (static_cast<double> (next.samplePosition)));
    EXPECT_EQ (rig.calls, expected);
}

// At 44.1 kHz, 2205 samples is 50 ms and 441 samples is 10 ms. Forward jumps up to the allowance
// keep the filter, and forward jumps up to the tolerance still drive. Backward, one previous-block
// length from the previous start is kept, but the floor of 64 wins for 16-sample blocks. With
// 16-sample blocks the tolerance is 457, which is smaller than the allowance. So 458 through 2205
// stop without a reset, and only 2206 resets as well. With no rate, both limits fall to 64
// samples.
INSTANTIATE_TEST_SUITE_P (
    Sync, SyncJump,
    testing::Values (
        // 44.1 kHz, 4096-sample blocks: forward allowance 2205, tolerance 4096 + 441.
        JumpCase { "44k_4096_exactlyContinuous", sr441, 4096, 4096, 0, false, true },
        JumpCase { "44k_4096_forwardAtAllowance", sr441, 4096, 4096, 2205, false, true },
        JumpCase { "44k_4096_forwardPastAllowance", sr441, 4096, 4096, 2206, true, true },
        JumpCase { "44k_4096_forwardAtTolerance", sr441, 4096, 4096, 4537, true, true },
        JumpCase { "44k_4096_forwardPastTolerance", sr441, 4096, 4096, 4538, true, false },
        JumpCase { "44k_4096_backByOneBlock", sr441, 4096, 4096, -4096 - 4096, false, false },
        JumpCase { "44k_4096_backPastOneBlock", sr441, 4096, 4096, -4096 - 4097, true, false },
        // 16-sample blocks: the floor of 64 samples bounds the backward limit.
        JumpCase { "44k_16_back64", sr441, 16, 16, -16 - 64, false, true },
        JumpCase { "44k_16_back65", sr441, 16, 16, -16 - 65, true, true },
        JumpCase { "44k_16_forwardAtTolerance", sr441, 16, 16, 457, false, true },
        JumpCase { "44k_16_forwardPastTolerance", sr441, 16, 16, 458, false, false },
        JumpCase { "44k_16_forwardAtAllowance", sr441, 16, 16, 2205, false, false },
        JumpCase { "44k_16_forwardPastAllowance", sr441, 16, 16, 2206, true, false },
        // The tolerance takes the larger of this and the previous block.
        JumpCase { "44k_16then4096_forward4537", sr441, 16, 4096, 4537, true, true },
        JumpCase { "44k_4096then16_forward4537", sr441, 4096, 16, 4537, true, true },
        JumpCase { "44k_4096then16_back65", sr441, 4096, 16, -4096 - 65, true, true },
        // The position did not move: a stop, although within tolerance.
        JumpCase { "48k_512_unmoved", 48000.0, 512, 512, -512, false, false },
        JumpCase { "48k_512_backOneSample", 48000.0, 512, 512, -513, false, true },
        // No sample rate yet (a block before the host set one): floors only.
        JumpCase { "noRate_16_forward64", 0.0, 16, 16, 64, false, true },
        JumpCase { "noRate_16_forward65", 0.0, 16, 16, 65, true, false }),
    [] (const testing::TestParamInfo<JumpCase>& row) { return std::string (row.param.what); });

//==============================================================================
// The nudge: one more forceBeatAtTime, a microsecond later, only when Link
// reports a beat above the host's, and never more than once per block.
namespace
{
    // beatExcess is handed to the recording Link and sets how far Link's reported beat lies above
    // the host's. nudge says whether the extra forceBeat is expected.
    struct NudgeCase
    {
        const char* what;
        double beatExcess;
        bool nudge;
    };

    void PrintTo (const NudgeCase& c, std::ostream* os) { *os << c.what; }

    class SyncNudge : public testing::TestWithParam<NudgeCase> {};
}

// The same excess is kept for both blocks, so if the nudge looped or carried over, the second
// block would show it twice or in the wrong place.
TEST_P (SyncNudge, ForcesTheBeatAgainOnlyWhenLinkLandsAbove)
{
    const auto& c = GetParam();
    RecordingRig rig;
    rig.link.beatExcess = c.beatExcess;

    // The ppq values are set by hand and not derived from the position, so the beat text does not
    // come out as a round number.
    const auto first = block (true, 0, 512, 7.123456);
    rig.synchronise (first);
    EXPECT_EQ (rig.calls, driveFromIdle (first, c.nudge));

    // Link keeps answering the same way: still one nudge at most per block.
    const auto second = block (true, 512, 512, 7.133456);
    rig.calls.clear();
    rig.synchronise (second);
    EXPECT_EQ (rig.calls, drive (second, c.nudge));
}

// Any positive excess, even a millionth of a beat, gives one nudge. Zero or a negative excess
// gives none.
INSTANTIATE_TEST_SUITE_P (
    Sync, SyncNudge,
    testing::Values (NudgeCase { "LinkAboveByOneMicroBeat", 1.0e-6, true },
                     NudgeCase { "LinkFarAbove", 0.5, true },
                     NudgeCase { "LinkExact", 0.0, false },
                     NudgeCase { "LinkBelow", -1.0e-6, false }),
    [] (const testing::TestParamInfo<NudgeCase>& row) { return std::string (row.param.what); });

//==============================================================================
// The output-latency offset: every host time handed to the session, in the
// drive, the nudge and the stop, is the mapped time plus the offset. The
// filter is still asked for the block's own sample time.
namespace
{
    // Builds the expected time text. The rounded sample time is scaled by microsPerSample and
    // added to timeOrigin, then the latency offset and any extra microseconds are added before
    // at() formats it.
    std::string atOffset (double sampleTime, std::int64_t offsetMicros, std::int64_t extraMicros = 0)
    {
        return at (std::chrono::microseconds (timeOrigin + std::llround (sampleTime) * microsPerSample
                                              + offsetMicros + extraMicros));
    }

    // Mirrors driveCalls, but every time handed to the session goes through atOffset. The hostTime
    // query still takes the plain sample time.
    Calls driveWithOffset (const TransportSnapshot& s, std::int64_t offsetMicros, bool nudge)
    {
        const auto sampleTime = static_cast<double> (s.samplePosition);
        const auto time = atOffset (sampleTime, offsetMicros);
        const auto ppq = number (s.ppq);
        Calls calls { "hostTime(" + number (sampleTime) + ")", "capture",
                      "setTempo(" + number (s.tempo) + " " + time + ")",
                      "forceBeat(" + ppq + " " + time + " q4)",
                      "beatAtTime(" + time + " q4)" };
        if (nudge)
            calls.push_back ("forceBeat(" + ppq + " " + atOffset (sampleTime, offsetMicros, 1) + " q4)");
        return calls + Calls { "setIsPlaying(true " + time + ")", "commit" };
    }

    // The stop's setIsPlaying time carries the same offset as the drives.
    Calls stopWithOffset (double sampleTime, std::int64_t offsetMicros)
    {
        return { "hostTime(" + number (sampleTime) + ")", "capture",
                 "setIsPlaying(false " + atOffset (sampleTime, offsetMicros) + ")", "commit" };
    }

    struct OffsetCase
    {
        const char* what;
        // The setting in milliseconds. offsetMicros is the same amount written out by hand, for
        // example 12.5 ms as 12500 µs, so the expectation does not reuse the code's conversion.
        double offsetMs;
        std::int64_t offsetMicros;
    };

    void PrintTo (const OffsetCase& c, std::ostream* os) { *os << c.what; }

    class SyncOffset : public testing::TestWithParam<OffsetCase> {};
}

TEST_P (SyncOffset, EveryHostTimeHandedToTheSessionCarriesTheOffset)
{
    const auto& c = GetParam();

    // Each pass builds its own rig, so the nudge state and the previous block from one pass cannot
    // leak into the other.
    for (const auto nudge : { false, true })
    {
        SCOPED_TRACE (nudge ? "with the nudge" : "without the nudge");
        RecordingRig rig;
        rig.settings.latencyOffsetMs = c.offsetMs;
        // 1e-6 is the smallest excess that the nudge table shows to trigger the nudge.
        rig.link.beatExcess = nudge ? 1.0e-6 : 0.0;

        // The run starts at 1 s, not at 0, so a missing offset cannot hide behind a zero time. The
        // first block still expects the filter reset that is part of driving from idle.
        runSteps (rig, {
            { "start", play (48000), filterReset + driveWithOffset (play (48000), c.offsetMicros, nudge), driven },
            { "play", play (48512), driveWithOffset (play (48512), c.offsetMicros, nudge), driven },
            { "stop", halt (49024), stopWithOffset (49024, c.offsetMicros), idle },
        });
    }
}

// The rows cover zero, positive and negative offsets, a 0.1 ms step, and the 100 ms and -50 ms
// ends.
INSTANTIATE_TEST_SUITE_P (
    Sync, SyncOffset,
    testing::Values (OffsetCase { "Zero", 0.0, 0 },
                     OffsetCase { "PlusTwelveAndAHalfMs", 12.5, 12500 },
                     OffsetCase { "MinusFiveMs", -5.0, -5000 },
                     OffsetCase { "OneStep", 0.1, 100 },
                     OffsetCase { "Largest", 100.0, 100000 },
                     OffsetCase { "Smallest", -50.0, -50000 }),
    [] (const testing::TestParamInfo<OffsetCase>& row) { return std::string (row.param.what); });

//==============================================================================
// Start and stop with the host: peers that share start and stop would stop
// with a stop commit, so a jump while the host plays moves the grid at once,
// from a new mapping, without one. Only a host that stops (or stands still
// while it says it plays) stops the session. With the option off, the single
// stop of the scenarios above.
namespace
{
    // A single scenario holds two block lists, run on separate rigs. on holds the expectations
    // with start/stop sync enabled, and off those with it disabled.
    struct StartStopScenario
    {
        const char* name;
        double sampleRate;
        std::vector<Step> on;
        std::vector<Step> off;
    };

    void PrintTo (const StartStopScenario& scenario, std::ostream* os) { *os << scenario.name; }

    class SyncStartStop : public testing::TestWithParam<StartStopScenario> {};
}

TEST_P (SyncStartStop, MakesExactlyTheseCallsWithTheOptionOnAndOff)
{
    // The option is switched before the first block of each run and never changes during it.
    for (const auto startStop : { true, false })
    {
        SCOPED_TRACE (startStop ? "start/stop with the host" : "option off");
        RecordingRig rig;
        rig.settings.sampleRate = GetParam().sampleRate;
        rig.settings.startStopSync = startStop;
        runSteps (rig, startStop ? GetParam().on : GetParam().off);
    }
}

// With the option on, a jump while the host plays makes no stop. The mapping moves from the
// previous block's end to the new position, and the drive follows. In LoopBackPlaysOn the block at
// 48512 ends at 49024, so the expected call is moveFrom(49024, 0). A standing position only resets
// the filter and stays driven, and playing from elsewhere after a stop resets and drives at once.
// An offline jump stops the session in both modes.
INSTANTIATE_TEST_SUITE_P (
    Sync, SyncStartStop,
    testing::Values (
        StartStopScenario { "LoopBackPlaysOn", 48000.0,
            { { "start at 1 s", play (48000), driveFromIdle (play (48000)), driven },
              { "play", play (48512), drive (play (48512)), driven },
              { "jump back to 0: the mapping goes on from the loop start, drive", play (0), moveFrom (49024, 0) + drive (play (0)), driven },
              { "continuous: no reset", play (512), drive (play (512)), driven },
              { "stopped: one stop", halt (1024), stopAt (1024), idle } },
            { { "start at 1 s", play (48000), driveFromIdle (play (48000)), driven },
              { "play", play (48512), drive (play (48512)), driven },
              { "jump back to 0: reset and stop", play (0), filterReset + stopAt (0), idle },
              { "continuous: reset and drive", play (512), driveFromIdle (play (512)), driven },
              { "stopped: one stop", halt (1024), stopAt (1024), idle } } },

        // Back by one 4096-sample block at 44.1 kHz: within the jump limit,
        // so the jump detection keeps the filter, but not continuous.
        StartStopScenario { "ShortJumpBackMovesTheMapping", sr441,
            { { "start", play (100000, 4096, sr441), driveFromIdle (play (100000, 4096, sr441)), driven },
              { "back by a block", play (100000 - 4096, 4096, sr441),
                moveFrom (104096, 100000 - 4096) + drive (play (100000 - 4096, 4096, sr441)), driven },
              { "continuous", play (100000, 4096, sr441), drive (play (100000, 4096, sr441)), driven } },
            { { "start", play (100000, 4096, sr441), driveFromIdle (play (100000, 4096, sr441)), driven },
              { "back by a block: stop", play (100000 - 4096, 4096, sr441), stopAt (100000 - 4096), idle },
              { "continuous", play (100000, 4096, sr441), driveFromIdle (play (100000, 4096, sr441)), driven } } },

        StartStopScenario { "LocateForwardPlaysOn", 48000.0,
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "locate to 10 s", play (480000), moveFrom (512, 480000) + drive (play (480000)), driven },
              { "continuous", play (480512), drive (play (480512)), driven } },
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "locate to 10 s: reset and stop", play (480000), filterReset + stopAt (480000), idle },
              { "continuous", play (480512), driveFromIdle (play (480512)), driven } } },

        StartStopScenario { "StandingStillStopsOnlyWithTheOptionOff", 48000.0,
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "play", play (512), drive (play (512)), driven },
              { "same position: the session is left alone, the mapping starts afresh", play (512), filterReset, driven },
              { "advancing: drive", play (1024), drive (play (1024)), driven } },
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "play", play (512), drive (play (512)), driven },
              { "same position: stop", play (512), stopAt (512), idle },
              { "advancing: reset and drive", play (1024), driveFromIdle (play (1024)), driven } } },

        StartStopScenario { "PlayFromElsewhereAfterAStop", 48000.0,
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "stopped", halt (512), stopAt (512), idle },
              { "plays from 10 s: one reset and the drive", play (480000), filterReset + drive (play (480000)), driven } },
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "stopped", halt (512), stopAt (512), idle },
              { "plays from 10 s: reset, nothing to stop", play (480000), filterReset, idle },
              { "continuous: reset and drive", play (480512), driveFromIdle (play (480512)), driven } } },

        StartStopScenario { "OfflineJumpStillStops", 48000.0,
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "an offline render from elsewhere: reset and stop", offline (play (96000)), filterReset + stopAt (96000), idle },
              { "real time again: a fresh mapping and the drive", play (96512), driveFromIdle (play (96512)), driven } },
            { { "start", play (0), driveFromIdle (play (0)), driven },
              { "an offline render from elsewhere: reset and stop", offline (play (96000)), filterReset + stopAt (96000), idle },
              { "real time again: a fresh mapping and the drive", play (96512), driveFromIdle (play (96512)), driven } } }),
    [] (const testing::TestParamInfo<StartStopScenario>& row) { return std::string (row.param.name); });

// Every jump of the limits table with the option on: the host plays on, so
// the session is driven; from a block that is not continuous the mapping
// goes on along its line from the new position, and a continuous block
// beyond the jump limit starts a new one. A position that did not move
// leaves the session alone and the mapping to start afresh: the device plays
// on while the position stands.
TEST_P (SyncJump, WithStartStopTheSessionPlaysOn)
{
    // Replays every row of the limits table with the option on and derives the new expectation
    // from the row's own columns.
    const auto& c = GetParam();
    constexpr std::int64_t previousPosition = 1'000'000;

    RecordingRig rig;
    rig.settings.sampleRate = c.sampleRate;
    rig.settings.startStopSync = true;
    rig.synchronise (play (previousPosition, c.previousBlock, c.sampleRate));
    ASSERT_TRUE (rig.synchroniser.isDriving());

    const auto next = play (previousPosition + c.previousBlock + c.offset, c.block, c.sampleRate);
    // True only for the 48k_512_unmoved row, where offset -512 puts the block back on 1,000,000.
    const auto unmoved = next.samplePosition == previousPosition;
    rig.calls.clear();
    rig.synchronise (next);

    // The end of the first block, from which a moved mapping continues. For a 4096-sample block
    // this is 1,004,096.
    const auto continuation = static_cast<double> (previousPosition + c.previousBlock);
    // A row that drives keeps its reset column, since the option changes nothing within tolerance.
    // A row that would stop becomes a move instead, and its filter reset is dropped. For
    // 44k_4096_forwardPastTolerance the move is from 1,004,096 to 1,008,634.
    const auto mapping = c.drives ? (c.filterReset ? filterReset : nothing)
                                  : moveFrom (continuation, static_cast<double> (next.samplePosition));
    // An unmoved block expects only the filter reset: there is no drive and no stop.
    const auto expected = unmoved ? filterReset : mapping + drive (next);
    EXPECT_EQ (rig.calls, expected);
    // In this run no row of the table may leave the session idle.
    EXPECT_TRUE (rig.synchroniser.isDriving());
}
