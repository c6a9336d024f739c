#pragma once

#include "ScriptedHost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** The host-time mapping's scenarios, in scripted time: shared by the
    scenario tests (which hold each to its bound) and the benchmark (which
    sets Link's filter beside ours on them). */
namespace synctest
{
    struct MappingScenario
    {
        std::string name;
        ScriptedHost host;
        std::size_t eventAt = 0;      // the first block after the scripted event
        std::size_t eventEnd = 0;     // the first block after a render or a burst
        std::size_t measureFrom = 0;  // blocks before it fill the window
        bool isStep = false;

        /** Each lasting step: from its first block at the device's pace to
            the block before the next event. */
        struct Span
        {
            std::size_t from, to;
        };
        std::vector<Span> steps {};
    };

    inline constexpr double microsPerDay = 86400.0e6;

    inline ScriptedHost::Settings at48k (int blockSize, double jitterMicros = 250.0)
    {
        ScriptedHost::Settings s;
        s.blockSize = blockSize;
        s.jitterMicros = jitterMicros;
        return s;
    }

    inline std::string ms (double micros) { return std::to_string (std::lround (micros / 1000.0)) + " ms"; }

    /** Blocks of this size in so many seconds of audio. */
    inline int blocksIn (double seconds, int blockSize) { return static_cast<int> (std::ceil (seconds * 48000.0 / blockSize)); }

    /** The first block from `from` on whose callback has caught up with the
        device again (after a step back, the callbacks come back to back
        until they have). */
    inline std::size_t caughtUp (const ScriptedHost& host, std::size_t from)
    {
        for (auto i = from; i < host.size(); ++i)
            if (static_cast<double> (host.blocks[i].callMicros) - host.blocks[i].truthMicros <= host.settings.jitterMicros + 1.0)
                return i;
        return host.size();
    }

    inline MappingScenario steadyPlay (int blocks = 3000)
    {
        MappingScenario s { "steady play, 0-250 us jitter", ScriptedHost (at48k (256)) };
        s.host.play (blocks);
        s.measureFrom = 512;
        return s;
    }

    /** Steady play on a machine up for 60 days, at positions near 2^40
        samples, with the device's clock off by `ppm`: statistics from two
        seconds of audio (and the 512th block) on. */
    inline MappingScenario steadyDrift (int blockSize, double ppm)
    {
        auto settings = at48k (blockSize);
        settings.startMicros = 60.0 * microsPerDay;
        settings.startPosition = (std::int64_t { 1 } << 40) - std::int64_t { 4000000 } * 48;
        settings.driftPpm = ppm;
        MappingScenario s { "steady, " + std::to_string (blockSize) + " samples, " + (ppm > 0 ? "+" : "")
                                + std::to_string (std::lround (ppm)) + " ppm, up 60 days, at 2^40",
                            ScriptedHost (settings) };
        s.measureFrom = static_cast<std::size_t> (std::max (512, blocksIn (2.0, blockSize)));
        s.host.play (static_cast<int> (s.measureFrom) + std::max (2000, blocksIn (20.0, blockSize)));
        return s;
    }

    /** A busy desktop: every callback 0 to `jitterMicros` late. */
    inline MappingScenario busyDesktop (double jitterMicros, int blockSize = 256)
    {
        MappingScenario s { "busy desktop, 0-" + ms (jitterMicros) + " jitter"
                                + (blockSize != 256 ? ", " + std::to_string (blockSize) + " samples" : std::string()),
                            ScriptedHost (at48k (blockSize, jitterMicros)) };
        s.host.play (std::max (4000, blocksIn (20.0, blockSize)));
        s.measureFrom = static_cast<std::size_t> (std::max (512, blocksIn (2.0, blockSize)));
        return s;
    }

    /** No sample position from the host: the mapping counts the blocks. */
    inline MappingScenario noSamplePosition()
    {
        auto settings = at48k (256);
        settings.hasSamplePosition = false;
        MappingScenario s { "no sample position from the host", ScriptedHost (settings) };
        s.host.play (3000);
        s.measureFrom = 512;
        return s;
    }

    /** A busy core or a frequency dip: callbacks 3-5 ms late for 50 to 100
        ms, then on time again, a few times over. */
    inline MappingScenario lateForAWhile (int blockSize)
    {
        MappingScenario s { "3-5 ms late for 50-100 ms, " + std::to_string (blockSize) + " samples",
                            ScriptedHost (at48k (blockSize)) };
        s.host.play (blocksIn (3.0, blockSize));
        s.eventAt = s.host.size();

        for (const auto stretchMicros : { 50000.0, 100000.0, 75000.0, 100000.0 })
        {
            s.host.playLate (std::max (1, static_cast<int> (stretchMicros * 48000.0 / 1.0e6 / blockSize)), 3000.0, 5000.0);
            s.host.play (blocksIn (1.0, blockSize));
        }

        s.measureFrom = s.eventAt;
        return s;
    }

    /** Lasting steps of a block's duration or more (dropouts), each at
        `blockSize` samples. */
    inline MappingScenario lastingStepAt (double stepMicros, int blockSize)
    {
        MappingScenario s { "lasting step of " + ms (stepMicros) + ", " + std::to_string (blockSize) + " samples",
                            ScriptedHost (at48k (blockSize)) };
        s.host.play (blocksIn (3.0, blockSize));
        s.eventAt = s.host.size();
        s.host.step (stepMicros);
        s.host.play (blocksIn (5.0, blockSize));
        s.steps.push_back ({ s.eventAt, s.host.size() });
        s.measureFrom = static_cast<std::size_t> (blocksIn (1.0, blockSize));
        s.isStep = true;
        return s;
    }

    /** Repeated xruns at 64 samples: +20 ms, +20 ms 30 ms later, then -40 ms
        (the callbacks catch up back to back). A step's settling counts from
        the first callback at the device's pace after it. */
    inline MappingScenario repeatedXruns()
    {
        MappingScenario s { "xruns +20, +20 30 ms later, -40 ms, 64 samples", ScriptedHost (at48k (64)) };
        s.host.play (blocksIn (3.0, 64));
        s.eventAt = s.host.size();
        s.host.step (20000.0);
        s.host.play (blocksIn (0.03, 64));
        const auto second = s.host.size();
        s.host.step (20000.0);
        s.host.play (blocksIn (1.0, 64));
        const auto back = s.host.size();
        s.host.step (-40000.0);
        s.host.play (blocksIn (3.0, 64));
        s.steps = { { s.eventAt, second }, { second, back }, { caughtUp (s.host, back), s.host.size() } };
        s.measureFrom = static_cast<std::size_t> (blocksIn (1.0, 64));
        s.isStep = true;
        return s;
    }

    /** Play starts with `count` blocks back to back at `speed` times real
        time; settling counts from the first real-time block, statistics from
        the tenth. */
    inline MappingScenario burstAtStart (int blockSize, int count, double speed)
    {
        MappingScenario s { "burst at start: " + std::to_string (count) + " x " + std::to_string (blockSize) + " at "
                                + std::to_string (std::lround (speed)) + "x",
                            ScriptedHost (at48k (blockSize)) };
        s.host.burstAtStart (count, speed);
        s.eventAt = s.eventEnd = s.host.size();
        s.measureFrom = s.eventEnd + 9;
        s.host.play (blocksIn (5.0, blockSize));
        return s;
    }

    /** Every cycle of `blockSize` samples split as `split` says. */
    inline MappingScenario splitCycles (const std::string& how, int blockSize,
                                        std::function<std::vector<int> (std::uint32_t&)> split)
    {
        MappingScenario s { std::to_string (blockSize) + "-sample cycles " + how, ScriptedHost (at48k (blockSize)) };
        s.host.playSplit (blocksIn (10.0, blockSize), split);
        s.measureFrom = s.host.size() / 10;
        return s;
    }

    inline std::uint32_t nextRandom (std::uint32_t& random)
    {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    }

    inline std::vector<MappingScenario> splitCycleScenarios()
    {
        const auto atRandom = [] (int cycle)
        {
            return [cycle] (std::uint32_t& r)
            {
                const auto at = 1 + static_cast<int> (nextRandom (r) % static_cast<std::uint32_t> (cycle - 1));
                return std::vector<int> { at, cycle - at };
            };
        };

        return {
            splitCycles ("split at a random point", 1024, atRandom (1024)),
            splitCycles ("split at a random point", 256, atRandom (256)),
            splitCycles ("split at an automation point (100)", 1024, [] (std::uint32_t&) { return std::vector<int> { 100, 924 }; }),
            splitCycles ("split in three (loop and automation points)", 1024,
                         [] (std::uint32_t& r)
                         {
                             const auto a = 1 + static_cast<int> (nextRandom (r) % 1022u);
                             const auto b = a + 1 + static_cast<int> (nextRandom (r) % static_cast<std::uint32_t> (1023 - a));
                             return std::vector<int> { a, b - a, 1024 - b };
                         }),
            splitCycles ("split as 512, 1, 511", 1024, [] (std::uint32_t&) { return std::vector<int> { 512, 1, 511 }; }),
            splitCycles ("with a 0-sample call inside", 1024, [] (std::uint32_t&) { return std::vector<int> { 512, 0, 512 }; }),
            splitCycles ("with a 0-sample call first", 256, [] (std::uint32_t&) { return std::vector<int> { 0, 256 }; }),
        };
    }

    inline std::vector<MappingScenario> burstScenarios()
    {
        return { burstAtStart (1024, 2, 10.0), burstAtStart (1024, 47, 2.0), burstAtStart (1024, 47, 10.0),
                 burstAtStart (256, 94, 4.0), burstAtStart (256, 188, 10.0) };
    }

    inline MappingScenario lateCallback()
    {
        MappingScenario s { "one callback 10 ms late", ScriptedHost (at48k (256)) };
        s.host.play (1000);
        s.eventAt = s.host.size();
        s.host.lateNextCallback (10000.0);
        s.host.play (1000);
        s.measureFrom = 512;
        return s;
    }

    inline MappingScenario lastingStep (double stepMicros)
    {
        MappingScenario s { "lasting step of " + std::to_string (std::lround (stepMicros / 1000.0)) + " ms",
                            ScriptedHost (at48k (256)) };
        s.host.play (1000);
        s.eventAt = s.host.size();
        s.host.step (stepMicros);
        s.host.play (1500);
        s.steps.push_back ({ s.eventAt, s.host.size() });
        s.measureFrom = 512;
        s.isStep = true;
        return s;
    }

    /** Link off while playing; the host stops for 30 s, relocates to 60 s
        and plays on; Link comes back on while it plays. */
    inline MappingScenario linkOffRelocateOn()
    {
        MappingScenario s { "Link off, relocate, on while playing", ScriptedHost (at48k (256)) };
        s.host.play (1000);
        s.host.play (100, false);
        s.host.halt (5625, false);
        s.host.relocate (60 * 48000);
        s.host.play (100, false);
        s.eventAt = s.host.size();
        s.host.play (1000);
        return s;
    }

    /** Link off while playing; the host stops, loops back 8 s and plays; Link
        comes back on. */
    inline MappingScenario linkOffStopPlayOn()
    {
        MappingScenario s { "Link off, stop, play, on", ScriptedHost (at48k (256)) };
        s.host.play (2000);
        s.host.play (50, false);
        s.host.halt (200, false);
        s.host.relocate (2050 * 256 - 8 * 48000);
        s.host.play (100, false);
        s.eventAt = s.host.size();
        s.host.play (1000);
        return s;
    }

    /** 2000 blocks (10.7 s of audio) rendered at ten times real time between
        real-time play. */
    inline MappingScenario render (bool hostSaysSo)
    {
        MappingScenario s { hostSaysSo ? "offline render, host says so" : "offline render, host says nothing",
                            ScriptedHost (at48k (256)) };
        s.host.play (1000);
        s.eventAt = s.host.size();
        s.host.render (2000, 10.0, hostSaysSo);
        s.eventEnd = s.host.size();
        s.host.play (1500);
        return s;
    }

    /** JACK switching to freewheeling, which jalv does not pass on: the
        graph stalls for 200 ms, then 512-sample blocks come at a hundred
        times real time. */
    inline MappingScenario freewheelAfterStall()
    {
        MappingScenario s { "unannounced render after a 200 ms stall", ScriptedHost (at48k (512)) };
        s.host.play (1000);
        s.eventAt = s.host.size();
        s.host.render (3000, 100.0, false, 200000.0);
        s.eventEnd = s.host.size();
        s.host.play (1000);
        return s;
    }

    inline MappingScenario longUptime()
    {
        auto settings = at48k (16);
        settings.startMicros = 60.0 * microsPerDay;
        settings.startPosition = std::int64_t { 10 } * 3600 * 48000;
        MappingScenario s { "up 60 days, at 10 h, 16-sample blocks", ScriptedHost (settings) };
        s.host.play (20000);
        s.measureFrom = 512;
        return s;
    }

    /** A 4096-sample device buffer processed as 16 back-to-back blocks. */
    inline MappingScenario deviceBuffers()
    {
        MappingScenario s { "4096-sample buffers as 16 blocks back to back", ScriptedHost (at48k (256)) };
        s.host.playInBuffers (200, 16);
        s.measureFrom = 512;
        return s;
    }

    /** Every cycle a call without samples, at the next block's position,
        at a random moment before the next callback (or right before it). */
    inline MappingScenario flushesBetweenCallbacks (int blockSize, bool rightBefore)
    {
        MappingScenario s { "0-sample call " + std::string (rightBefore ? "right before each callback, " : "at a random moment, ")
                                + std::to_string (blockSize) + " samples",
                            ScriptedHost (at48k (blockSize)) };
        s.host.playWithFlushes (blocksIn (20.0, blockSize), [rightBefore] (std::uint32_t& r)
                                { return rightBefore ? 1.0 : static_cast<double> (nextRandom (r)) / 4294967296.0; });
        return s;
    }

    /** Blocks shorter than the callbacks' jitter: 16 or 32 samples at 96 kHz. */
    inline MappingScenario steadyAt96k (int blockSize)
    {
        auto settings = at48k (blockSize);
        settings.sampleRate = 96000.0;
        MappingScenario s { "steady, " + std::to_string (blockSize) + " samples at 96 kHz, 0-250 us jitter",
                            ScriptedHost (settings) };
        s.host.play (static_cast<int> (20.0 * 96000.0 / blockSize));
        s.measureFrom = static_cast<std::size_t> (2.0 * 96000.0 / blockSize);
        return s;
    }

    inline std::string ppmText (double ppm) { return (ppm > 0 ? "+" : "") + std::to_string (std::lround (ppm)) + " ppm"; }

    /** A device off by `ppm`, from the first block after the plug-in loads. */
    inline MappingScenario driftFromLoad (int blockSize, double ppm)
    {
        auto settings = at48k (blockSize);
        settings.driftPpm = ppm;
        MappingScenario s { ppmText (ppm) + " from load, " + std::to_string (blockSize) + " samples", ScriptedHost (settings) };
        s.host.play (std::max (2000, blocksIn (20.0, blockSize)));
        return s;
    }

    /** What starts the mapping afresh while the device plays on. */
    enum class FreshStart { playFromElsewhere, locateWhilePlaying, linkOffAndOn, render };

    inline std::string freshStartText (FreshStart how)
    {
        switch (how)
        {
            case FreshStart::playFromElsewhere: return "play from elsewhere";
            case FreshStart::locateWhilePlaying: return "locate while playing";
            case FreshStart::linkOffAndOn: return "Link off and on";
            case FreshStart::render: return "a render";
        }
        return {};
    }

    /** A device off by `ppm` plays for 10 s, then the mapping starts afresh
        (`how`): statistics from the first block after. */
    inline MappingScenario driftAfter (FreshStart how, int blockSize, double ppm)
    {
        auto settings = at48k (blockSize);
        settings.driftPpm = ppm;
        MappingScenario s { ppmText (ppm) + " after " + freshStartText (how) + ", " + std::to_string (blockSize) + " samples",
                            ScriptedHost (settings) };
        s.host.play (blocksIn (10.0, blockSize));
        const auto elsewhere = std::int64_t { 600 } * 48000;

        switch (how)
        {
            case FreshStart::playFromElsewhere:
                s.host.halt (blocksIn (2.0, blockSize));
                s.host.relocate (elsewhere);
                break;
            case FreshStart::locateWhilePlaying:
                s.host.relocate (elsewhere);
                s.host.play (1);
                break;
            case FreshStart::linkOffAndOn:
                s.host.play (blocksIn (1.0, blockSize), false);
                break;
            case FreshStart::render:
                s.host.render (blocksIn (5.0, blockSize), 10.0, true);
                break;
        }

        s.eventAt = s.measureFrom = s.host.size();
        s.host.play (std::max (2000, blocksIn (20.0, blockSize)));
        return s;
    }

    /** A lasting step shorter than a block, on a busy desktop. */
    inline MappingScenario shortStepOnABusyDesktop()
    {
        MappingScenario s { "lasting step of 3.5 ms, 0-2 ms jitter", ScriptedHost (at48k (256, 2000.0)) };
        s.host.play (blocksIn (3.0, 256));
        s.eventAt = s.host.size();
        s.host.step (3500.0);
        s.host.play (blocksIn (5.0, 256));
        s.steps.push_back ({ s.eventAt, s.host.size() });
        s.measureFrom = static_cast<std::size_t> (blocksIn (1.0, 256));
        s.isStep = true;
        return s;
    }

    /** A host that gives a sample position for a while, then none, and so
        on: every 5 s. Statistics from the first flip. */
    inline MappingScenario positionFlips()
    {
        MappingScenario s { "position given, then not, every 5 s", ScriptedHost (at48k (256)) };
        s.host.play (blocksIn (5.0, 256));
        s.eventAt = s.measureFrom = s.host.size();

        for (int i = 0; i < 4; ++i)
        {
            s.host.givePositions (i % 2 == 1);
            s.host.play (blocksIn (5.0, 256));
        }

        return s;
    }

    /** The host pacings added to the table since: calls without samples,
        lateness beyond a block, a device's pace across fresh starts. */
    inline std::vector<MappingScenario> laterScenarios()
    {
        std::vector<MappingScenario> all {
            flushesBetweenCallbacks (256, false), flushesBetweenCallbacks (1024, false),
            flushesBetweenCallbacks (256, true), flushesBetweenCallbacks (1024, true),
            busyDesktop (2000.0, 64), busyDesktop (5000.0, 64), busyDesktop (5000.0, 1024),
            steadyAt96k (16), steadyAt96k (32),
            shortStepOnABusyDesktop(), positionFlips() };

        for (const int blockSize : { 64, 1024 })
            for (const double ppm : { -1000.0, 1000.0, -200.0, -50.0 })
                all.push_back (driftFromLoad (blockSize, ppm));

        for (const auto how : { FreshStart::playFromElsewhere, FreshStart::locateWhilePlaying, FreshStart::linkOffAndOn,
                                FreshStart::render })
            for (const int blockSize : { 64, 1024 })
                all.push_back (driftAfter (how, blockSize, -1000.0));

        return all;
    }

    inline std::vector<MappingScenario> mappingScenarios()
    {
        std::vector<MappingScenario> all {
            steadyPlay(), lateCallback(), lastingStep (10000.0), lastingStep (50000.0), lastingStep (200000.0),
            linkOffRelocateOn(), linkOffStopPlayOn(), render (true), render (false), freewheelAfterStall(),
            longUptime(), deviceBuffers(),
            steadyDrift (16, 1000.0), steadyDrift (64, -1000.0), steadyDrift (512, 1000.0), steadyDrift (8192, -1000.0),
            busyDesktop (2000.0), busyDesktop (5000.0), noSamplePosition(),
            lateForAWhile (256), lateForAWhile (1024),
            lastingStepAt (10000.0, 64), lastingStepAt (50000.0, 1024), lastingStepAt (200000.0, 1024), repeatedXruns() };

        for (auto* group : { &burstScenarios, &splitCycleScenarios })
            for (auto& scenario : (*group)())
                all.push_back (std::move (scenario));

        return all;
    }
}
