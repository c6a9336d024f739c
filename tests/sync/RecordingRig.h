#pragma once

#include "RecordingSession.h"
#include "ScriptedClock.h"
#include "processor/LinkSynchroniser.h"
#include "processor/RenderPace.h"

#include <chrono>
#include <cmath>
#include <cstdint>

/** The synchroniser with every call it makes on the session and on the
    host-time mapping written down, in order, as text. */
namespace synctest
{
    /** A mapping that writes its calls down and answers a time that encodes
        the sample time it was given (origin + 1 ms per sample), so that a
        logged session call shows which sample time its host time came from. */
    class RecordingFilter
    {
    public:
        explicit RecordingFilter (Calls& callsToUse) : calls (callsToUse) {}

        void reset() { calls.push_back ("reset"); }

        void moveSampleTimes (double from, double to)
        {
            calls.push_back ("move(" + number (from) + " " + number (to) + ")");
        }

        /** Not written down: the rate is the settings', and the count shows
            in the sample time of the next call written down. */
        void setSampleRate (double) {}

        double countedSampleTime (int numSamples)
        {
            const auto sampleTime = static_cast<double> (counted);
            counted += numSamples;
            return sampleTime;
        }

        /** The block's size is not written down: the mapping's own tests
            show what it does with it. */
        std::chrono::microseconds sampleTimeToHostTime (double sampleTime, int /*numSamples*/)
        {
            calls.push_back ("hostTime(" + number (sampleTime) + ")");
            return std::chrono::microseconds (timeOrigin + std::llround (sampleTime) * microsPerSample);
        }

    private:
        Calls& calls;
        std::int64_t counted = 0;
    };

    /** The synchroniser on a recording session and mapping, with the real
        render check on a clock that stands still unless the test moves it
        (`clockMicros`). The settings start as the processor's do. */
    struct RecordingRig
    {
        using Synchroniser = LinkSynchroniser<RecordingSession, RecordingFilter, RenderPace<ScriptedClock>>;

        Calls calls;
        std::int64_t clockMicros = 0;
        RecordingSession link { &calls };
        RecordingFilter hostTimeFilter { calls };
        RenderPace<ScriptedClock> renderPace { ScriptedClock { &clockMicros } };
        Synchroniser synchroniser { link, hostTimeFilter, renderPace };
        Synchroniser::Settings settings { true, 0.0, false, 48000.0 };

        void synchronise (const TransportSnapshot& snapshot) { synchroniser.synchronise (snapshot, settings); }

        /** Moves the clock on by a block's duration: blocks at real-time pace. */
        void advanceByBlock (int numSamples)
        {
            if (settings.sampleRate > 0.0)
                clockMicros += std::llround (numSamples * 1.0e6 / settings.sampleRate);
        }
    };
}
