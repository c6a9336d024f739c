#pragma once

#include "LatencyOffset.h"
#include "SampleRate.h"
#include "TransportSnapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

/** Pushes the host transport into the Link session, once per audio block.

    It owns the bookkeeping that only it uses (the previous block's position
    and size, whether it drives the session, whether Link was off) and holds
    the three things it works on: the session (`captureAudioSessionState` /
    `commitAudioSessionState`), the host-time mapping (`setSampleRate`,
    `countedSampleTime`, `sampleTimeToHostTime` with the block's sample time
    and size, `moveSampleTimes`, `reset`)
    and the render check (`keepsRealTime`, `reset`). The plug-in gives it the
    real Link session, its mapping and render check on Link's clock; tests
    and benchmarks give it stand-ins. As template parameters, they cost the
    audio thread nothing.

    Every host time handed to the session is the mapped time plus the
    output-latency offset. With start/stop shared, the peers that share
    start and stop follow the host's playing state, so a loop or a locate
    while the host plays moves the grid at once, without the stop in between
    that would stop them for a block.

    A block that is not real time never drives: the host says so
    (`nonRealtime`), or its blocks run well ahead of the wall clock (the
    render check). Such a block takes the stop path, so a driven session gets
    the stopped state once and is then left alone; the first real-time block
    after it starts from idle, with a fresh host-time mapping.

    Runs on the audio thread only: no allocation, no lock, no logging.
    `WasOff` is the type of the flag that remembers a block with Link off: a
    benchmark replays the behaviour from before the fresh start after Link
    was off with a flag that never remembers. */
template <typename Session, typename Mapping, typename Pace, typename WasOff = bool>
class LinkSynchroniser
{
public:
    static constexpr double linkQuantum = 4.0;
    static constexpr std::int64_t jumpFloor = 64;

    /** Link keeps beats as whole micro-beats in 64 bits and adds and doubles
        them in its phase arithmetic: beyond about 4.6e12 beats that
        overflows. Host beat positions at or beyond this many beats (2^32, a
        whole number of quanta; eight years at 999 BPM) are wrapped into it,
        which keeps their phase within the quantum exactly. */
    static constexpr double beatWrap = 4294967296.0;

    /** The beat position handed to Link for a host beat position. */
    static double beatForLink (double ppq) noexcept
    {
        return std::abs (ppq) < beatWrap ? ppq : std::fmod (ppq, beatWrap);
    }

    /** What the block is synchronised with, read once per block from the
        processor's settings and the host's preparation. */
    struct Settings
    {
        bool linkEnabled = true;
        double latencyOffsetMs = LatencyOffset::defaultMs;
        bool startStopSync = false;
        double sampleRate = 0.0; // as the host prepared the device; 0 when unknown
    };

    LinkSynchroniser (Session& sessionToDrive, Mapping& mappingToUse, Pace& paceToCheck) noexcept
        : link (sessionToDrive), hostTimeFilter (mappingToUse), renderPace (paceToCheck)
    {
    }

