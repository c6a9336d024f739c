#pragma once

#include <algorithm>
#include <cstdint>

/** Tells blocks that come at the pace of real time from a stretch in which
    the host runs well ahead of the wall clock: an export or bounce that the
    host does not announce (jalv, for one, does not pass JACK's freewheel
    mode on to its plug-in).

    It keeps the audio that has arrived ahead of the wall clock: each block
    adds its duration, and wall time drains it at 1.5 times its own rate, so
    blocks must come more than 1.5 times faster than real time for anything
    to build up. The host counts as running ahead once more than a second of
    audio is ahead. A host that processes its device buffer as several
    back-to-back blocks is at most one device buffer ahead (a fraction of a
    second even for the largest buffers, 32768 samples at 44.1 kHz being
    0.74 s), and a device clock that runs a little fast never builds up.
    What is ahead is capped at 1.25 s, so that real-time blocks after a long
    export count as real time again within half a second.

    The clock is a template parameter: Link's platform clock in the plug-in,
    a scripted one in the tests. No allocation, no lock; the clock read is
    the only system call. */
template <typename Clock>
class RenderPace
{
public:
    static constexpr double aheadLimitSeconds = 1.0;
    static constexpr double aheadCapSeconds = 1.25;
    static constexpr double drainRate = 1.5;

    explicit RenderPace (Clock clockToUse = {}) : clock (clockToUse) {}

    /** Forgets the blocks seen so far. */
    void reset() noexcept
    {
        hasPrevious = false;
        aheadSeconds = 0.0;
    }

    /** Takes a block as it arrives; true while the blocks keep to real time.
        Without a sample rate there is no pace to judge: real time. */
    bool keepsRealTime (int numSamples, double sampleRate) noexcept
    {
        if (! (sampleRate > 0.0))
            return true;

        const auto now = static_cast<std::int64_t> (clock.micros().count());

        if (hasPrevious)
        {
            const auto elapsedSeconds = static_cast<double> (std::max<std::int64_t> (now - previousMicros, 0)) * 1.0e-6;
            aheadSeconds = std::max (0.0, aheadSeconds - drainRate * elapsedSeconds);
        }

        hasPrevious = true;
        previousMicros = now;
        aheadSeconds = std::min (aheadCapSeconds, aheadSeconds + std::max (numSamples, 0) / sampleRate);
        return aheadSeconds <= aheadLimitSeconds;
    }

private:
    Clock clock;
    bool hasPrevious = false;
    std::int64_t previousMicros = 0;
    double aheadSeconds = 0.0;
};
