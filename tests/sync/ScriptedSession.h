#pragma once

#include "ScriptedClock.h"
#include "ScriptedHost.h"
#include "processor/LinkSynchroniser.h"
#include "processor/RenderPace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

/** The synchroniser in scripted time: an owner whose clock the test sets to
    each callback's time, with a stand-in session that keeps what each block
    committed (the playing state and the host time it was committed at). */
namespace synctest
{
    struct Commit
    {
        bool made = false;
        bool playing = false;
        std::int64_t hostMicros = 0;
    };

    class CommitLink
    {
    public:
        struct State
        {
            void setTempo (double, std::chrono::microseconds) {}
            void forceBeatAtTime (double b, std::chrono::microseconds, double) { beat = b; }
            double beatAtTime (std::chrono::microseconds, double) const { return beat; }

            void setIsPlaying (bool isPlaying, std::chrono::microseconds time)
            {
                playing = isPlaying;
                hostMicros = time.count();
            }

            double beat = 0.0;
            bool playing = false;
            std::int64_t hostMicros = 0;
        };

        State captureAudioSessionState() const { return {}; }
        void commitAudioSessionState (const State& state) { last = { true, state.playing, state.hostMicros }; }

        /** What the last block committed, if anything. */
        Commit take()
        {
            const auto commit = last;
            last = {};
            return commit;
        }

    private:
        Commit last;
    };

    /** The filter and the render check are built on the owner's scripted
        clock. (The benchmark swaps in stand-ins for the behaviour before the
        plug-in had its own mapping.) */
    template <typename Filter, typename Pace = RenderPace<ScriptedClock>, typename WasOff = bool>
    struct TimedOwner
    {
        explicit TimedOwner (double rate) : sampleRate (rate) {}

        std::int64_t clockMicros = 0;
        CommitLink link;
        Filter hostTimeFilter { ScriptedClock { &clockMicros } };
        Pace renderPace { ScriptedClock { &clockMicros } };
        std::atomic<bool> linkEnabled { true };
        std::atomic<double> latencyOffsetMs { 0.0 };
        std::atomic<bool> startStopSync { false };
        std::int64_t lastSamplePos = -1;
        std::int32_t lastBlockSize = 0;
        bool linkDriven = false;
        WasOff linkWasOff {};
        double sampleRate;

        double getSampleRate() const { return sampleRate; }
    };

    /** Runs the host's blocks through the synchroniser; one commit (made or
        not) per block. */
    template <typename Filter, typename Pace = RenderPace<ScriptedClock>, typename WasOff = bool>
    std::vector<Commit> runScript (const ScriptedHost& host, bool startStopSync = false)
    {
        TimedOwner<Filter, Pace, WasOff> owner (host.settings.sampleRate);
        owner.startStopSync = startStopSync;
        std::vector<Commit> commits;
        commits.reserve (host.blocks.size());

        for (const auto& block : host.blocks)
        {
            owner.clockMicros = block.callMicros;
            owner.linkEnabled = block.linkEnabled;
            LinkSynchroniser::synchronise (owner, block.snapshot);
            commits.push_back (owner.link.take());
        }

        return commits;
    }
}
