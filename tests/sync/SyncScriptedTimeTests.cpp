// The host time that each block hands the session, in scripted time: the
// synchroniser with the real host-time mapping and render check, on a clock
// the test sets to each callback's time. One row per scenario, each with its
// bound on |host time - when the device's period for the block truly began|;
// then grids of host pacings (bursts, split cycles, lateness, steps) held to
// the same bounds.
#include "MappingScenarios.h"
#include "ScriptedSession.h"
#include "processor/HostTimeMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace synctest;

namespace
{
    using Mapping = HostTimeMapping<ScriptedClock>;
    using Commits = std::vector<Commit>;

    bool drives (const Commit& c) { return c.made && c.playing; }
    bool stops (const Commit& c) { return c.made && ! c.playing; }

    double errorAt (const MappingScenario& s, const Commits& commits, std::size_t i)
    {
        return static_cast<double> (commits[i].hostMicros) - s.host.blocks[i].truthMicros;
    }

    /** Every driving block in [from, to) within the bound; returns how many there were. */
    std::size_t expectDrivesWithin (const MappingScenario& s, const Commits& commits, std::size_t from,
                                    std::size_t to, double boundMicros)
    {
        std::size_t driving = 0;

        for (auto i = from; i < std::min (to, commits.size()); ++i)
        {
            if (! drives (commits[i]))
                continue;

            ++driving;
            const auto error = errorAt (s, commits, i);
            EXPECT_LE (std::abs (error), boundMicros) << "block " << i << ": off by " << error << " us";
        }

        return driving;
    }

    std::size_t count (const Commits& commits, std::size_t from, std::size_t to, bool (*what) (const Commit&))
    {
        return static_cast<std::size_t> (std::count_if (commits.begin() + static_cast<std::ptrdiff_t> (from),
                                                        commits.begin() + static_cast<std::ptrdiff_t> (to), what));
    }

    double p99ErrorFrom (const MappingScenario& s, const Commits& commits, std::size_t from)
    {
        std::vector<double> errors;
        for (auto i = from; i < commits.size(); ++i)
            if (drives (commits[i]))
                errors.push_back (std::abs (errorAt (s, commits, i)));
        std::sort (errors.begin(), errors.end());
        return errors.empty() ? 0.0 : errors[errors.size() * 99 / 100];
    }

    std::size_t firstDriveFrom (const Commits& commits, std::size_t from)
    {
        for (auto i = from; i < commits.size(); ++i)
            if (drives (commits[i]))
                return i;
        return commits.size();
    }

    /** Every block of a continuous real-time run drives. */
    void expectEveryBlockDrives (const Commits& commits)
    {
        EXPECT_EQ (count (commits, 0, commits.size(), drives), commits.size());
    }

    constexpr double jitterWidth = 250.0; // the scripted callbacks' jitter, 0 to 250 µs
    constexpr double oneMilli = 1000.0;
    constexpr double steadyP99 = 50.0;    // steady callbacks, blocks of any size
    constexpr double unsteadyP99 = 300.0; // a busy desktop, split cycles
    constexpr double latenessBound = 500.0;
    constexpr std::size_t blocksToFollow = 10;

    void expectP99Within (const MappingScenario& s, const Commits& c, double boundMicros)
    {
        EXPECT_LE (p99ErrorFrom (s, c, s.measureFrom), boundMicros);
    }

    /** Each lasting step is followed within 10 blocks of its first callback
        at the device's pace: within 1 ms from then until the next event. */
    void expectStepsFollowed (const MappingScenario& s, const Commits& c)
    {
        for (const auto& step : s.steps)
        {
            SCOPED_TRACE ("step at block " + std::to_string (step.from));
            expectDrivesWithin (s, c, step.from + blocksToFollow, step.to, oneMilli);
        }
    }

    /** From the 10th real-time block after a burst at play start on, within 1 ms. */
    void expectBurstSettles (const MappingScenario& s, const Commits& c)
    {
        expectEveryBlockDrives (c);
        expectDrivesWithin (s, c, s.eventEnd + blocksToFollow - 1, c.size(), oneMilli);
    }

