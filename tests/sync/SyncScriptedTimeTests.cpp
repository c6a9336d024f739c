// The host time that each block hands the session, in scripted time: the
// synchroniser with the real host-time mapping and render check, on a clock
// the test sets to each callback's time. One row per scenario, each with its
// bound on |host time - the time the block truly plays|.
#include "MappingScenarios.h"
#include "ScriptedSession.h"
#include "processor/HostTimeMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

    constexpr double jitterWidth = 250.0; // the scripted callbacks' jitter, 0 to 250 µs
    constexpr double oneMilli = 1000.0;

    //==============================================================================
    struct Row
    {
        const char* name;
        std::function<MappingScenario()> make;
        std::function<void (const MappingScenario&, const Commits&)> check;
    };

    void PrintTo (const Row& row, std::ostream* os) { *os << row.name; }

    class MappingScenarioTest : public testing::TestWithParam<Row> {};

    /** Every block of a continuous real-time run drives. */
    void expectEveryBlockDrives (const Commits& commits)
    {
        EXPECT_EQ (count (commits, 0, commits.size(), drives), commits.size());
    }

    const Row rows[] = {
        { "SteadyPlayWithJitter", [] { return steadyPlay(); },
          [] (const MappingScenario& s, const Commits& c)
          {
              // Within the jitter from the first block; once the window is
              // full, within 40 µs (the line through 512 points is that sure).
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, 0, s.measureFrom, jitterWidth);
              expectDrivesWithin (s, c, s.measureFrom, c.size(), 40.0);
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
              expectDrivesWithin (s, c, s.measureFrom, s.eventAt, 40.0);
              expectDrivesWithin (s, c, s.eventAt + 10, c.size(), oneMilli);
          } },

        { "LastingStep50ms", [] { return lastingStep (50000.0); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.eventAt + 10, c.size(), oneMilli);
          } },

        { "LastingStep200ms", [] { return lastingStep (200000.0); },
          [] (const MappingScenario& s, const Commits& c)
          {
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.eventAt + 10, c.size(), oneMilli);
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
              // line stays within 1.5 ms of the buffers' even pace (a plain
              // regression wobbles by 1.3 ms on this sawtooth as well).
              expectEveryBlockDrives (c);
              expectDrivesWithin (s, c, s.measureFrom, c.size(), 1500.0);
          } },
    };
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
    const double extremes[] = { 9.2e18, -9.2e18, 0.0, 4.0e18, -1.0, 9.2e18 };

    for (int i = 0; i < 2000; ++i)
    {
        now += 5333;
        const auto answer = mapping.sampleTimeToHostTime (extremes[i % 6] + 256.0 * i);
        EXPECT_GE (answer.count(), now - 4'000'000'000'000'000'001) << "call " << i;
        EXPECT_LE (answer.count(), now + 4'000'000'000'000'000'001) << "call " << i;
    }
}
