#pragma once

#include <chrono>
#include <cmath>
#include <optional>

/** The output-latency offset: how much later than the host processes a block
    its audio reaches the speakers. Link times its beats at the speaker, so
    the offset is added to every host time handed to the session; a positive
    offset makes the other peers play later. The musician sets it by ear, in
    steps of a tenth of a millisecond. */
namespace LatencyOffset
{
    inline constexpr double minimumMs = -50.0;
    inline constexpr double maximumMs = 100.0;
    inline constexpr double stepsPerMs = 10.0;
    inline constexpr double stepMs = 1.0 / stepsPerMs;
    inline constexpr double defaultMs = 0.0;

    /** The value on the 0.1 ms grid, or nothing when it is not a finite
        number within the range. */
    inline std::optional<double> validated (double ms) noexcept
    {
        if (! std::isfinite (ms) || ms < minimumMs || ms > maximumMs)
            return std::nullopt;

        // Dividing whole steps gives the double nearest to the tenth (12.3,
        // not 12.300000000000001), so values survive a save as text.
        const auto steps = std::round (ms * stepsPerMs);
        return steps == 0.0 ? 0.0 : steps / stepsPerMs; // never -0.0
    }

    /** The offset as Link time: whole steps of 100 µs; a value that is no
        valid offset counts as none. */
    inline std::chrono::microseconds toMicros (double ms) noexcept
    {
        const auto offset = validated (ms).value_or (defaultMs);
        return std::chrono::microseconds (std::llround (offset * stepsPerMs) * 100);
    }
}
