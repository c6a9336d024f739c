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
        tests, judged only where the machine did not disturb the timing (see
        undisturbedLatenessMicros). A wrong grid is off by a block (5.3 ms at
        256 samples) or more, or by beats. */
    inline constexpr double gridToleranceMs = 5.0;

    /** The processor's filter estimates the time of each block's first
        sample from when the callbacks came, over its last 512 blocks; a late
        callback moves the grid by up to 4/3 of its lateness. A grid sample is
        judged only when no block of that window (and of the moment it takes
        a commit to reach the other peer) was later than this; samples that
        late callbacks touched are counted and reported instead. */
    inline constexpr double undisturbedLatenessMicros = 1000.0;
    inline constexpr int filterWindowBlocks = 512 + 64;

    /** SCHED_FIFO priority for the host's audio thread, as hosts give theirs;
        it keeps callbacks on time on a busy machine, so that most samples
        can be judged. */
    inline constexpr int audioThreadPriority = 20;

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

    /** Where a session's grid sits against the host's, at one moment.
        Link shares the tempo and the phase within the quantum between peers,
        not the beat count: another peer keeps its own count and aligns its
        phase. So the beat itself is compared in the plug-in's own session,
        and the phase in the other peer's. */
    struct GridGap
    {
        double hostBeat = 0.0;
        double tempo = 120.0;
        double ownBeat = 0.0;
        double peerBeat = 0.0;
        double peerPhase = 0.0;
        double ownBeatMs = 0.0;   // own session's beat minus the host's, as time
        double peerPhaseMs = 0.0; // the other peer's phase minus the host's, as time

        std::string describe() const
        {
            std::ostringstream out;
            out << "host beat " << hostBeat << " at " << tempo << " BPM; plug-in session beat " << ownBeat
                << " (off by " << ownBeatMs << " ms); peer beat " << peerBeat << ", phase " << peerPhase
                << " (off by " << peerPhaseMs << " ms)";
            return out.str();
        }
    };

    /** Compares, at this moment on Link's clock, the plug-in's own session
        and another peer's with the host's beat on its current grid, as it
        was hostLag earlier (the output-latency offset: the peers play the
        host's beat that much later). */
    inline GridGap gridGap (ableton::Link& ownSession, ableton::Link& peer, const HostDriver& host,
                            std::chrono::microseconds hostLag = std::chrono::microseconds (0))
    {
        const auto now = peer.clock().micros();
        const auto own = ownSession.captureAppSessionState();
        const auto other = peer.captureAppSessionState();

        GridGap gap;
        gap.hostBeat = host.hostBeatAt (now - hostLag);
        gap.tempo = host.anchor().tempo;
        gap.ownBeat = own.beatAtTime (now, quantum);
        gap.peerBeat = other.beatAtTime (now, quantum);
        gap.peerPhase = other.phaseAtTime (now, quantum);

        const auto msPerBeat = 60000.0 / gap.tempo;
        gap.ownBeatMs = (gap.ownBeat - gap.hostBeat) * msPerBeat;
        gap.peerPhaseMs = phaseDifference (gap.peerPhase, gap.hostBeat) * msPerBeat;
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