    void synchronise (const TransportSnapshot& snapshot, const Settings& settings)
    {
        const Previous previous { lastSamplePos, lastBlockSize };
        const auto sampleRate = SampleRate::usableOrZero (settings.sampleRate);

        const auto jumped = updateBookkeeping (snapshot, previous, settings.linkEnabled, sampleRate);

        if (! settings.linkEnabled)
        {
            linkWasOff = true;
            return;
        }

        // While Link was off the host may have stopped, moved and played on:
        // the points from before say nothing about the blocks after.
        const bool freshMapping = linkWasOff;

        if (freshMapping)
        {
            linkWasOff = false;
            hostTimeFilter.reset();
            renderPace.reset();
        }

        // The mapping follows the device's pace; a host without a position
        // gets its blocks counted instead.
        hostTimeFilter.setSampleRate (sampleRate);
        const auto sampleTime = snapshot.hasSamplePosition ? static_cast<double> (snapshot.samplePosition)
                                                           : hostTimeFilter.countedSampleTime (snapshot.numSamples);

        const auto action = decide (snapshot, previous, sampleRate, settings.startStopSync);

        // The device plays on while the host's position stands: the samples
        // after it play later than the line says, by as long as it stood, so
        // the block that moves on starts the mapping afresh (at the device's
        // pace as measured).
        if (action == Action::hold)
        {
            hostTimeFilter.reset();
            return;
        }

        // Only a block that would drive the session asks the render check.
        const auto drives = action != Action::stop && isRealTime (snapshot, sampleRate);

        // A loop or a locate while the session plays on moves the host's
        // position, not the device: the mapping goes on along the same line
        // from the new position. (Started afresh on the block after a loop
        // point, it would stand on a block processed right behind the one
        // before it, early by that one's duration.) Any other jump starts a
        // new mapping.
        if (action == Action::relocate && drives && linkDriven && ! freshMapping)
            hostTimeFilter.moveSampleTimes (static_cast<double> (addSat (previous.samplePos, previous.blockSize)),
                                            sampleTime);
        else if (jumped)
            hostTimeFilter.reset();

        const auto offset = LatencyOffset::toMicros (settings.latencyOffsetMs);

        if (drives)
            drive (snapshot, sampleTime, offset, freshMapping || jumped);
        else
            stop (sampleTime, snapshot.numSamples, offset);
    }

    /** The host prepared the device anew: nothing was committed for it, so
        the next playing block starts from idle. */
    void prepareToPlay() noexcept { linkDriven = false; }

    /** Whether the last commit drove the session (and no stop followed). */
    bool isDriving() const noexcept { return linkDriven; }
    /** The previous block's host sample position; -1 when it had none. */
    std::int64_t previousSamplePosition() const noexcept { return lastSamplePos; }
    /** The previous block's number of samples. */
    std::int32_t previousBlockSize() const noexcept { return lastBlockSize; }

private:
    enum class Action
    {
        drive,    // the host plays on from where the last block ended
        relocate, // the host plays on from a new position
        hold,     // the host says it plays, but its position stands: leave the session as it is
        stop
    };

    struct Previous
    {
        std::int64_t samplePos;
        std::int32_t blockSize;

        bool usable() const noexcept { return blockSize > 0 && samplePos >= 0; }
    };

    /** llround (fraction x sample rate), bounded so that it always fits. */
    static std::int64_t samplesFor (double seconds, double sampleRate) noexcept
    {
        constexpr double limit = 4.0e18;
        return static_cast<std::int64_t> (std::llround (std::min (seconds * sampleRate, limit)));
    }

    // Saturating arithmetic: sample positions come from the host and may sit
    // anywhere in the 64-bit range.
    static std::int64_t addSat (std::int64_t a, std::int64_t b) noexcept
    {
        std::int64_t result = 0;
        if (__builtin_add_overflow (a, b, &result))
            return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return result;
    }

    static std::int64_t subSat (std::int64_t a, std::int64_t b) noexcept
    {
        std::int64_t result = 0;
        if (__builtin_sub_overflow (a, b, &result))
            return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        return result;
    }

    static std::uint64_t distance (std::int64_t a, std::int64_t b) noexcept
    {
        return a >= b ? static_cast<std::uint64_t> (a) - static_cast<std::uint64_t> (b)
                      : static_cast<std::uint64_t> (b) - static_cast<std::uint64_t> (a);
    }

