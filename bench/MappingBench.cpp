// The host-time mapping in scripted time: for each scenario of the scenario
// tests, how far the host time handed to the session is from when the
// device's period for the block truly began, for three mappings side by side:
// Link's filter as the synchronisation first used it (Link's 512-point
// regression, 0.0 as the sample time without a position, no fresh start after
// Link was off, no render check), the plug-in's previous mapping (the
// device's line, before calls without samples were left out of it, before
// steps were judged against the lateness seen and before the pace outlived a
// fresh start) and its current one. Printed as one table; nothing is asserted
// here.
#include "PerCallTiming.h"
#include "PreviousHostTimeMapping.h"
#include "processor/HostTimeMapping.h"
#include "sync/MappingScenarios.h"
#include "sync/ScriptedSession.h"

#include <benchmark/benchmark.h>

#include <ableton/link/HostTimeFilter.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace synctest;
using namespace vnxbench;

namespace
{
    /** Link's filter builds its clock itself; this one reads the scripted
        time of the owner that made the filter last (one run at a time). */
    struct LinkFilterClock
    {
        static inline const std::int64_t* source = nullptr;
        std::chrono::microseconds micros() const { return std::chrono::microseconds (*source); }
    };

    /** Link's filter knew no sample rate, was fed 0.0 as the sample time of
        a block without a position, and started afresh at every jump: a move
        of the sample times while the session played on was a reset too. */
    struct LinkFilter
    {
        explicit LinkFilter (ScriptedClock clock) { LinkFilterClock::source = clock.micros_; }
        void setSampleRate (double) {}
        double countedSampleTime (int) { return 0.0; }
        void reset() { filter.reset(); }
        void moveSampleTimes (double, double) { filter.reset(); }
        std::chrono::microseconds sampleTimeToHostTime (double sampleTime, int) { return filter.sampleTimeToHostTime (sampleTime); }

        ableton::link::BasicHostTimeFilter<LinkFilterClock, double, 512> filter;
    };

    /** The previous mapping was not told the block's size. */
    struct PreviousMapping : PreviousHostTimeMapping<ScriptedClock>
    {
        using PreviousHostTimeMapping::PreviousHostTimeMapping;
        using PreviousHostTimeMapping::sampleTimeToHostTime;
        std::chrono::microseconds sampleTimeToHostTime (double sampleTime, int) { return sampleTimeToHostTime (sampleTime); }
    };

    /** With Link's filter every block counted as real time... */
    struct NoRenderCheck
    {
        explicit NoRenderCheck (ScriptedClock) {}
        void reset() {}
        bool keepsRealTime (int, double) { return true; }
    };

    /** ...Link coming back on did not start the mapping afresh... */
    struct NeverOff
    {
        NeverOff& operator= (bool) { return *this; }
        operator bool() const { return false; }
    };

    /** ...and the host's offline flag was not read. */
    ScriptedHost withoutOfflineFlag (ScriptedHost host)
    {
        for (auto& block : host.blocks)
            block.snapshot.nonRealtime = false;
        return host;
    }

    struct Figures
    {
        Stats error;              // |host time - truth| of driving blocks, µs
        long blocksToSettle = -1; // after an event, until within 1 ms for good
    };

    double errorAt (const MappingScenario& s, const std::vector<Commit>& commits, std::size_t i)
    {
        return std::abs (static_cast<double> (commits[i].hostMicros) - s.host.blocks[i].truthMicros);
    }

    bool drives (const Commit& c) { return c.made && c.playing; }

    /** Blocks from `from` until every driving block in [from, to) is within 1 ms. */
    long settling (const MappingScenario& s, const std::vector<Commit>& commits, std::size_t from, std::size_t to)
    {
        long lastBad = -1;

        for (auto i = from; i < std::min (to, commits.size()); ++i)
            if (drives (commits[i]) && errorAt (s, commits, i) >= 1000.0)
                lastBad = static_cast<long> (i);

        return lastBad < 0 ? 0 : lastBad + 1 - static_cast<long> (from);
    }

