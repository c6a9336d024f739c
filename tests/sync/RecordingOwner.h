#pragma once

#include "ScriptedClock.h"
#include "processor/RenderPace.h"
#include "processor/TransportSnapshot.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

/** A stand-in for the processor that records, as text, every call the
    synchroniser makes on the Link session and on the host-time filter.

    The filter answers a time that encodes the sample time it was given
    (origin + 1 ms per sample), so a recorded session call shows which sample
    time its host time came from: "@512", or "@512+1us" for the nudge. */
namespace synctest
{
    using Calls = std::vector<std::string>;

    inline constexpr std::int64_t timeOrigin = 1'000'000'000;
    inline constexpr std::int64_t microsPerSample = 1000;

    inline std::string number (double value)
    {
        std::ostringstream out;
        out.precision (12);
        out << value;
        return out.str();
    }

    inline std::string at (std::chrono::microseconds time)
    {
        const auto offset = time.count() - timeOrigin;
        const auto samples = offset / microsPerSample;
        const auto rest = offset % microsPerSample;
        auto text = "@" + std::to_string (samples);
        return rest == 0 ? text : text + "+" + std::to_string (rest) + "us";
    }

    class RecordingSessionState
    {
    public:
        RecordingSessionState (Calls& callsToUse, double beatExcessToReport)
            : calls (callsToUse), beatExcess (beatExcessToReport) {}

        void setTempo (double bpm, std::chrono::microseconds time)
        {
            calls.push_back ("setTempo(" + number (bpm) + " " + at (time) + ")");
        }

        void forceBeatAtTime (double beat, std::chrono::microseconds time, double quantum)
        {
            forcedBeat = beat;
            calls.push_back ("forceBeat(" + number (beat) + " " + at (time) + " q" + number (quantum) + ")");
        }

        /** Answers the forced beat plus the excess the test scripted, so that
            the nudge is taken (excess above 0) or not. */
        double beatAtTime (std::chrono::microseconds time, double quantum) const
        {
            calls.push_back ("beatAtTime(" + at (time) + " q" + number (quantum) + ")");
            return forcedBeat + beatExcess;
        }

        void setIsPlaying (bool playing, std::chrono::microseconds time)
        {
            calls.push_back (std::string ("setIsPlaying(") + (playing ? "true" : "false") + " " + at (time) + ")");
        }

    private:
        Calls& calls;
        double beatExcess;
        double forcedBeat = 0.0;
    };

    class RecordingLink
    {
    public:
        explicit RecordingLink (Calls& callsToUse) : calls (callsToUse) {}

        RecordingSessionState captureAudioSessionState()
        {
            calls.push_back ("capture");
            return { calls, beatExcess };
        }

        void commitAudioSessionState (const RecordingSessionState&)
        {
            calls.push_back ("commit");
        }

        double beatExcess = 0.0;

    private:
        Calls& calls;
    };

    class RecordingFilter
    {
    public:
        explicit RecordingFilter (Calls& callsToUse) : calls (callsToUse) {}

        void reset() { calls.push_back ("reset"); }

        void moveSampleTimes (double from, double to)
        {
            calls.push_back ("move(" + number (from) + " " + number (to) + ")");
        }

        /** Not recorded: the rate is the owner's, and the count shows in the
            sample time of the next recorded call. */
        void setSampleRate (double) {}

        double countedSampleTime (int numSamples)
        {
            const auto sampleTime = static_cast<double> (counted);
            counted += numSamples;
            return sampleTime;
        }

        std::chrono::microseconds sampleTimeToHostTime (double sampleTime, int /*numSamples*/)
        {
            calls.push_back ("hostTime(" + number (sampleTime) + ")");
            return std::chrono::microseconds (timeOrigin + std::llround (sampleTime) * microsPerSample);
        }

    private:
        Calls& calls;
        std::int64_t counted = 0;
    };

    /** The owner the synchroniser sees in these tests; its members mirror the
        processor's and start at the processor's initial values. Its clock
        stands still unless the test moves it (`clockMicros`). */
    struct RecordingOwner
    {
        Calls calls;
        std::int64_t clockMicros = 0;
        RecordingLink link { calls };
        RecordingFilter hostTimeFilter { calls };
        RenderPace<ScriptedClock> renderPace { ScriptedClock { &clockMicros } };
        std::atomic<bool> linkEnabled { true };
        std::atomic<double> latencyOffsetMs { 0.0 };
        std::atomic<bool> startStopSync { false };
        std::int64_t lastSamplePos = -1;
        std::int32_t lastBlockSize = 0;
        bool linkDriven = false;
        bool linkWasOff = false;
        double sampleRate = 48000.0;

        double getSampleRate() const { return sampleRate; }

        /** Moves the clock on by a block's duration: blocks at real-time pace. */
        void advanceByBlock (int numSamples)
        {
            if (sampleRate > 0.0)
                clockMicros += std::llround (numSamples * 1.0e6 / sampleRate);
        }

        /** What the processor's prepareToPlay does to the synchronisation. */
        void prepareToPlay() { linkDriven = false; }
    };
}
