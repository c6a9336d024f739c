/*
 * Simulates a host's audio thread: start spawns a thread that lays a grid of ideal block times on
 * Link's clock and, for each block, applies the transport requests posted through atomics, sleeps
 * until the jittered callback time, calls processBlock and records lateness and call length in
 * ring buffers. The transport lives in current, touched by the audio thread only; each change
 * renews an anchor that is published through SeqLockValue, where anchor() and hostBeatAt read it
 * from other threads. The destructor stops and joins the thread before it unhooks the play-head.
 */
#include "HostDriver.h"

#include "processor/TimeCodeGeneratorAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <pthread.h>
#include <sched.h>

namespace synctest
{
    HostDriver::HostDriver (TimeCodeGeneratorAudioProcessor& processorToDrive, Settings settingsToUse)
        : processor (processorToDrive),
          settings (settingsToUse),
          wantedLocate (std::numeric_limits<double>::quiet_NaN())
    {
        // Block length in microseconds, e.g. 256 samples at 48000 Hz gives 5333.33 us.
        blockMicros = settings.blockSize * 1.0e6 / settings.sampleRate;
        processor.setPlayHead (&playHead);
    }

    HostDriver::~HostDriver()
    {
        stop();
        processor.setPlayHead (nullptr);
    }

    void HostDriver::start()
    {
        // exchange makes a second start while running a no-op.
        if (running.exchange (true))
            return;

        thread = std::thread ([this] { run(); });
    }

    void HostDriver::stop()
    {
        // run checks this once per block, so the thread ends after the block in progress; join
        // waits for that.
        running.store (false);

        if (thread.joinable())
            thread.join();
    }

    double HostDriver::hostBeatAt (std::chrono::microseconds linkTime) const
    {
        const auto a = anchor();

        // While stopped the beat stays at the anchor's ppq whatever the time.
        if (! a.playing)
            return a.ppq;

        // E.g. anchor at ppq 4, 1000000 us, 120 bpm: at 1500000 us this gives 4 + 0.5e6 / 60e6 x
        // 120 = 5.
        return a.ppq + (static_cast<double> (linkTime.count()) - a.timeMicros) / 60.0e6 * a.tempo;
    }

    double HostDriver::worstOfLast (const std::array<std::atomic<float>, latenessHistory>& history,
                                    std::int64_t processed, int count)
    {
        // The window is clamped to the history size and to the blocks done: 10 blocks processed
        // with count 100 scans slots 0 to 9; no blocks, or count 0 or less, gives 0.0.
        const auto first = std::max<std::int64_t> (0, processed - std::min (count, latenessHistory));
        double worst = 0.0;

        for (auto k = first; k < processed; ++k)
            worst = std::max (worst, static_cast<double> (history[static_cast<size_t> (k % latenessHistory)].load (std::memory_order_relaxed)));

        return worst;
    }

    double HostDriver::worstLatenessOfLast (int count) const
    {
        // The acquire load pairs with the release fetch_add in run, so the slots below this count
        // are seen as written.
        return worstOfLast (lateness, blocks.load (std::memory_order_acquire), count);
    }

    double HostDriver::longestCallOfLast (int count) const
    {
        return worstOfLast (callDuration, blocks.load (std::memory_order_acquire), count);
    }

    void HostDriver::renewAnchor (std::int64_t blockIndex, double idealMicros, bool afterLocate)
    {
        // current has already been carried forward to this block; segment and the published copy
        // take it as the new grid start.
        current.timeMicros = idealMicros;
        current.block = blockIndex;
        current.afterLocate = afterLocate;
        segment = current;
        published.store (segment);
    }

    void HostDriver::applyWantedTransport (std::int64_t blockIndex, double idealMicros)
    {
        // Carry the transport forward to this block on the old anchor first.
        const auto elapsedBlocks = blockIndex - current.block;

        // Position moves only while playing. E.g. 3 blocks of 256 at 48 kHz and 120 bpm add 768
        // samples and 0.032 ppq.
        if (current.playing)
        {
            current.samplePosition += elapsedBlocks * settings.blockSize;
            current.ppq += static_cast<double> (elapsedBlocks * settings.blockSize) / settings.sampleRate
                           * current.tempo / 60.0;
        }

        current.block = blockIndex;
        current.timeMicros = idealMicros;

        const auto playing = wantedPlaying.load();
        const auto tempo = wantedTempo.load();
        // Swapping in NaN consumes the request, so a locate applies once; NaN means none is
        // pending.
        const auto locateTo = wantedLocate.exchange (std::numeric_limits<double>::quiet_NaN());
        bool changed = false;
        bool located = false;

        if (tempo != current.tempo)
        {
            current.tempo = tempo;
            changed = true;
        }

        if (! std::isnan (locateTo))
        {
            current.ppq = locateTo;
            // The new tempo is already set, so it is used here: ppq 8 at 120 bpm and 48 kHz gives
            // sample 192000.
            current.samplePosition = std::llround (locateTo * 60.0 / current.tempo * settings.sampleRate);
            changed = located = true;
        }

        if (playing != current.playing)
        {
            current.playing = playing;
            changed = true;
        }

        // Without a change the anchor stays, and segment keeps the grid of the last change.
        if (changed)
            renewAnchor (blockIndex, idealMicros, located);
    }

