// Whatever a host's play-head reports, block after block, through the real
// processor: the capture of the position, the synchronisation of a Link
// session and the values published for the editor.
//
// Most inputs run on instances whose Link sessions are offline: the switch is
// on, so every block goes through Link's capture, session-state arithmetic
// and commit exactly as in a session, but no network traffic, peer or
// measurement runs beside them. That keeps an input cheap and its coverage its
// own (Link's network threads would otherwise add coverage of their own to
// whatever input happens to run, which the fuzzer takes for news). One input
// in `joinedShare`, chosen by its bytes so that a finding reproduces, runs on
// two instances whose sessions are joined and peers of each other on
// loopback.
//
// The input is a list of 16-byte records (fuzz/playhead_seeds.py writes the
// seed corpus in this format):
//   byte 0      what happens: 0-3 a block with a position, 4 a block whose
//               play-head gives no position, 5 a block without a play-head,
//               6 a new sample rate (and prepareToPlay), 7 a setting the
//               editor changes (byte 3 picks: the Link switch, start/stop
//               with the host, or the output-latency offset, any double)
//   byte 1      flags: 1 playing, 2 recording, 4 time in samples present,
//               8 tempo present, 16 ppq present, 32 other fields present
//   byte 2      block size (index into blockSizes)
//   byte 3-5    where the time in samples, the tempo and the ppq come from
//               (see sampleFrom and doubleFrom); for a sample-rate record,
//               byte 3 picks the rate
//   byte 6      how many times the record repeats (1 to 32)
//   byte 7      which instance: even the plain host, odd an Ableton Live host
//   byte 8-15   a raw 64-bit value that the selectors may use
//
// Checked after every block: the published tempo and beat fraction stay
// finite and in range, and no invalid floating-point operation happens in
// processBlock (the FPU traps on one: a conversion of a non-finite or
// out-of-range double to an integer, in our code or in Link's headers with
// the values we pass, or a NaN made from numbers, stops the fuzzer with the
// stack). At the end of each
// input the Link session still has a tempo in Link's range.
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;
    using Limits = std::numeric_limits<double>;
    using Int64Limits = std::numeric_limits<std::int64_t>;

    constexpr std::size_t recordSize = 16;
    constexpr int maxBlocksPerInput = 4096;
    constexpr int maxBlockSize = 8192;

    constexpr std::array<int, 16> blockSizes { 0, 1, 2, 15, 16, 32, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096, maxBlockSize };

    constexpr std::array<double, 16> sampleRates { 48000.0, 44100.0, 96000.0, 192000.0, 22050.0, 8000.0, 0.0, -48000.0,
                                                   Limits::quiet_NaN(), Limits::infinity(), 1.0, 1.0e-300,
                                                   1.0e9, 1.0e300, Limits::denorm_min(), 384000.0 };

    constexpr std::array<double, 16> interestingDoubles { 0.0, -0.0, 1.0, -1.0, 120.0, 20.0, 999.0, 1.0e-300,
                                                          Limits::denorm_min(), 1.0e300, Limits::max(), Limits::infinity(),
                                                          -Limits::infinity(), Limits::quiet_NaN(), 1.0e13, -0.5 };

    constexpr std::array<std::int64_t, 16> interestingSamples { 0, -1, 1, Int64Limits::min(), Int64Limits::max(),
                                                                Int64Limits::max() - 1000, std::int64_t { 1 } << 53,
                                                                (std::int64_t { 1 } << 53) + 1, std::int64_t { 1 } << 62,
                                                                -(std::int64_t { 1 } << 62), 1'000'000'000'000,
                                                                48000, 47999, 1'513'728'000'000, -48000, 4096 };

    void require (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "play-head fuzzer: %s\n", what);
            std::abort();
        }
    }

    struct Record
    {
        std::uint8_t action, flags, blockSize, samplesFrom, bpmFrom, ppqFrom, repeat, instance;
        std::uint64_t raw;

        static Record read (const std::uint8_t* bytes)
        {
            Record r {};
            r.action = bytes[0] % 8;
            r.flags = bytes[1];
            r.blockSize = bytes[2];
            r.samplesFrom = bytes[3];
            r.bpmFrom = bytes[4];
            r.ppqFrom = bytes[5];
            r.repeat = static_cast<std::uint8_t> (1 + bytes[6] % 32);
            r.instance = bytes[7] % 2;
            std::memcpy (&r.raw, bytes + 8, sizeof (r.raw));
            return r;
        }

        /** The raw bits as a double. A signalling NaN is made quiet: merely
            testing one (std::isfinite) raises the invalid flag, which the
            trap would take for a fault, while it changes nothing. */
        double rawAsDouble() const
        {
            double value = 0.0;
            std::memcpy (&value, &raw, sizeof (value));
            return std::isnan (value) ? std::numeric_limits<double>::quiet_NaN() : value;
        }
    };

    /** The host's play-head: answers what the current record says. */
    class FuzzedPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };

    /** One plug-in instance as a host runs it, with what the host reported
        last, so that records can continue a running transport. */
    struct Instance
    {
        explicit Instance (bool abletonLive) : processor (abletonLive), buffer (2, maxBlockSize) {}

        /** Back to a known state, so that an input means the same whatever
            ran before it: a prepared stopped host at 48 kHz, the switch on. */
        void reset()
        {
            processor.linkEnabled.store (true);
            processor.startStopSync.store (false);
            processor.latencyOffsetMs.store (0.0);
            prepare (48000.0);
            PositionInfo stopped;
            stopped.setTimeInSamples (0);
            stopped.setBpm (120.0);
            stopped.setPpqPosition (0.0);
            playHead.position = stopped;
            processor.setPlayHead (&playHead);
            lastSamples = 0;
            lastBlockSize = 0;
            lastPpq = 0.0;
            process (512);
        }

        void prepare (double rate)
        {
            sampleRate = rate;
            processor.setRateAndBufferSizeDetails (rate, maxBlockSize);
            processor.prepareToPlay (rate, maxBlockSize);
        }

        void process (int numSamples)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
            midi.clear();

            feclearexcept (FE_ALL_EXCEPT);
            feenableexcept (FE_INVALID);
            processor.processBlock (block, midi);
            fedisableexcept (FE_INVALID);

            checkPublishedValues();
            lastBlockSize = numSamples;
        }

        void checkPublishedValues() const
        {
            const auto tempo = processor.hostTempo.load();
            const auto fraction = processor.beatFraction.load();
            require (std::isfinite (tempo) && tempo > 0.0, "published tempo not finite and positive");
            require (fraction >= 0.0 && fraction < 1.0, "published beat fraction outside [0, 1)");
        }

        void checkSession() const
        {
            const auto state = processor.link.captureAppSessionState();
            const auto now = processor.link.clock().micros();
            require (state.tempo() >= 20.0 && state.tempo() <= 999.0, "session tempo outside Link's range");
            require (std::isfinite (state.beatAtTime (now, 4.0)), "session beat not finite");
        }

        TimeCodeGeneratorAudioProcessor processor;
        FuzzedPlayHead playHead;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        double sampleRate = 48000.0;
        std::int64_t lastSamples = 0;
        int lastBlockSize = 0;
        double lastPpq = 0.0;
    };

    /** A plain host's instance and an Ableton Live host's, their sessions
        joined (at once, rather than at the first timer tick) or offline. */
    using Pair = std::array<std::unique_ptr<Instance>, 2>;

    Pair makePair (bool joined)
    {
        Pair pair { std::make_unique<Instance> (false), std::make_unique<Instance> (true) };

        for (auto& instance : pair)
            instance->processor.link.enable (joined);

        return pair;
    }

    /** JUCE's message thread (this thread) and two pairs of instances, each
        a plain host and an Ableton Live host: one pair's sessions joined and
        peers of each other, the other's offline. */
    struct Harness
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Pair joined = makePair (true);
        Pair offline = makePair (false);
        std::uint64_t inputs = 0;

        /** The processors' once-a-second check joins every session whose
            switch is on: after the message thread has run, the offline pair
            is taken offline again. */
        void letTheMessageThreadRun()
        {
            vnxtest::pumpMessages (1);

            for (auto& instance : offline)
                instance->processor.link.enable (false);
        }
    };

    constexpr std::uint32_t joinedShare = 16;

    /** FNV-1a over the input: which pair an input runs on. */
    bool runsJoined (const std::uint8_t* data, std::size_t size)
    {
        std::uint32_t hash = 2166136261u;

        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 16777619u;

        return hash % joinedShare == 0;
    }

    Harness* harness = nullptr;

    std::int64_t sampleFrom (std::uint8_t selector, const Record& r, const Instance& instance)
    {
        switch (selector % 32)
        {
            case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
                return static_cast<std::int64_t> (r.raw);
            case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
                // The transport runs on: where the previous block ended.
                return static_cast<std::int64_t> (static_cast<std::uint64_t> (instance.lastSamples)
                                                  + static_cast<std::uint64_t> (instance.lastBlockSize));
            default:
                return interestingSamples[selector % 16];
        }
    }

    double doubleFrom (std::uint8_t selector, const Record& r, double runningOn)
    {
        switch (selector % 32)
        {
            case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
                return r.rawAsDouble();
            case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
                return runningOn;
            default:
                return interestingDoubles[selector % 16];
        }
    }

    PositionInfo positionFor (const Record& r, Instance& instance, int numSamples)
    {
        PositionInfo info;
        info.setIsPlaying ((r.flags & 1) != 0);
        info.setIsRecording ((r.flags & 2) != 0);

        const auto bpm = doubleFrom (r.bpmFrom, r, 120.0);

        if ((r.flags & 4) != 0)
        {
            const auto samples = sampleFrom (r.samplesFrom, r, instance);
            info.setTimeInSamples (samples);
            instance.lastSamples = samples;
        }

        if ((r.flags & 8) != 0)
            info.setBpm (bpm);

        if ((r.flags & 16) != 0)
        {
            const auto step = static_cast<double> (numSamples) / instance.sampleRate * bpm / 60.0;
            const auto ppq = doubleFrom (r.ppqFrom, r, instance.lastPpq + step);
            info.setPpqPosition (ppq);
            instance.lastPpq = ppq;
        }

        if ((r.flags & 32) != 0)
        {
            // Fields the processor copies but does not read.
            const auto value = r.rawAsDouble();
            info.setTimeInSeconds (value);
            info.setPpqPositionOfLastBarStart (value);
            info.setBarCount (static_cast<std::int64_t> (r.raw));
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { static_cast<int> (r.raw & 0xff), 0 });
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { value, -value });
            info.setHostTimeNs (r.raw);
            info.setIsLooping (true);
        }

        return info;
    }

    /** What the editor's switch and menu change, the offset as any double
        (the audio thread must take only a valid one). */
    void changeSetting (const Record& r, TimeCodeGeneratorAudioProcessor& processor)
    {
        switch (r.samplesFrom % 3)
        {
            case 0: processor.linkEnabled.store (! processor.linkEnabled.load()); break;
            case 1: processor.startStopSync.store (! processor.startStopSync.load()); break;
            default: processor.latencyOffsetMs.store (doubleFrom (r.bpmFrom, r, 12.5)); break;
        }
    }

    void run (const Record& r, Instance& instance, int& blocks)
    {
        const auto numSamples = blockSizes[r.blockSize % blockSizes.size()];

        switch (r.action)
        {
            case 6:
                instance.prepare (sampleRates[r.samplesFrom % sampleRates.size()]);
                return;

            case 7:
                changeSetting (r, instance.processor);
                return;

            default:
                break;
        }

        for (int i = 0; i < r.repeat && blocks < maxBlocksPerInput; ++i, ++blocks)
        {
            if (r.action == 5)
            {
                instance.processor.setPlayHead (nullptr);
                instance.process (numSamples);
                instance.processor.setPlayHead (&instance.playHead);
                continue;
            }

            instance.playHead.position = (r.action == 4) ? juce::Optional<PositionInfo>()
                                                          : juce::Optional<PositionInfo> (positionFor (r, instance, numSamples));
            instance.process (numSamples);
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    juce::ignoreUnused (argc);
    vnxtest::refuseUnlessNetworkIsolated (*argv != nullptr ? (*argv)[0] : "playhead_fuzzer");

    // Deleted at exit, after the last input: the instances leave the
    // session and join Link's threads before JUCE shuts down.
    static std::unique_ptr<Harness> owner = std::make_unique<Harness>();
    harness = owner.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& instances = runsJoined (data, size) ? harness->joined : harness->offline;

    for (auto& instance : instances)
        instance->reset();

    int blocks = 0;

    for (std::size_t offset = 0; offset + recordSize <= size && blocks < maxBlocksPerInput; offset += recordSize)
    {
        const auto record = Record::read (data + offset);
        run (record, *instances[record.instance], blocks);
    }

    for (auto& instance : instances)
        instance->checkSession();

    // Now and then let the message thread deliver what has piled up (the
    // processors' timers, the About windows' messages).
    if (++harness->inputs % 256 == 0)
        harness->letTheMessageThreadRun();

    return 0;
}
