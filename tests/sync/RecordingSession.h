#pragma once

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

/** A stand-in for the Link session that the synchroniser drives, for the
    tests and the benchmarks alike: it keeps what the last block committed,
    and, when given a log, writes every call on it there as text. */
namespace synctest
{
    using Calls = std::vector<std::string>;

    /** Host times in the logged calls are read as sample times: the
        sequence tests' mapping answers origin + 1 ms per sample. */
    inline constexpr std::int64_t timeOrigin = 1'000'000'000;
    inline constexpr std::int64_t microsPerSample = 1000;

    inline std::string number (double value)
    {
        std::ostringstream out;
        out.precision (12);
        out << value;
        return out.str();
    }

    /** "@512" for sample 512's time, "@512+1us" for the nudge. */
    inline std::string at (std::chrono::microseconds time)
    {
        const auto offset = time.count() - timeOrigin;
        const auto samples = offset / microsPerSample;
        const auto rest = offset % microsPerSample;
        auto text = "@" + std::to_string (samples);
        return rest == 0 ? text : text + "+" + std::to_string (rest) + "us";
    }

    /** What a commit left in the session. */
    struct Commit
    {
        bool made = false;
        bool playing = false;
        std::int64_t hostMicros = 0; // the time the playing state was set at
        double tempo = 0.0;
        double beat = 0.0;
    };

    class RecordingSession
    {
    public:
        class State
        {
        public:
            State (Calls* logToUse, double beatExcessToReport) : log (logToUse), beatExcess (beatExcessToReport) {}

            void setTempo (double bpm, std::chrono::microseconds time)
            {
                kept.tempo = bpm;
                record ([&] { return "setTempo(" + number (bpm) + " " + at (time) + ")"; });
            }

            void forceBeatAtTime (double beat, std::chrono::microseconds time, double quantum)
            {
                kept.beat = beat;
                record ([&] { return "forceBeat(" + number (beat) + " " + at (time) + " q" + number (quantum) + ")"; });
            }

            /** Answers the forced beat plus the excess the test scripted, so
                that the nudge is taken (excess above 0) or not. */
            double beatAtTime (std::chrono::microseconds time, double quantum) const
            {
                record ([&] { return "beatAtTime(" + at (time) + " q" + number (quantum) + ")"; });
                return kept.beat + beatExcess;
            }

            void setIsPlaying (bool playing, std::chrono::microseconds time)
            {
                kept.playing = playing;
                kept.hostMicros = time.count();
                record ([&] { return std::string ("setIsPlaying(") + (playing ? "true" : "false") + " " + at (time) + ")"; });
            }

            Commit committed() const { return { true, kept.playing, kept.hostMicros, kept.tempo, kept.beat }; }

        private:
            template <typename Text>
            void record (Text&& text) const
            {
                if (log != nullptr)
                    log->push_back (text());
            }

            Calls* log;
            double beatExcess;
            Commit kept;
        };

        /** Without a log, nothing is written: long scripted runs stay cheap. */
        explicit RecordingSession (Calls* logToUse = nullptr) : log (logToUse) {}

        State captureAudioSessionState()
        {
            if (log != nullptr)
                log->push_back ("capture");
            return { log, beatExcess };
        }

        void commitAudioSessionState (const State& state)
        {
            if (log != nullptr)
                log->push_back ("commit");
            last = state.committed();
        }

        /** What the last block committed, if anything; forgets it. */
        Commit take()
        {
            const auto commit = last;
            last = {};
            return commit;
        }

        /** How far above the forced beat the session answers `beatAtTime`. */
        double beatExcess = 0.0;

    private:
        Calls* log;
        Commit last;
    };
}