    /** Returns whether the position jumped beyond the limits that call for
        a new host-time mapping. */
    bool updateBookkeeping (const TransportSnapshot& snapshot, const Previous& previous,
                            bool enabled, double sampleRate) noexcept
    {
        const auto n = static_cast<std::int32_t> (snapshot.numSamples);

        if (! snapshot.hasSamplePosition)
        {
            lastSamplePos = -1;
            lastBlockSize = n;
            return false;
        }

        const auto p = snapshot.samplePosition;
        auto jumped = false;

        if (enabled && previous.usable())
        {
            const auto backwardLimit = subSat (previous.samplePos, std::max<std::int64_t> (n, jumpFloor));
            const auto forwardLimit = addSat (addSat (previous.samplePos, previous.blockSize),
                                              std::max (samplesFor (0.05, sampleRate), jumpFloor));

            jumped = p < backwardLimit || p > forwardLimit;
        }

        lastSamplePos = p;
        lastBlockSize = n;
        return jumped;
    }

    /** A discontinuity while the host plays stops the session for a block,
        and so does a position that stands still, unless the peers share
        start and stop: they would stop with it (and start again a bar later).
        Then a jump moves the grid at once, and a standing position leaves
        the session alone. */
    static Action decide (const TransportSnapshot& snapshot, const Previous& previous,
                          double sampleRate, bool keepPlayingAcrossJumps) noexcept
    {
        if (! snapshot.isPlaying)
            return Action::stop;

        if (! snapshot.hasSamplePosition || ! previous.usable())
            return Action::drive;

        const auto p = snapshot.samplePosition;

        if (p == previous.samplePos)
            return keepPlayingAcrossJumps ? Action::hold : Action::stop;

        const auto expected = addSat (previous.samplePos, previous.blockSize);
        const auto tolerance = std::max<std::int64_t> (
            addSat (std::max<std::int64_t> (snapshot.numSamples, previous.blockSize), samplesFor (0.01, sampleRate)),
            jumpFloor);

        if (distance (expected, p) <= static_cast<std::uint64_t> (tolerance))
            return Action::drive;

        return keepPlayingAcrossJumps ? Action::relocate : Action::stop;
    }

    bool isRealTime (const TransportSnapshot& snapshot, double sampleRate)
    {
        return ! snapshot.nonRealtime && renderPace.keepsRealTime (snapshot.numSamples, sampleRate);
    }

    /** A session driven from idle needs a new mapping, unless this block
        has started one already. */
    void drive (const TransportSnapshot& snapshot, double sampleTime, std::chrono::microseconds offset, bool freshMapping)
    {
        if (! linkDriven && ! freshMapping)
            hostTimeFilter.reset();

        const auto hostTime = hostTimeFilter.sampleTimeToHostTime (sampleTime, snapshot.numSamples) + offset;
        const auto beat = beatForLink (snapshot.ppq);
        auto state = link.captureAudioSessionState();

        state.setTempo (snapshot.tempo, hostTime);
        state.forceBeatAtTime (beat, hostTime, linkQuantum);

        // Link keeps beats in whole micro-beats, so the forced beat can land a
        // hair above the host's; one nudge a microsecond later puts it back.
        if (state.beatAtTime (hostTime, linkQuantum) > beat)
            state.forceBeatAtTime (beat, hostTime + std::chrono::microseconds (1), linkQuantum);

        state.setIsPlaying (true, hostTime);
        link.commitAudioSessionState (state);
        linkDriven = true;
    }

    void stop (double sampleTime, int numSamples, std::chrono::microseconds offset)
    {
        if (! linkDriven)
            return;

        const auto hostTime = hostTimeFilter.sampleTimeToHostTime (sampleTime, numSamples) + offset;
        auto state = link.captureAudioSessionState();
        state.setIsPlaying (false, hostTime);
        link.commitAudioSessionState (state);
        linkDriven = false;
    }

    //==============================================================================
    Session& link;
    Mapping& hostTimeFilter;
    Pace& renderPace;

    std::int64_t lastSamplePos = -1; // the previous block's position; -1 when it had none
    std::int32_t lastBlockSize = 0;
    bool linkDriven = false;         // the last commit drove the session
    WasOff linkWasOff {};            // a block saw Link off: the next with it on starts the mapping afresh
};
