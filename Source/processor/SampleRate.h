#pragma once

#include <cmath>

/** The device's sample rate as the host gives it: before the host prepares
    the plug-in, or from a host that misbehaves, it may be 0, negative or no
    number at all, and then there is no time to derive from samples. */
namespace SampleRate
{
    inline bool isUsable (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0;
    }

    /** The rate when it is usable, else 0 (no rate). */
    inline double usableOrZero (double sampleRate) noexcept
    {
        return isUsable (sampleRate) ? sampleRate : 0.0;
    }
}
