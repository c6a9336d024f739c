#pragma once

#include "processor/TransportSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace synctest
{
    /** A host's audio callbacks in scripted time: when each block is called,
        what its play-head says, and when the device's period for it truly
        began.

        The device plays its samples on a line: `driftPpm` fast against the
        clock, and moved for good by a dropout (`step`). A block's
        `truthMicros` is the time of its first sample on that line. Callbacks
        come late by a uniform jitter of 0 to `jitterMicros` (and by any
        lateness scripted on top), never early, and never before the callback
        before them has been processed (`processingMicros`): a callback held
        up is followed by the ones behind it back to back. Blocks processed
        back to back within a device period (sub-blocks of a split cycle, a
        burst, a render) are called when the host gets to them; their truth
        is still their first sample's place on the line. */
    class ScriptedHost
    {
    public:
        struct Block
        {
            std::int64_t callMicros = 0;
            double truthMicros = 0.0;
            TransportSnapshot snapshot;
            bool linkEnabled = true;
        };

        struct Settings
        {
            double sampleRate = 48000.0;
            int blockSize = 256;
            double startMicros = 1.0e9;      // the clock at the first block (machine uptime)
            std::int64_t startPosition = 0;  // samples
            double bpm = 120.0;
            double jitterMicros = 250.0;
            double driftPpm = 0.0;           // the device's clock against the system's
            bool hasSamplePosition = true;   // false: the play-head gives none
            std::uint32_t seed = 1;
        };

        /** How long the host takes to process a block before the next can be called. */
        static constexpr double processingMicros = 20.0;

        explicit ScriptedHost (Settings settingsToUse)
            : settings (settingsToUse),
              microsPerSample (1.0e6 / (settings.sampleRate * (1.0 + settings.driftPpm * 1.0e-6))),
              blockMicros (settings.blockSize * microsPerSample),
              idealMicros (settings.startMicros),
              position (settings.startPosition),
              random (settings.seed != 0 ? settings.seed : 1u)
        {
        }

        /** Blocks at real-time pace, the transport playing (or stopped). */
        void play (int count, bool linkEnabled = true) { realTime (count, true, linkEnabled); }
        void halt (int count, bool linkEnabled = true) { realTime (count, false, linkEnabled); }

        void relocate (std::int64_t newPosition) { position = newPosition; }

        /** Blocks at real-time pace whose play-head says the host plays but
            gives the same position each time (a host that pauses without
            saying it stopped): the device plays on. */
        void stand (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Block block;
                block.callMicros = nextCallAt (idealMicros + jitter());
                block.truthMicros = idealMicros;
                block.snapshot = snapshotHere (true, settings.blockSize);
                blocks.push_back (block);
                moveOn (false, settings.blockSize);
            }
        }

        /** The next callback comes this much later than its jitter makes it. */
        void lateNextCallback (double micros) { extraLateness = micros; }

        /** A busy core: the next `count` blocks are each called late by
            `fromMicros` to `toMicros` (uniform) on top of their jitter. */
        void playLate (int count, double fromMicros, double toMicros)
        {
            for (int i = 0; i < count; ++i)
            {
                lateNextCallback (fromMicros + uniform() * (toMicros - fromMicros));
                play (1);
            }
        }

        /** A dropout: from now on every block plays this much later (or
            earlier: the callbacks then catch up back to back). */
        void step (double micros) { idealMicros += micros; }

        /** Play starts with `count` blocks processed back to back at `speed`
            times real time (pre-roll, render-ahead, a starved thread catching
            up); the device's next period then begins a block after the burst,
            and real time goes on from there. The burst's blocks lie on the
            line of the real-time ones. */
        void burstAtStart (int count, double speed)
        {
            const auto wall = idealMicros;
            idealMicros = wall + count * blockMicros / speed + blockMicros - count * blockMicros;

            for (int i = 0; i < count; ++i)
            {
                Block block;
                block.callMicros = nextCallAt (wall + i * blockMicros / speed);
                block.truthMicros = idealMicros;
                block.snapshot = snapshotHere (true, settings.blockSize);
                blocks.push_back (block);
                moveOn (true, settings.blockSize);
            }
        }

        /** Cycles of `blockSize` samples, each processed as the pieces
            `split` gives (sizes summing to the cycle; a 0 is a call without
            samples) back to back, the first when the device asks for it. */
        void playSplit (int cycles, const std::function<std::vector<int> (std::uint32_t&)>& split)
        {
            for (int c = 0; c < cycles; ++c)
            {
                const auto pieces = split (random);
                auto call = std::max (idealMicros + jitter(), lastCall + processingMicros);

                for (const auto size : pieces)
                    playPiece (call, size);
            }
        }

        /** One piece of a cycle, called at `call`; the next piece's call
            comes once this one has been processed. */
        void playPiece (double& call, int size)
        {
            Block block;
            block.callMicros = std::llround (call);
            block.truthMicros = idealMicros;
            block.snapshot = snapshotHere (true, size);
            blocks.push_back (block);
            lastCall = call;
            call += processingMicros;
            moveOn (true, size);
        }

        /** Cycles of `blockSize` samples playing a loop from `loopStart` to
            `loopEnd`: a cycle that reaches the loop's end is processed as two
            blocks back to back, the second from the loop's start, as hosts
            split a cycle at a loop point. */
        void playLoop (int cycles, std::int64_t loopStart, std::int64_t loopEnd)
        {
            for (int c = 0; c < cycles; ++c)
            {
                auto call = std::max (idealMicros + jitter(), lastCall + processingMicros);

                for (auto left = settings.blockSize; left > 0;)
                {
                    if (position >= loopEnd)
                        position = loopStart;

                    const auto size = static_cast<int> (std::min<std::int64_t> (left, loopEnd - position));
                    playPiece (call, size);
                    left -= size;
                }
            }
        }

        /** A render: callbacks back to back at `speed` times real time, the
            transport playing; the host says so or not. The first comes
            `stallMicros` late (JACK stalls its graph while it switches to
            freewheeling). Real time then resumes where the wall clock has
            got to. */
        void render (int count, double speed, bool hostSaysSo, double stallMicros = 0.0)
        {
            auto wall = idealMicros + stallMicros;

            for (int i = 0; i < count; ++i)
            {
                Block block;
                block.callMicros = nextCallAt (wall);
                block.truthMicros = idealMicros;
                block.snapshot = snapshotHere (true, settings.blockSize);
                block.snapshot.nonRealtime = hostSaysSo;
                blocks.push_back (block);

                wall += blockMicros / speed;
                moveOn (true, settings.blockSize);
            }

            idealMicros = wall;
        }

        /** Cycles of `blockSize` samples, each followed by a call without
            samples at the next block's position (a host flushing events or
            parameters between callbacks, its buses connected): it comes
            `fraction` of the device's period after the cycle's start (0 to
            1, from `at`), once that cycle's callback has been processed. */
        void playWithFlushes (int cycles, const std::function<double (std::uint32_t&)>& at)
        {
            for (int c = 0; c < cycles; ++c)
            {
                const auto cycleStart = idealMicros;
                play (1);

                Block flush;
                flush.callMicros = nextCallAt (cycleStart + at (random) * blockMicros);
                flush.truthMicros = idealMicros;
                flush.snapshot = snapshotHere (true, 0);
                blocks.push_back (flush);
            }
        }

        /** From now on the play-head gives a sample position, or none. */
        void givePositions (bool give) { hasSamplePosition = give; }

        /** A device buffer of `perBuffer` blocks processed back to back each
            time the device asks for it. */
        void playInBuffers (int buffers, int perBuffer)
        {
            playSplit (buffers, [perBuffer, size = settings.blockSize] (std::uint32_t&)
                       { return std::vector<int> (static_cast<std::size_t> (perBuffer), size); });
        }

        std::size_t size() const { return blocks.size(); }

        const Settings settings;
        std::vector<Block> blocks;

    private:
        void realTime (int count, bool playing, bool linkEnabled)
        {
            for (int i = 0; i < count; ++i)
            {
                Block block;
                block.callMicros = nextCallAt (idealMicros + jitter() + extraLateness);
                block.truthMicros = idealMicros;
                block.snapshot = snapshotHere (playing, settings.blockSize);
                block.linkEnabled = linkEnabled;
                blocks.push_back (block);

                extraLateness = 0.0;
                moveOn (playing, settings.blockSize);
            }
        }

        /** Not before the callback before has been processed. */
        std::int64_t nextCallAt (double wanted)
        {
            lastCall = std::max (wanted, lastCall + processingMicros);
            return std::llround (lastCall);
        }

        TransportSnapshot snapshotHere (bool playing, int numSamples) const
        {
            TransportSnapshot s;
            s.isPlaying = playing;
            s.hasSamplePosition = hasSamplePosition;
            s.samplePosition = hasSamplePosition ? position : 0;
            s.numSamples = numSamples;
            s.tempo = settings.bpm;
            s.ppq = static_cast<double> (position) / settings.sampleRate * settings.bpm / 60.0;
            return s;
        }

        void moveOn (bool playing, int numSamples)
        {
            idealMicros += numSamples * microsPerSample;
            if (playing)
                position += numSamples;
        }

        double uniform()
        {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            return static_cast<double> (random) / 4294967296.0;
        }

        double jitter() { return uniform() * settings.jitterMicros; }

        const double microsPerSample;
        const double blockMicros;
        double lastCall = -1.0e300;
        double idealMicros;
        std::int64_t position;
        double extraLateness = 0.0;
        std::uint32_t random;
        bool hasSamplePosition = settings.hasSamplePosition;
    };
}
