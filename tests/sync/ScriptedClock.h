#pragma once

#include <chrono>
#include <cstdint>

namespace synctest
{
    /** A clock whose time the test sets: it reads the microseconds it points at. */
    struct ScriptedClock
    {
        const std::int64_t* micros_ = nullptr;

        std::chrono::microseconds micros() const { return std::chrono::microseconds (*micros_); }
    };
}
