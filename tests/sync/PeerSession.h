#pragma once

#include "HostDriver.h"

#include <ableton/Link.hpp>

#include <cmath>
#include <sstream>
#include <string>

/** What another Link peer sees of the session, against the host's transport. */
namespace synctest
{
    /** How far the session's grid may sit from the host's in the real-peer
        tests. The filter estimates the time of each block's first sample
        from when the callbacks came; on a loaded machine they come late by
        up to a few milliseconds, which moves the grid by about that much. */
    inline constexpr double gridToleranceMs = 5.0;

    inline constexpr double quantum = 4.0;

    /** Tempi cross the network as whole microseconds per beat. */
    inline bool sameTempo (double a, double b)
    {
        return std::abs (a - b) <= 1.0e-5 * std::abs (b) + 1.0e-9;
    }

    /** The signed difference a - b of two phases, wrapped into [-q/2, q/2). */
    inline double phaseDifference (double a, double b, double q = quantum)
    {
        const auto d = std::fmod (a - b, q);
        const auto wrapped = d < -q / 2 ? d + q : (d >= q / 2 ? d - q : d);
        return wrapped;
    }

    struct GridGap
    {
        double observerBeat = 0.0;
        double observerPhase = 0.0;
        double hostBeat = 0.0;
        double tempo = 120.0;
        double beatMs = 0.0;   // observer's beat minus the host's, as time
        double phaseMs = 0.0;  // the same for the phase in the quantum

        std::string describe() const
        {
            std::ostringstream out;
            out << "observer beat " << observerBeat << " phase " << observerPhase << ", host beat " << hostBeat
                << " at " << tempo << " BPM: beat off by " << beatMs << " ms, phase off by " << phaseMs << " ms";
            return out.str();
        }
    };

    /** Compares, at this moment on Link's clock, the peer's beat and phase
        with the host's beat on its current grid. */
    inline GridGap gridGap (ableton::Link& peer, const HostDriver& host)
    {
        const auto now = peer.clock().micros();
        const auto state = peer.captureAppSessionState();

        GridGap gap;
        gap.observerBeat = state.beatAtTime (now, quantum);
        gap.observerPhase = state.phaseAtTime (now, quantum);
        gap.hostBeat = host.hostBeatAt (now);
        gap.tempo = host.anchor().tempo;

        const auto msPerBeat = 60000.0 / gap.tempo;
        gap.beatMs = (gap.observerBeat - gap.hostBeat) * msPerBeat;
        gap.phaseMs = phaseDifference (gap.observerPhase, std::fmod (gap.hostBeat, quantum)) * msPerBeat;
        return gap;
    }

    /** A peer's own tempo change, made as an app would make it. */
    inline void commitObserverTempo (ableton::Link& peer, double bpm)
    {
        auto state = peer.captureAppSessionState();
        state.setTempo (bpm, peer.clock().micros());
        peer.commitAppSessionState (state);
    }
}
