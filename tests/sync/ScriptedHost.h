#pragma once

#include "processor/TransportSnapshot.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace synctest
{
    /** A host's audio callbacks in scripted time: when each block is called,
        what its play-head says, and when its first sample truly plays.

        Callbacks come late by a uniform jitter of 0 to `jitterMicros`, so a
        mapping that estimates the callbacks' mean time is right when it
        answers the first sample's time plus half the jitter: that is a
        block's `truthMicros`. Scripted events shift it: a dropout (`step`)
        makes every later block play later; a render far ahead of real time
        has callbacks that say nothing about when its samples play (its
        truth is where real time would have put them). */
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
            std::uint32_t seed = 1;
        };

        explicit ScriptedHost (Settings settingsToUse)
            : settings (settingsToUse),
              blockMicros (settings.blockSize * 1.0e6 / settings.sampleRate),
              idealMicros (settings.startMicros),
              position (settings.startPosition),
              random (settings.seed != 0 ? settings.seed : 1u)
        {
        }

        /** Blocks at real-time pace, the transport playing (or stopped). */
        void play (int count, bool linkEnabled = true) { realTime (count, true, linkEnabled); }
        void halt (int count, bool linkEnabled = true) { realTime (count, false, linkEnabled); }

        void relocate (std::int64_t newPosition) { position = newPosition; }

        /** The next callback comes this much later than its jitter makes it. */
        void lateNextCallback (double micros) { extraLateness = micros; }

        /** A dropout: from now on every block plays this much later. */
        void step (double micros) { idealMicros += micros; }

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
                block.callMicros = std::llround (wall);
                block.truthMicros = idealMicros + settings.jitterMicros / 2.0;
                block.snapshot = snapshotHere (true);
                block.snapshot.nonRealtime = hostSaysSo;
                blocks.push_back (block);

                wall += blockMicros / speed;
                moveOn (true);
            }

            idealMicros = wall;
        }

        /** A device buffer of `perBuffer` blocks processed back to back each
            time the device asks for it: block j of a buffer is called 20 µs
            after block j - 1 instead of a block later. */
        void playInBuffers (int buffers, int perBuffer)
        {
            constexpr double backToBackMicros = 20.0;
            const auto meanOffset = settings.jitterMicros / 2.0 + (perBuffer - 1) / 2.0 * (backToBackMicros - blockMicros);

            for (int b = 0; b < buffers; ++b)
            {
                const auto bufferStart = idealMicros;

                for (int j = 0; j < perBuffer; ++j)
                {
                    Block block;
                    block.callMicros = std::llround (bufferStart + j * backToBackMicros + jitter());
                    block.truthMicros = idealMicros + meanOffset;
                    block.snapshot = snapshotHere (true);
                    blocks.push_back (block);
                    moveOn (true);
                }
            }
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
                block.callMicros = std::llround (idealMicros + jitter() + extraLateness);
                block.truthMicros = idealMicros + settings.jitterMicros / 2.0;
                block.snapshot = snapshotHere (playing);
                block.linkEnabled = linkEnabled;
                blocks.push_back (block);

                extraLateness = 0.0;
                moveOn (playing);
            }
        }

        TransportSnapshot snapshotHere (bool playing) const
        {
            TransportSnapshot s;
            s.isPlaying = playing;
            s.hasSamplePosition = true;
            s.samplePosition = position;
            s.numSamples = settings.blockSize;
            s.tempo = settings.bpm;
            s.ppq = static_cast<double> (position) / settings.sampleRate * settings.bpm / 60.0;
            return s;
        }

        void moveOn (bool playing)
        {
            idealMicros += blockMicros;
            if (playing)
                position += settings.blockSize;
        }

        double jitter()
        {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            return static_cast<double> (random) / 4294967296.0 * settings.jitterMicros;
        }

        const double blockMicros;
        double idealMicros;
        std::int64_t position;
        double extraLateness = 0.0;
        std::uint32_t random;
    };
}