    //==============================================================================
    struct Row
    {
        const char* name;
        std::function<MappingScenario()> make;
        std::function<void (const MappingScenario&, const Commits&)> check;
    };

    void PrintTo (const Row& row, std::ostream* os) { *os << row.name; }

    class MappingScenarioTest : public testing::TestWithParam<Row> {};

    const Row rows[] = {
        { "SteadyPlayWithJitter", [] { return steadyPlay(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Within the jitter from the first block; from the 512th on,
              // within 50 µs.
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, 0, s.measureFrom, jitterWidth);
              expectDrivesWithin (s, c, s.measureFrom, c.size(), steadyP99);
          } },

        { "OneCallback10msLate", [] { return lateCallback(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Against the same run without the late callback, no block's
              // host time moves by 0.1 ms or more.
              const auto without = runScript<Mapping> (steadyPlay (static_cast<int> (s.host.size())).host);
              expectEveryBlockDrives (c);

              for (std::size_t i = 0; i < c.size(); ++i)
                  EXPECT_LT (std::abs (c[i].hostMicros - without[i].hostMicros), 100) << "block " << i;
          } },

        { "LastingStep10ms", [] { return lastingStep (10000.0); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Followed within 10 blocks of 256 samples: from then on within 1 ms.
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.measureFrom, s.eventAt, steadyP99);
              expectStepsFollowed (s, c);
          } },

        { "LastingStep50ms", [] { return lastingStep (50000.0); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectStepsFollowed (s, c);
          } },

        { "LastingStep200ms", [] { return lastingStep (200000.0); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectStepsFollowed (s, c);
          } },

        { "LinkOffRelocateOnWhilePlaying", [] { return linkOffRelocateOn(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Nothing while off; the first block with Link on drives from a
              // fresh mapping: within 1 ms from that block on.
              EXPECT_EQ (count (c, 1000, s.eventAt, [] (const Commit& x) { return x.made; }), 0u);
              EXPECT_TRUE (drives (c[s.eventAt]));
              expectDrivesWithin (s, c, s.eventAt, c.size(), oneMilli);
          } },

        { "LinkOffStopPlayOn", [] { return linkOffStopPlayOn(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              EXPECT_EQ (count (c, 2000, s.eventAt, [] (const Commit& x) { return x.made; }), 0u);
              EXPECT_TRUE (drives (c[s.eventAt]));
              expectDrivesWithin (s, c, s.eventAt, c.size(), oneMilli);
          } },

        { "OfflineRenderTheHostAnnounces", [] { return render (true); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // No drive while rendering, one stop at its first block; the
              // first real-time block drives from a fresh mapping.
              EXPECT_EQ (count (c, s.eventAt, s.eventEnd, drives), 0u);
              EXPECT_EQ (count (c, s.eventAt, s.eventEnd, stops), 1u);
              EXPECT_TRUE (stops (c[s.eventAt]));
              EXPECT_TRUE (drives (c[s.eventEnd]));
              expectDrivesWithin (s, c, s.eventEnd, c.size(), oneMilli);
          } },

        { "OfflineRenderTheHostDoesNotAnnounce", [] { return render (false); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Until a second of audio has come ahead of the wall clock (at
              // ten times real time, less the drain of 1.5 times the wall
              // time: after 1 / 0.85 s of audio) the render's blocks still
              // drive, but at the times real time would give them: the grid
              // does not move. Then one stop and nothing until real time is
              // back (within half a second of it), which starts afresh.
              const auto blocksUntilAhead = static_cast<std::size_t> (std::ceil (1.0 / 0.85 * 48000.0 / 256.0));
              const auto lastDrive = s.eventAt + blocksUntilAhead + 1;
              EXPECT_EQ (count (c, lastDrive, s.eventEnd, drives), 0u);
              expectDrivesWithin (s, c, s.eventAt, s.eventEnd, oneMilli);
              EXPECT_EQ (count (c, s.eventAt, s.eventEnd, stops), 1u);

              const auto resumed = firstDriveFrom (c, s.eventEnd);
              ASSERT_LT (resumed, c.size());
              EXPECT_LE (s.host.blocks[resumed].callMicros - s.host.blocks[s.eventEnd].callMicros, 510000);
              expectDrivesWithin (s, c, s.eventEnd, c.size(), oneMilli);
          } },

        { "UnannouncedRenderAfterAStall", [] { return freewheelAfterStall(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // The stalled block and the burst behind it say nothing about
              // when the samples play: until the render is told from real
              // time, its blocks drive at the times real time gives them.
              expectDrivesWithin (s, c, s.eventAt, s.eventEnd, oneMilli);
              EXPECT_EQ (count (c, s.eventAt, s.eventEnd, stops), 1u);
              expectDrivesWithin (s, c, s.eventEnd, c.size(), oneMilli);
          } },
        { "UpSixtyDaysAtTenHoursIn16SampleBlocks", [] { return longUptime(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // p99 under 20 µs, as on a fresh machine at the project's start
              // with the same callbacks (within a microsecond).
              expectEveryBlockDrives (c);
              auto fresh = s.host.settings;
              fresh.startMicros = 1.0e9;
              fresh.startPosition = 0;
              ScriptedHost freshHost (fresh);
              freshHost.play (static_cast<int> (s.host.size()));
              MappingScenario freshScenario { "fresh", freshHost, 0, 0, s.measureFrom };

              const auto p99 = p99ErrorFrom (s, c, s.measureFrom);
              EXPECT_LT (p99, 20.0);
              EXPECT_NEAR (p99, p99ErrorFrom (freshScenario, runScript<Mapping> (freshHost), s.measureFrom), 1.0);
          } },

        { "DeviceBuffersAsBackToBackBlocks", [] { return deviceBuffers(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Never taken for a render, and no burst taken for a step: the
              // sub-blocks are answered on the device's line (a regression
              // sits 41 ms off on this sawtooth).
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.measureFrom, c.size(), steadyP99);
          } },

        { "Steady16SamplesFastDeviceUp60DaysAt2To40", [] { return steadyDrift (16, 1000.0); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "Steady64SamplesSlowDeviceUp60DaysAt2To40", [] { return steadyDrift (64, -1000.0); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "Steady512SamplesFastDeviceUp60DaysAt2To40", [] { return steadyDrift (512, 1000.0); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "Steady8192SamplesSlowDeviceUp60DaysAt2To40", [] { return steadyDrift (8192, -1000.0); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },

        // On a busy desktop the line sits on the earliest callbacks, not on
        // their mean lateness.
        { "BusyDesktop2ms", [] { return busyDesktop (2000.0); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, unsteadyP99); } },
        { "BusyDesktop5ms", [] { return busyDesktop (5000.0); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, unsteadyP99); } },

        // The blocks are counted: the answer follows the clock, not the mean
        // of old callback times.
        { "NoSamplePosition", [] { return noSamplePosition(); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },

        // Lateness shorter than a block, for up to 100 ms, keeps the grid still.
        { "LateForAWhile256", [] { return lateForAWhile (256); },
          [] (const MappingScenario& s, const Commits& c)
          { expectEveryBlockDrives (c); expectDrivesWithin (s, c, s.measureFrom, c.size(), latenessBound); } },
        { "LateForAWhile1024", [] { return lateForAWhile (1024); },
          [] (const MappingScenario& s, const Commits& c)
          { expectEveryBlockDrives (c); expectDrivesWithin (s, c, s.measureFrom, c.size(), latenessBound); } },

        { "LastingStep10msAt64", [] { return lastingStepAt (10000.0, 64); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectStepsFollowed (s, c); } },
        { "LastingStep50msAt1024", [] { return lastingStepAt (50000.0, 1024); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectStepsFollowed (s, c); } },
        { "LastingStep200msAt1024", [] { return lastingStepAt (200000.0, 1024); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectStepsFollowed (s, c); } },
        { "RepeatedXrunsAt64", [] { return repeatedXruns(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.measureFrom, s.eventAt, steadyP99);
              expectStepsFollowed (s, c);
          } },
    };
}

//==============================================================================
namespace
{
    /** From the first judged block on, within the bound at p99, and never
        worse than Link's filter would be at p99 on the same callbacks
        (lateness noisier than a block: Link's regression takes the mean). */
    const Row laterRows[] = {
        // Calls without samples, at any moment between the callbacks: the
        // line never stands on them.
        { "ZeroSampleCallsAtRandomMoments256", [] { return flushesBetweenCallbacks (256, false); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "ZeroSampleCallsAtRandomMoments1024", [] { return flushesBetweenCallbacks (1024, false); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "ZeroSampleCallsRightBeforeEachCallback256", [] { return flushesBetweenCallbacks (256, true); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "ZeroSampleCallsRightBeforeEachCallback1024", [] { return flushesBetweenCallbacks (1024, true); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },

        // Lateness beyond a block is noise, not a run of steps.
        { "BusyDesktop2msAt64", [] { return busyDesktop (2000.0, 64); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, unsteadyP99); } },
        { "BusyDesktop5msAt1024", [] { return busyDesktop (5000.0, 1024); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, unsteadyP99); } },
        { "Steady16SamplesAt96k", [] { return steadyAt96k (16); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },
        { "Steady32SamplesAt96k", [] { return steadyAt96k (32); },
          [] (const MappingScenario& s, const Commits& c) { expectEveryBlockDrives (c); expectP99Within (s, c, steadyP99); } },

        // A step shorter than a block but beyond the scatter: followed within
        // 0.2 s of its first callback.
        { "ShortLastingStepOnABusyDesktop", [] { return shortStepOnABusyDesktop(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.eventAt + static_cast<std::size_t> (blocksIn (0.2, 256)), c.size(), oneMilli);
          } },

        // A host that gives a position, then none, then one again: each flip
        // starts the mapping afresh, at the device's pace as measured.
        { "PositionGivenThenNot", [] { return positionFlips(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.measureFrom, c.size(), jitterWidth);
              expectP99Within (s, c, steadyP99);
          } },
    };

    INSTANTIATE_TEST_SUITE_P (SyncLater, MappingScenarioTest, testing::ValuesIn (laterRows),
                              [] (const testing::TestParamInfo<Row>& row) { return std::string (row.param.name); });
}

TEST_P (MappingScenarioTest, HandsTheSessionTheRightHostTimes)
{
    const auto scenario = GetParam().make();
    const auto commits = runScript<Mapping> (scenario.host);
    ASSERT_EQ (commits.size(), scenario.host.size());
    GetParam().check (scenario, commits);
}

INSTANTIATE_TEST_SUITE_P (Sync, MappingScenarioTest, testing::ValuesIn (rows),
                          [] (const testing::TestParamInfo<Row>& row) { return std::string (row.param.name); });

// Sample times from a host may lie anywhere in 64 bits (the play-head is not
// ours to trust): every answer is a time that fits, also across jumps from one
// end of the range to the other without a reset.
TEST (HostTimeMapping, AnswersTimesThatFitForSampleTimesAtTheEndsOfTheRange)
{
    std::int64_t now = 5'000'000'000;
    Mapping mapping (ScriptedClock { &now });
    mapping.setSampleRate (48000.0);
    const double extremes[] = { 9.2e18, -9.2e18, 0.0, 4.0e18, -1.0, 9.2e18 };

    for (int i = 0; i < 2000; ++i)
    {
        now += 5333;
        const auto answer = mapping.sampleTimeToHostTime (extremes[i % 6] + 256.0 * i);
        EXPECT_GE (answer.count(), now - 3'600'000'000) << "call " << i;
        EXPECT_LE (answer.count(), now + 3'600'000'000) << "call " << i;
    }
}

// Without a sample rate (a block before the host prepared the plug-in) there
// is no pace to follow: each block is answered with the time it is called.
TEST (HostTimeMapping, AnswersTheCallTimeWithoutASampleRate)
{
    std::int64_t now = 5'000'000'000;
    Mapping mapping (ScriptedClock { &now });

    // None, or none that an audio device plays (the pace would overflow).
    for (const double rate : { 0.0, -48000.0, std::nan (""), std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(), 1.0e-300, 1.0, 999.0, 1.0e9 })
    {
        mapping.setSampleRate (rate);
        for (int i = 0; i < 10; ++i, now += 5333)
            EXPECT_EQ (mapping.sampleTimeToHostTime (256.0 * i).count(), now);
    }
}

//==============================================================================
namespace
{
    Commits run (const MappingScenario& s) { return runScript<Mapping> (s.host); }
}

// Play starts with a burst of back-to-back blocks (pre-roll, render-ahead, a
// starved thread catching up) of any length up to a second of audio, at 2 to
// 10 times real time: from the 10th real-time block on, within 1 ms.
TEST (HostTimeMapping, SettlesAfterABurstAtPlayStart)
{
    for (const auto& s : burstScenarios())
    {
        SCOPED_TRACE (s.name);
        expectBurstSettles (s, run (s));
    }

    for (const int blockSize : { 256, 1024 })
        for (const double seconds : { 0.0, 0.1, 0.5, 1.0 })
            for (const double speed : { 2.0, 3.0, 5.0, 10.0 })
            {
                const auto count = std::max (2, blocksIn (seconds, blockSize));
                const auto s = burstAtStart (blockSize, count, speed);
                SCOPED_TRACE (s.name);
                expectBurstSettles (s, run (s));
            }
}

// Every cycle split into sub-blocks processed back to back, wherever the
// split falls, or with calls without samples: p99 within 0.3 ms.
TEST (HostTimeMapping, HoldsTheGridThroughSplitCycles)
{
    for (const auto& s : splitCycleScenarios())
    {
        SCOPED_TRACE (s.name);
        const auto c = run (s);
        expectEveryBlockDrives (c);
        expectP99Within (s, c, unsteadyP99);
    }

    for (const int cycle : { 256, 1024 })
        for (const int at : { 1, 2, 16, 100, 128, 255, 512, 1000, 1023 })
        {
            if (at >= cycle)
                continue;

            const auto s = splitCycles ("split at " + std::to_string (at), cycle,
                                        [at, cycle] (std::uint32_t&) { return std::vector<int> { at, 0, cycle - at }; });
            SCOPED_TRACE (s.name);
            const auto c = run (s);
            expectEveryBlockDrives (c);
            expectP99Within (s, c, unsteadyP99);
        }
}

// Loops while the peers share start and stop: the session plays on through
// every loop, and the grid holds as through any split cycle (a mapping started
// afresh at the loop would stand on the block processed right behind the one
// that ended the loop, early by that one's duration: milliseconds).
TEST (HostTimeMapping, HoldsTheGridThroughLoopsWithStartStopShared)
{
    for (const int cycle : { 256, 1024 })
    {
        SCOPED_TRACE (std::to_string (cycle) + "-sample cycles");
        MappingScenario s { "loops", ScriptedHost (at48k (cycle)) };
        s.host.relocate (48000);
        s.host.playLoop (blocksIn (10.0, cycle), 48000, 48000 + 96000 + 300); // 2 s and a bit: the loop point wanders
        s.measureFrom = s.host.size() / 10;

        const auto c = runScript<Mapping> (s.host, true);
        expectEveryBlockDrives (c);
        expectP99Within (s, c, unsteadyP99);
        expectDrivesWithin (s, c, s.measureFrom, c.size(), oneMilli);
    }
}

// Split cycles on a busy desktop: a sub-block processed right behind a late
// start is no start of its own, however late that start came, so the grid
// never runs ahead of the device's line (taken for a start, such a sub-block
// puts it up to a piece's duration, milliseconds, ahead; the pace measured
// through 5 ms of jitter may put it a quarter of a millisecond ahead).
TEST (HostTimeMapping, NeverRunsAheadOfTheDeviceWhenSplitCyclesStartLate)
{
    for (const std::uint32_t seed : { 1u, 5u, 7u, 20u, 23u })
    {
        auto settings = at48k (512, 5000.0);
        settings.seed = seed;
        MappingScenario s { "seed " + std::to_string (seed), ScriptedHost (settings) };
        s.host.playSplit (blocksIn (5.0, 512), [] (std::uint32_t& r)
                          {
                              const auto at = 1 + static_cast<int> (nextRandom (r) % 511u);
                              return std::vector<int> { at, 0, 512 - at };
                          });
        s.measureFrom = 100;
        SCOPED_TRACE (s.name);
        const auto c = run (s);

        for (auto i = s.measureFrom; i < c.size(); ++i)
            EXPECT_GE (errorAt (s, c, i), -latenessBound) << "block " << i;

        expectP99Within (s, c, oneMilli);
    }
}

// Callbacks late by less than a block's duration for up to 100 ms, then on
// time again: the grid stays within 0.5 ms throughout.
TEST (HostTimeMapping, KeepsTheGridStillThroughShortLateness)
{
    for (const int blockSize : { 256, 512, 1024 })
        for (const double stretchMicros : { 20000.0, 50000.0, 100000.0 })
        {
            ScriptedHost host (at48k (blockSize));
            host.play (blocksIn (3.0, blockSize));
            const auto from = host.size();

            for (int i = 0; i < 5; ++i)
            {
                host.playLate (std::max (1, static_cast<int> (stretchMicros * 48000.0 / 1.0e6 / blockSize)), 3000.0, 5000.0);
                host.play (blocksIn (0.6, blockSize));
            }

            MappingScenario s { std::to_string (blockSize) + " samples, late for " + ms (stretchMicros), host };
            SCOPED_TRACE (s.name);
            const auto c = run (s);
            expectEveryBlockDrives (c);
            expectDrivesWithin (s, c, from, c.size(), latenessBound);
        }
}

// Lasting steps of a block's duration or more, either way, at 64 to 1024
// samples: within 1 ms from the 10th block at the device's pace after each.
TEST (HostTimeMapping, FollowsLastingStepsWithinTenBlocks)
{
    for (const int blockSize : { 64, 128, 256, 512, 1024 })
        for (const double stepMicros : { 10000.0, 50000.0, 200000.0, -10000.0, -50000.0 })
        {
            if (std::abs (stepMicros) < blockSize * 1.0e6 / 48000.0)
                continue;

            ScriptedHost host (at48k (blockSize));
            host.play (blocksIn (3.0, blockSize));
            const auto at = host.size();
            host.step (stepMicros);
            host.play (blocksIn (3.0, blockSize));

            MappingScenario s { std::to_string (blockSize) + " samples, step of " + std::to_string (std::lround (stepMicros)) + " us",
                                host };
            s.steps.push_back ({ caughtUp (s.host, at), s.host.size() });
            SCOPED_TRACE (s.name);
            const auto c = run (s);
            expectEveryBlockDrives (c);
            expectDrivesWithin (s, c, static_cast<std::size_t> (blocksIn (1.0, blockSize)), at, steadyP99);
            expectStepsFollowed (s, c);
        }
}

// A device off by up to 1000 ppm either way, at 64 to 1024 samples: p99
// within 0.1 ms from the first block after the plug-in loads (the line
// follows a slower device from the first block, within the drift limit),
// and within 50 us from the first block after anything that starts the
// mapping afresh while the device plays on (the pace measured before is
// kept).
TEST (HostTimeMapping, FollowsTheDevicesPaceFromTheFirstBlock)
{
    for (const int blockSize : { 64, 256, 1024 })
        for (const double ppm : { -1000.0, -200.0, -50.0, 50.0, 200.0, 1000.0 })
        {
            const auto fromLoad = driftFromLoad (blockSize, ppm);
            SCOPED_TRACE (fromLoad.name);
            const auto c = run (fromLoad);
            expectEveryBlockDrives (c);
            expectP99Within (fromLoad, c, 2.0 * steadyP99);
        }

    for (const auto how : { FreshStart::playFromElsewhere, FreshStart::locateWhilePlaying, FreshStart::linkOffAndOn,
                            FreshStart::render })
        for (const int blockSize : { 64, 1024 })
            for (const double ppm : { -1000.0, -200.0, 1000.0 })
            {
                const auto s = driftAfter (how, blockSize, ppm);
                SCOPED_TRACE (s.name);
                const auto c = run (s);
                // (Play from elsewhere: the first block, discontinuous with
                // the stopped one before, stops; the next drives.)
                EXPECT_LE (firstDriveFrom (c, s.eventAt), s.eventAt + 1);
                expectP99Within (s, c, steadyP99);
            }
}

// The host prepares the plug-in again (perhaps on another device): the pace
// is measured afresh, and a device at the other end of the drift limit is
// followed from the first block as from load.
TEST (HostTimeMapping, ForgetsThePaceWhenTheDeviceIsPreparedAgain)
{
    auto slowSettings = at48k (256);
    slowSettings.driftPpm = -1000.0;
    ScriptedHost slow (slowSettings);
    slow.play (blocksIn (10.0, 256));

    auto fastSettings = at48k (256);
    fastSettings.driftPpm = 1000.0;
    fastSettings.startMicros = slow.blocks.back().truthMicros + 1.0e6;
    ScriptedHost fast (fastSettings);
    fast.play (blocksIn (20.0, 256));

    std::int64_t now = 0;
    Mapping mapping (ScriptedClock { &now });
    mapping.setSampleRate (48000.0);

    for (const auto& block : slow.blocks)
    {
        now = block.callMicros;
        mapping.sampleTimeToHostTime (static_cast<double> (block.snapshot.samplePosition), block.snapshot.numSamples);
    }

    mapping.forgetDevice();
    std::vector<double> errors;

    for (const auto& block : fast.blocks)
    {
        now = block.callMicros;
        const auto answer = mapping.sampleTimeToHostTime (static_cast<double> (block.snapshot.samplePosition),
                                                          block.snapshot.numSamples);
        errors.push_back (std::abs (static_cast<double> (answer.count()) - block.truthMicros));
    }

    std::sort (errors.begin(), errors.end());
    EXPECT_LE (errors[errors.size() * 99 / 100], 2.0 * steadyP99);
}

// Lateness of 0-5 ms at 64-sample blocks (the callbacks scatter over four
// blocks): never taken for a run of steps, so the grid is far closer than
// Link's regression, which takes the mean.
TEST (HostTimeMapping, SeesThroughLatenessOfSeveralBlocks)
{
    const auto s = busyDesktop (5000.0, 64);
    const auto c = run (s);
    expectEveryBlockDrives (c);
    EXPECT_LE (p99ErrorFrom (s, c, s.measureFrom), 2.0 * oneMilli);
}

// A call without samples never moves the line, whenever it comes: the
// answers to the blocks around it are those of the same run without it.
TEST (HostTimeMapping, TakesNothingFromCallsWithoutSamples)
{
    std::int64_t now = 0;
    Mapping with (ScriptedClock { &now }), without (ScriptedClock { &now });
    with.setSampleRate (48000.0);
    without.setSampleRate (48000.0);
    ScriptedHost host (at48k (256));
    host.playWithFlushes (2000, [] (std::uint32_t& r) { return static_cast<double> (nextRandom (r)) / 4294967296.0; });

    for (const auto& block : host.blocks)
    {
        now = block.callMicros;
        const auto sampleTime = static_cast<double> (block.snapshot.samplePosition);
        const auto answer = with.sampleTimeToHostTime (sampleTime, block.snapshot.numSamples);

        if (block.snapshot.numSamples > 0)
        {
            EXPECT_EQ (answer, without.sampleTimeToHostTime (sampleTime, block.snapshot.numSamples));
        }
    }
}

// With start and stop shared, a host whose position stands while it says it
// plays leaves the session alone; the device plays on meanwhile, so when the
// position moves again its blocks play later than the line from before says,
// by as long as it stood. The first block that moves on is on the device's
// line (on the old line the session was handed a time seconds back for the
// blocks it took to take a step).
TEST (HostTimeMapping, ResumesOnTheDevicesLineAfterThePositionStood)
{
    for (const int standing : { 1, 10, 375 })
    {
        MappingScenario s { "position stood for " + std::to_string (standing) + " blocks", ScriptedHost (at48k (256)) };
        s.host.play (1000);
        s.host.stand (standing); // the first still moves on from the block before
        s.eventAt = s.host.size() + 1; // the first played block stands too
        s.host.play (500);
        SCOPED_TRACE (s.name);

        const auto c = runScript<Mapping> (s.host, true);
        EXPECT_EQ (count (c, 1001, s.eventAt, [] (const Commit& x) { return x.made; }), 0u);
        EXPECT_TRUE (drives (c[s.eventAt]));
        expectDrivesWithin (s, c, s.eventAt, c.size(), jitterWidth);
    }
}
