// The host-time mapping in scripted time: for each scenario of the scenario
// tests, the host times that the session receives, block by block, from the
// synchronisation as it was (Link's 512-point regression, no fresh start
// after Link was off, no render check) and as it is (the plug-in's own
// mapping). Printed as one table; nothing is asserted here.
#include "PerCallTiming.h"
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

    struct LinkFilter
    {
        explicit LinkFilter (ScriptedClock clock) { LinkFilterClock::source = clock.micros_; }
        void reset() { filter.reset(); }
        std::chrono::microseconds sampleTimeToHostTime (double sampleTime) { return filter.sampleTimeToHostTime (sampleTime); }

        ableton::link::BasicHostTimeFilter<LinkFilterClock, double, 512> filter;
    };

    /** Before: every block counted as real time... */
    struct NoRenderCheck
    {
        explicit NoRenderCheck (ScriptedClock) {}
        void reset() {}
        bool keepsRealTime (int, double) { return true; }
    };

    /** ...and Link coming back on did not start the mapping afresh. */
    struct NeverOff
    {
        NeverOff& operator= (bool) { return *this; }
        operator bool() const { return false; }
    };

    /** The host's offline flag was not read either. */
    ScriptedHost withoutOfflineFlag (ScriptedHost host)
    {
        for (auto& block : host.blocks)
            block.snapshot.nonRealtime = false;
        return host;
    }

    struct Figures
    {
        Stats error;                   // |host time - truth| of driving blocks, µs
        long blocksToSettle = -1;      // step scenarios: blocks after the event until within 1 ms for good
        double firstAfterEvent = NAN;  // µs, the first driving block at or after the event's end
        std::size_t drivesInRender = 0;
    };

    Figures figuresOf (const MappingScenario& s, const std::vector<Commit>& commits)
    {
        Figures f;
        std::vector<double> errors;
        long lastBad = -1;

        for (std::size_t i = 0; i < commits.size(); ++i)
        {
            if (! (commits[i].made && commits[i].playing))
                continue;

            const auto error = std::abs (static_cast<double> (commits[i].hostMicros) - s.host.blocks[i].truthMicros);

            if (i >= s.measureFrom)
                errors.push_back (error);

            if (i >= s.eventAt && error >= 1000.0)
                lastBad = static_cast<long> (i);

            const auto after = s.eventEnd > 0 ? s.eventEnd : s.eventAt;
            if (s.eventAt > 0 && i >= after && std::isnan (f.firstAfterEvent))
                f.firstAfterEvent = error;

            if (s.eventEnd > 0 && i >= s.eventAt && i < s.eventEnd)
                ++f.drivesInRender;
        }

        f.error = statsOf (errors);
        if (s.isStep)
            f.blocksToSettle = lastBad < 0 ? 0 : lastBad + 1 - static_cast<long> (s.eventAt);
        return f;
    }

    void printFigures (const char* which, const Figures& f)
    {
        std::printf ("  %-6s %9.1f %9.1f %11.1f", which, f.error.median, f.error.p99, f.error.max);

        if (f.blocksToSettle >= 0)
            std::printf ("  %8ld", f.blocksToSettle);
        else
            std::printf ("  %8s", "-");

        if (! std::isnan (f.firstAfterEvent))
            std::printf ("  %12.1f", f.firstAfterEvent);
        else
            std::printf ("  %12s", "-");

        std::printf ("  %7zu\n", f.drivesInRender);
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
        using Ours = HostTimeMapping<ScriptedClock>;

        for (auto _ : state)
        {
            std::printf ("\nHost time handed to the session, |error| in us against when the block truly plays\n"
                         "(48 kHz, 256-sample blocks unless named; callbacks 0-250 us late; statistics from the\n"
                         "512th block on, where the window is full). before = Link's filter as the plug-in used it;\n"
                         "after = the plug-in's own mapping with the fresh start and the render check.\n\n");
            std::printf ("%-48s  %-6s %9s %9s %11s  %8s  %12s  %7s\n", "scenario", "", "median", "p99", "max",
                         "to <1ms", "first after", "render");
            std::printf ("%-48s  %-6s %9s %9s %11s  %8s  %12s  %7s\n", "", "", "", "", "", "blocks", "event, us",
                         "drives");

            for (const auto& scenario : mappingScenarios())
            {
                std::printf ("%s\n", scenario.name.c_str());
                printFigures ("before", figuresOf (scenario, runScript<LinkFilter, NoRenderCheck, NeverOff> (
                                                                 withoutOfflineFlag (scenario.host))));
                printFigures ("after", figuresOf (scenario, runScript<Ours> (scenario.host)));
            }

            std::printf ("\nOne callback 10 ms late moves the host times by at most: before %.1f us, after %.1f us\n\n",
                         lateCallbackMove<LinkFilter, NoRenderCheck, NeverOff>(),
                         lateCallbackMove<Ours, RenderPace<ScriptedClock>, bool>());
        }
    }
}

BENCHMARK (BM_MappingTable)->Iterations (1)->Unit (benchmark::kMillisecond);