    double HostDriver::jitterFor (std::uint32_t& state) const
    {
        // An xorshift step; a zero state would stay zero, which is why run seeds with 1 when the
        // seed is 0. Dividing by 2^32 gives a value in [0, 1).
        const auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<double> (state) / 4294967296.0;
        };

        // Two draws per block: the uniform delay, then the spike test.
        auto jitter = next() * settings.jitterMicros;

        if (next() < settings.spikeChance)
            jitter += settings.spikeMicros;

        return jitter;
    }

    void HostDriver::run()
    {
        if (settings.realtimePriority > 0)
        {
            sched_param param {};
            param.sched_priority = settings.realtimePriority;
            // realtime records whether SCHED_FIFO was granted; without the privilege the thread
            // runs at normal priority.
            realtime.store (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0);
        }

        juce::AudioBuffer<float> buffer (2, settings.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        std::uint32_t randomState = settings.seed != 0 ? settings.seed : 1u;

        if (onThreadStart)
            onThreadStart();

        // The grid of ideal block times starts a little ahead, so that the
        // first callback is not already late.
        auto startMicros = static_cast<double> (clock.micros().count()) + 2000.0;
        bool wasFreewheeling = false;
        current.block = 0;
        current.timeMicros = startMicros;
        current.tempo = wantedTempo.load();
        segment = current;
        published.store (segment);

        for (std::int64_t k = 0; running.load (std::memory_order_relaxed); ++k)
        {
            // A delay is added to the grid's start, so every later block moves with it, which
            // makes the dropout lasting.
            startMicros += wantedDelay.exchange (0.0);
            const auto freewheeling = freewheel.load();

            // On leaving freewheel the grid is rebased so that block k's ideal time is now.
            if (wasFreewheeling && ! freewheeling)
                startMicros = static_cast<double> (clock.micros().count()) - static_cast<double> (k) * blockMicros;

            wasFreewheeling = freewheeling;

            const auto idealMicros = startMicros + static_cast<double> (k) * blockMicros;
            applyWantedTransport (k, idealMicros);

            playHead.position = vnxtest::hostPosition (current.playing, current.samplePosition,
                                                       current.tempo, current.ppq);

            const auto callAt = idealMicros + jitterFor (randomState);
            const auto wait = callAt - static_cast<double> (clock.micros().count());

            // A late callback (wait of zero or less) and freewheeling both call at once.
            if (wait > 0.0 && ! freewheeling)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<std::int64_t> (wait)));

            const auto before = std::chrono::steady_clock::now();
            const auto calledAt = static_cast<double> (clock.micros().count());
            processor.processBlock (buffer, midi);
            const auto took = std::chrono::steady_clock::now() - before;
            const auto endedMicros = static_cast<double> (clock.micros().count());

            const auto slot = static_cast<size_t> (k % latenessHistory);
            // Lateness runs from the ideal time to the call's end, so it includes jitter, sleep
            // overshoot and the call itself.
            lateness[slot].store (static_cast<float> (endedMicros - idealMicros), std::memory_order_relaxed);
            callDuration[slot].store (static_cast<float> (endedMicros - calledAt), std::memory_order_relaxed);
            // The release comes after both slots are stored.
            blocks.fetch_add (1, std::memory_order_release);

            if (onBlock)
            {
                BlockInfo info;
                info.index = k;
                info.idealMicros = idealMicros;
                info.callMicros = calledAt;
                info.processNanos = static_cast<double> (std::chrono::duration_cast<std::chrono::nanoseconds> (took).count());
                info.ppq = current.ppq;
                info.tempo = current.tempo;
                info.playing = current.playing;
                // The anchor handed out is the grid in effect for this block.
                info.anchor = segment;
                onBlock (info);
            }
        }
    }
}
