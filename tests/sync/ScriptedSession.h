#pragma once

#include "RecordingSession.h"
#include "ScriptedClock.h"
#include "ScriptedHost.h"
#include "processor/LinkSynchroniser.h"
#include "processor/RenderPace.h"

#include <cstdint>
#include <vector>

/** The synchroniser in scripted time: the mapping and the render check run on
    a clock that the script sets to each callback's time, and the session
    keeps what each block committed (the playing state and the host time it
    was committed at). The benchmark swaps in other mappings, render checks
    and a flag that never remembers Link was off, for the behaviour before
    the plug-in had its own mapping. */
namespace synctest
{
    /** Runs the host's blocks through the synchroniser; one commit (made or
        not) per block. */
    template <typename Filter, typename Pace = RenderPace<ScriptedClock>, typename WasOff = bool>
    std::vector<Commit> runScript (const ScriptedHost& host, bool startStopSync = false)
    {
        std::int64_t clockMicros = 0;
        RecordingSession session;
        Filter mapping { ScriptedClock { &clockMicros } };
        Pace pace { ScriptedClock { &clockMicros } };
        LinkSynchroniser<RecordingSession, Filter, Pace, WasOff> synchroniser { session, mapping, pace };

        typename decltype (synchroniser)::Settings settings;
        settings.startStopSync = startStopSync;
        settings.sampleRate = host.settings.sampleRate;

        std::vector<Commit> commits;
        commits.reserve (host.blocks.size());

        for (const auto& block : host.blocks)
        {
            clockMicros = block.callMicros;
            settings.linkEnabled = block.linkEnabled;
            synchroniser.synchronise (block.snapshot, settings);
            commits.push_back (session.take());
        }

        return commits;
    }
}
