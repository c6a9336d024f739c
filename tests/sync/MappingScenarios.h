#pragma once

#include "ScriptedHost.h"

#include <cmath>
#include <cstdint>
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
        std::size_t eventEnd = 0;     // the first block after a render
        std::size_t measureFrom = 0;  // blocks before it fill the window
        bool isStep = false;
    };

    inline constexpr double microsPerDay = 86400.0e6;

    inline ScriptedHost::Settings at48k (int blockSize)
    {
        ScriptedHost::Settings s;
        s.blockSize = blockSize;
        return s;
    }

    inline MappingScenario steadyPlay (int blocks = 3000)
    {
        MappingScenario s { "steady play, 0-250 us jitter", ScriptedHost (at48k (256)) };
        s.host.play (blocks);
        s.measureFrom = 512;
        return s;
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

    inline std::vector<MappingScenario> mappingScenarios()
    {
        return { steadyPlay(), lateCallback(), lastingStep (10000.0), lastingStep (50000.0), lastingStep (200000.0),
                 linkOffRelocateOn(), linkOffStopPlayOn(), render (true), render (false), freewheelAfterStall(),
                 longUptime(),
                 deviceBuffers() };
    }
}
