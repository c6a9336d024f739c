#pragma once

#include "processor/SeqLockValue.h"
#include "support/ScriptedPlayHead.h"

#include <ableton/Link.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

class TimeCodeGeneratorAudioProcessor;

namespace synctest
{
    /** A host's audio thread: calls processBlock at real-time pace on a
        thread of its own, with a scripted play-head that follows a simple
        transport (play, stop, tempo, locate). The test drives the transport
        from any thread; the driver applies a change at the next block.

        Block k's first sample plays at the ideal time start + k x block
        duration on Link's clock; the callback comes at that time plus an
        optional jitter (like a real audio thread woken a little late). */
    class HostDriver
    {
    public:
        struct Settings
        {
            double sampleRate = 48000.0;
            int blockSize = 256;
            double jitterMicros = 0.0;      // uniform callback delay, 0 to this
            double spikeChance = 0.0;       // chance per block of a late callback
            double spikeMicros = 0.0;       // extra delay of a late callback
            std::uint32_t seed = 1;
            int realtimePriority = 0;       // SCHED_FIFO priority of the audio thread, 0 for none
        };

        /** Where the host's beat grid starts: ppq at an ideal time, with the
            tempo since then. Renewed at every start, stop, tempo change and locate. */
        struct Anchor // a plain aggregate: it is published through SeqLockValue
        {
            bool playing;
            double timeMicros;
            double ppq;
            double tempo;
            std::int64_t samplePosition;
            std::int64_t block;
            bool afterLocate;
        };

        /** What one block was, handed to onBlock on the audio thread. */
        struct BlockInfo
        {
            std::int64_t index = 0;
            double idealMicros = 0.0;   // when its first sample plays
            double callMicros = 0.0;    // when processBlock was called
            double processNanos = 0.0;  // how long processBlock took
            double ppq = 0.0;
            double tempo = 0.0;
            bool playing = false;
            Anchor anchor {};
        };

        HostDriver (TimeCodeGeneratorAudioProcessor& processorToDrive, Settings settingsToUse);
        ~HostDriver();

        /** Starts the audio thread (the processor must be prepared). */
        void start();
        /** Stops and joins the audio thread. */
        void stop();

        void setPlaying (bool shouldPlay) { wantedPlaying.store (shouldPlay); }
        void setTempo (double bpm) { wantedTempo.store (bpm); }
        void locate (double ppq) { wantedLocate.store (ppq); }

        /** A dropout: from the next block on, every callback comes this much later. */
        void delayBy (double micros) { wantedDelay.store (micros); }
        /** Blocks back to back, as fast as they go (a render the host does not
            announce); afterwards the pace of real time resumes from then. */
        void setFreewheel (bool shouldFreewheel) { freewheel.store (shouldFreewheel); }

        Anchor anchor() const { return published.load(); }
        std::int64_t blocksProcessed() const { return blocks.load(); }

        /** Whether the audio thread got the real-time priority it asked for. */
        bool runsAtRealtimePriority() const { return realtime.load(); }

        /** The disturbance the machine caused the last `count` blocks (at most
            `latenessHistory`), in microseconds: the worst of how long after
            its ideal time each block's processBlock call ended. The
            processor's clock reads fall within those calls, so a block whose
            call ended this late was timed at most this late. */
        double worstLatenessOfLast (int count) const;

        /** The longest processBlock call of the last `count` blocks, in
            microseconds: the part of the lateness that the processor itself
            (or the machine pre-empting it) took. */
        double longestCallOfLast (int count) const;

        static constexpr int latenessHistory = 2048;

        /** The host's beat at a Link time, on the current anchor's grid. */
        double hostBeatAt (std::chrono::microseconds linkTime) const;

        /** Link's clock, the one the processor's filter reads. */
        std::chrono::microseconds now() const { return clock.micros(); }

        /** Called on the audio thread once, after its buffers are made and
            before its first block. */
        std::function<void()> onThreadStart;
        /** Called on the audio thread after every block. */
        std::function<void (const BlockInfo&)> onBlock;

    private:
        void run();
        void applyWantedTransport (std::int64_t blockIndex, double idealMicros);
        void renewAnchor (std::int64_t blockIndex, double idealMicros, bool afterLocate);
        double jitterFor (std::uint32_t& state) const;

        TimeCodeGeneratorAudioProcessor& processor;
        const Settings settings;
        ableton::link::platform::Clock clock;
        vnxtest::ScriptedPlayHead playHead;

        std::atomic<bool> wantedPlaying { false };
        std::atomic<double> wantedTempo { 120.0 };
        std::atomic<double> wantedLocate;
        std::atomic<double> wantedDelay { 0.0 };
        std::atomic<bool> freewheel { false };

        // Audio thread only: the transport at the current block, and the
        // anchor of the grid it is on.
        Anchor current {};
        Anchor segment {};
        double blockMicros = 0.0;

        SeqLockValue<Anchor> published { Anchor {} };
        std::array<std::atomic<float>, latenessHistory> lateness {};
        std::array<std::atomic<float>, latenessHistory> callDuration {};

        static double worstOfLast (const std::array<std::atomic<float>, latenessHistory>& history,
                                   std::int64_t processed, int count);
        std::atomic<std::int64_t> blocks { 0 };
        std::atomic<bool> running { false };
        std::atomic<bool> realtime { false };
        std::thread thread;
    };
}