    Figures figuresOf (const MappingScenario& s, const std::vector<Commit>& commits)
    {
        Figures f;
        std::vector<double> errors;

        for (auto i = s.measureFrom; i < commits.size(); ++i)
            if (drives (commits[i]))
                errors.push_back (errorAt (s, commits, i));

        f.error = statsOf (errors);

        if (! s.steps.empty())
        {
            for (const auto& step : s.steps)
                f.blocksToSettle = std::max (f.blocksToSettle, settling (s, commits, step.from, step.to));
        }
        else if (s.eventAt > 0)
        {
            f.blocksToSettle = settling (s, commits, s.eventEnd > 0 ? s.eventEnd : s.eventAt, commits.size());
        }

        return f;
    }

    void printFigures (const Figures& f)
    {
        std::printf (" | %9.1f %9.1f %10.1f ", f.error.median, f.error.p99, f.error.max);

        if (f.blocksToSettle >= 0)
            std::printf ("%6ld", f.blocksToSettle);
        else
            std::printf ("%6s", "-");
    }

    /** A single late callback: how far it moves the host times of the run
        without it (µs, largest over all blocks). */
    template <typename Filter, typename Pace, typename WasOff>
    double lateCallbackMove()
    {
        const auto late = lateCallback();
        const auto with = runScript<Filter, Pace, WasOff> (late.host);
        const auto without = runScript<Filter, Pace, WasOff> (steadyPlay (static_cast<int> (late.host.size())).host);
        double largest = 0.0;
        for (std::size_t i = 0; i < with.size(); ++i)
            largest = std::max (largest, std::abs (static_cast<double> (with[i].hostMicros - without[i].hostMicros)));
        return largest;
    }

    void BM_MappingTable (benchmark::State& state)
    {
        using Current = HostTimeMapping<ScriptedClock>;

        for (auto _ : state)
        {
            std::printf ("\nHost time handed to the session: |error| in us against when the device's period for the block\n"
                         "truly began (48 kHz, 256-sample blocks and callbacks 0-250 us late unless named; statistics over\n"
                         "the driving blocks from the row's first judged block on: mostly the 512th; the 10th real-time\n"
                         "block after a burst at play start; the first block after load or after a fresh start in the drift\n"
                         "rows). 'settle' = blocks after an event (after a burst: from the first real-time block; for steps:\n"
                         "after each, from its first callback at the device's pace) until within 1 ms for good. Steps of a\n"
                         "block or more beyond the callbacks' scatter settle within a few blocks; shorter ones beyond the\n"
                         "scatter once they have lasted 0.15 s; steps within the scatter once the window has turned over.\n\n");
            std::printf ("%-62s | %-38s | %-38s | %-38s\n", "", "Link's filter (as first used)", "previous mapping",
                         "current mapping");
            std::printf ("%-62s", "scenario");
            for (int i = 0; i < 3; ++i)
                std::printf (" | %9s %9s %10s %6s", "median", "p99", "worst", "settle");
            std::printf ("\n");

            auto scenarios = mappingScenarios();
            for (auto& scenario : laterScenarios())
                scenarios.push_back (std::move (scenario));

            for (const auto& scenario : scenarios)
            {
                std::printf ("%-62s", scenario.name.c_str());
                printFigures (figuresOf (scenario, runScript<LinkFilter, NoRenderCheck, NeverOff> (withoutOfflineFlag (scenario.host))));
                printFigures (figuresOf (scenario, runScript<PreviousMapping> (scenario.host)));
                printFigures (figuresOf (scenario, runScript<Current> (scenario.host)));
                std::printf ("\n");
            }

            std::printf ("\nOne callback 10 ms late moves the host times by at most: Link's filter %.1f us, previous %.1f us, "
                         "current %.1f us\n\n",
                         lateCallbackMove<LinkFilter, NoRenderCheck, NeverOff>(),
                         lateCallbackMove<PreviousMapping, RenderPace<ScriptedClock>, bool>(),
                         lateCallbackMove<Current, RenderPace<ScriptedClock>, bool>());
        }
    }
}

BENCHMARK (BM_MappingTable)->Iterations (1)->Unit (benchmark::kMillisecond);
