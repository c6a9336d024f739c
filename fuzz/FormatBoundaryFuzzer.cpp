// What hosts hand the plug-in, through the framework's real format wrappers
// (the LV2 and VST3 clients, compiled into this program with the project's
// patches): LV2 time:Position objects through the LV2 entry points, and VST3
// process data through the component's process call.
//
// The input is a list of 16-byte records (fuzz/format_seeds.py writes the
// seed corpus in this format):
//   byte 0      what happens: even an LV2 run, odd a VST3 process call
//   LV2 run:
//     byte 1    which keys the Position carries (bit k: key k of lv2Keys)
//     byte 2-3  each key's atom type, two bits a key (Int, Long, Float, Double)
//     byte 4    the run's length (index into blockSizes)
//     byte 5-6  each key's value, two bits a key: the host's running transport,
//               the beat within the bar where the key is time:beat (as some
//               hosts send it), a value from interestingDoubles (picked by
//               byte 7), or the raw bytes 8-15
//     byte 7    flags: 1 the object twice, 2 keys in reverse order, 4 a Blank
//               object, 8 no Position at all in this run, 16 the event late
//               in the run; the high nibble picks the interesting value
//   VST3 process call:
//     byte 1    ProcessContext flags (bit k: contextFlags[k]); bit 7 set and
//               byte 7 bit 1: no ProcessContext at all
//     byte 2    the call's numSamples (index into blockSizes; 16+ a raw value)
//     byte 3    output buses: count (0-3) in bits 0-1, bits 2-4 how their
//               channels are given (layoutKinds), bit 5 a null bus array,
//               bit 6-7 the input buses (none, one stereo, two, a null array)
//     byte 4-5  where the tempo and the musical position come from (running,
//               interesting, raw)
//     byte 6    how many times the record repeats (1 to 16)
//     byte 7    bit 0: offline processing; bit 1 see byte 1
//   bytes 8-15  a raw 64-bit value that the selectors may use
//
// Checked after every call: no crash and no sanitizer report (the build
// carries AddressSanitizer and UndefinedBehaviorSanitizer, whose float-cast
// check catches a conversion of a value out of range); the output channels
// the host handed over hold silence and the guard after each one is
// untouched; the processor's published tempo is finite and positive and its
// beat fraction in [0, 1); the Link session that the processor drives has a
// tempo in Link's range, a finite beat within the limits the synchroniser
// keeps (beats wrapped into 2^32, host times within an hour of their call),
// and its playing state's time within an hour of now.
#include "processor/LinkSynchroniser.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/NetworkGuard.h"
#include "support/UridMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The wrappers create the processor through createPluginFilter(); the link
// step renames that call to this function, which notes the processor made.
extern "C" juce::AudioProcessor* __real__Z18createPluginFilterv();
extern "C" juce::AudioProcessor* __wrap__Z18createPluginFilterv();

namespace
{
    using vnxtest::UridMap;

    /** The synchroniser as the plug-in builds it: its limits are the ones checked. */
    using PlatformClock = ableton::link::platform::Clock;
    using Synchroniser = LinkSynchroniser<ableton::Link, HostTimeMapping<PlatformClock>, RenderPace<PlatformClock>>;

    using Limits = std::numeric_limits<double>;
    using namespace Steinberg;

    constexpr std::size_t recordSize = 16;
    constexpr int maxCallsPerInput = 256;
    constexpr int preparedBlockSize = 512;
    constexpr int hostBufferSize = 8192;
    constexpr int guardSamples = 16;
    constexpr float canary = 0.5f;
    constexpr double sampleRate = 48000.0;
    constexpr double hourMicros = 3600.0e6;

    constexpr std::array<int, 16> blockSizes { 0, 1, 2, 15, 16, 32, 64, 100, 128, 256, 441, 512, 513, 1024, 2048, hostBufferSize };

    constexpr std::array<double, 16> interestingDoubles { 0.0, -0.0, 1.0, -1.0, 120.0, 3.0, 4.0, 1.0e-300,
                                                          Limits::denorm_min(), 1.0e300, Limits::max(), Limits::infinity(),
                                                          -Limits::infinity(), Limits::quiet_NaN(), 9.3e18, -0.5 };

    // The keys of a time:Position, in the order byte 1's bits name them.
    constexpr std::array<const char*, 8> lv2Keys { LV2_TIME__frame, LV2_TIME__speed, LV2_TIME__bar, LV2_TIME__barBeat,
                                                   LV2_TIME__beat, LV2_TIME__beatUnit, LV2_TIME__beatsPerBar,
                                                   LV2_TIME__beatsPerMinute };
    enum Key { frameKey, speedKey, barKey, barBeatKey, beatKey, beatUnitKey, beatsPerBarKey, bpmKey };

    constexpr std::array<uint32, 8> contextFlags { Vst::ProcessContext::kPlaying, Vst::ProcessContext::kTempoValid,
                                                   Vst::ProcessContext::kProjectTimeMusicValid,
                                                   Vst::ProcessContext::kBarPositionValid, Vst::ProcessContext::kTimeSigValid,
                                                   Vst::ProcessContext::kSystemTimeValid, Vst::ProcessContext::kCycleActive
                                                       | Vst::ProcessContext::kCycleValid,
                                                   Vst::ProcessContext::kRecording | Vst::ProcessContext::kSmpteValid };

    void require (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "format fuzzer: %s\n", what);
            std::abort();
        }
    }

    double rawAsDouble (std::uint64_t raw)
    {
        double value = 0.0;
        std::memcpy (&value, &raw, sizeof (value));
        return std::isnan (value) ? Limits::quiet_NaN() : value;
    }

    TimeCodeGeneratorAudioProcessor* lastCreated = nullptr;

    //==============================================================================
    /** The host's transport, moved on by every call: what a well-behaved host
        would report, for records to keep or to bend. */
    struct HostTransport
    {
        std::int64_t frame = 0;
        double bpm = 120.0;
        double beat = 0.0;

        void advance (int numSamples)
        {
            frame += numSamples;
            beat += numSamples * bpm / (60.0 * sampleRate);
        }
    };

    /** The host's audio buffers: channels with a guard after each, filled
        with a canary before each call; the plug-in must write silence over
        the block in each output channel it was given and nothing else. */
    struct HostChannels
    {
        static constexpr size_t length = hostBufferSize + guardSamples;

        HostChannels() : memory (4, std::vector<float> (length)), canaries (length, canary), zeros (length, 0.0f) {}

        // Whole buffers at a time (memcpy, memcmp): element loops under the
        // fuzzer's coverage instrumentation cost more than the plug-in's call.
        void fill()
        {
            for (auto& channel : memory)
                std::memcpy (channel.data(), canaries.data(), length * sizeof (float));
        }

        void check (const std::vector<int>& outputs, int numSamples) const
        {
            for (size_t c = 0; c < memory.size(); ++c)
            {
                const auto isOutput = std::find (outputs.begin(), outputs.end(), (int) c) != outputs.end();
                const auto silent = isOutput ? static_cast<size_t> (numSamples) : 0;
                const auto* data = memory[c].data();
                require (std::memcmp (data, zeros.data(), silent * sizeof (float)) == 0
                             && std::memcmp (data + silent, canaries.data(), (length - silent) * sizeof (float)) == 0,
                         "a host channel holds something else than silence or was written outside what was given");
            }
        }

        float* channel (int index) { return memory[(size_t) index].data(); }

        std::vector<std::vector<float>> memory;
        const std::vector<float> canaries, zeros;
    };

    /** Checks what the processor handed on: its published values and the
        Link session it drives. */
    void checkProcessor (const TimeCodeGeneratorAudioProcessor& processor)
    {
        const auto tempo = processor.hostTempo.load();
        const auto fraction = processor.beatFraction.load();
        require (std::isfinite (tempo) && tempo > 0.0, "published tempo not finite and positive");
        require (fraction >= 0.0 && fraction < 1.0, "published beat fraction outside [0, 1)");

        const auto state = processor.link.captureAppSessionState();
        const auto now = processor.link.clock().micros();
        require (state.tempo() >= 20.0 && state.tempo() <= 999.0, "session tempo outside Link's range");

        // A beat forced within beatWrap at a host time within an hour of now
        // is, now, within an hour's beats (at most 999 BPM) of it.
        const auto beat = state.beatAtTime (now, Synchroniser::linkQuantum);
        require (std::isfinite (beat) && std::abs (beat) < Synchroniser::beatWrap + 1.0e6, "session beat not finite or beyond the wrap");

        const auto playingSince = state.timeForIsPlaying();
        require (playingSince.count() == 0 || std::abs (static_cast<double> ((playingSince - now).count())) < hourMicros + 60.0e6,
                 "the playing state's time is more than an hour from its call");
    }

    //==============================================================================

    /** One LV2 instance through lv2_descriptor, as a host connects it. */
    class Lv2Host
    {
    public:
        Lv2Host()
        {
            descriptor = lv2_descriptor (0);
            require (descriptor != nullptr, "no LV2 descriptor");
            lv2_atom_forge_init (&forge, &urids.feature);

            static const int32_t maxBlock = preparedBlockSize;
            options = { { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlock },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
            const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
            const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

            lastCreated = nullptr;
            handle = descriptor->instantiate (descriptor, sampleRate, "/nonexistent", features);
            require (handle != nullptr && lastCreated != nullptr, "LV2 instantiation failed");
            processor = lastCreated;

            // Ports: two audio outputs, the atom input and output, latency,
            // freewheeling and enabled (the wrapper's order).
            descriptor->connect_port (handle, 0, channels.channel (0));
            descriptor->connect_port (handle, 1, channels.channel (1));
            descriptor->connect_port (handle, 2, atomIn.data());
            descriptor->connect_port (handle, 3, atomOut.data());
            descriptor->connect_port (handle, 4, &latency);
            descriptor->connect_port (handle, 5, &freeWheeling);
            descriptor->connect_port (handle, 6, &enabled);
            descriptor->activate (handle);

            for (const auto* key : lv2Keys)
                keyUrids.push_back (urids (key));
            position = urids (LV2_TIME__Position);
            blank = urids (LV2_ATOM__Blank);
            types = { urids (LV2_ATOM__Int), urids (LV2_ATOM__Long), urids (LV2_ATOM__Float), urids (LV2_ATOM__Double) };
        }

        ~Lv2Host()
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }

        Lv2Host (const Lv2Host&) = delete;
        Lv2Host& operator= (const Lv2Host&) = delete;

        /** A stopped transport at frame 0, so that an input means the same
            whatever ran before it. */
        void reset()
        {
            transport = {};
            std::array<std::uint8_t, recordSize> stop { 0, 0xff, 0xff, 0xff, 0, 0, 0, 0 };
            stop[1] = static_cast<std::uint8_t> (0xff & ~(1u << speedKey));
            run (stop.data());
        }

        void run (const std::uint8_t* r)
        {
            const auto numSamples = blockSizes[r[4] % blockSizes.size()];
            std::uint64_t raw = 0;
            std::memcpy (&raw, r + 8, sizeof (raw));

            writeSequence (r, raw, numSamples);
            auto& out = *reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            out.atom.type = 0;
            out.atom.size = static_cast<uint32_t> (atomOut.size() - sizeof (LV2_Atom));

            channels.fill();
            descriptor->run (handle, static_cast<uint32_t> (numSamples));
            channels.check ({ 0, 1 }, numSamples);
            checkProcessor (*processor);
            transport.advance (numSamples);
        }

        TimeCodeGeneratorAudioProcessor* processor = nullptr;

    private:
        double valueFor (int key, int mode, std::uint8_t pick, std::uint64_t raw) const
        {
            const auto beatsPerBar = 4.0;
            const auto bar = std::floor (transport.beat / beatsPerBar);
            const auto withinBar = transport.beat - bar * beatsPerBar;

            if (mode == 2)
                return interestingDoubles[pick % interestingDoubles.size()];
            if (mode == 3)
                return rawAsDouble (raw);

            switch (key)
            {
                case frameKey:       return static_cast<double> (transport.frame);
                case speedKey:       return 1.0;
                case barKey:         return bar;
                case barBeatKey:     return withinBar;
                case beatKey:        return mode == 1 ? std::floor (withinBar) : transport.beat;
                case beatUnitKey:    return 4.0;
                case beatsPerBarKey: return beatsPerBar;
                default:             return transport.bpm;
            }
        }

        void writeValue (LV2_URID type, double value, std::uint64_t raw, bool rawBits)
        {
            if (type == types[0])
                lv2_atom_forge_int (&forge, rawBits ? static_cast<int32_t> (raw) : toInteger<int32_t> (value));
            else if (type == types[1])
                lv2_atom_forge_long (&forge, rawBits ? static_cast<int64_t> (raw) : toInteger<int64_t> (value));
            else if (type == types[2])
                lv2_atom_forge_float (&forge, std::abs (value) < 3.0e38 || ! std::isfinite (value) ? static_cast<float> (value) : 3.0e38f);
            else
                lv2_atom_forge_double (&forge, value);
        }

        /** The host's own conversion, kept defined: a value out of range
            saturates. */
        template <typename Int>
        static Int toInteger (double value)
        {
            if (! (value == value))
                return 0;
            const auto limit = static_cast<double> (std::numeric_limits<Int>::max());
            return value >= limit ? std::numeric_limits<Int>::max()
                 : value <= -limit ? std::numeric_limits<Int>::min()
                 : static_cast<Int> (value);
        }

        void writeSequence (const std::uint8_t* r, std::uint64_t raw, int numSamples)
        {
            lv2_atom_forge_set_buffer (&forge, atomIn.data(), atomIn.size());
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            const auto flags = r[7];
            const auto copies = (flags & 8) != 0 ? 0 : (flags & 1) != 0 ? 2 : 1;
            const auto typeBits = static_cast<unsigned> (r[2] | (r[3] << 8));
            const auto modeBits = static_cast<unsigned> (r[5] | (r[6] << 8));

            for (int copy = 0; copy < copies; ++copy)
            {
                lv2_atom_forge_frame_time (&forge, (flags & 16) != 0 ? std::max (0, numSamples - 1) : 0);
                LV2_Atom_Forge_Frame objectFrame;
                lv2_atom_forge_object (&forge, &objectFrame, 0, position);

                // A Blank object is an Object with a blank id: written as such
                // by hosts of the older atom extension.
                if ((flags & 4) != 0)
                    lv2_atom_forge_deref (&forge, objectFrame.ref)->type = blank;

                for (int i = 0; i < 8; ++i)
                {
                    const auto key = (flags & 2) != 0 ? 7 - i : i;
                    if ((r[1] & (1u << key)) == 0)
                        continue;

                    const auto type = types[(typeBits >> (2 * key)) & 3u];
                    const auto mode = static_cast<int> ((modeBits >> (2 * key)) & 3u);
                    lv2_atom_forge_key (&forge, keyUrids[(size_t) key]);
                    writeValue (type, valueFor (key, mode, static_cast<std::uint8_t> (flags >> 4), raw), raw, mode == 3);
                }

                lv2_atom_forge_pop (&forge, &objectFrame);
            }

            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }

        UridMap urids;
        LV2_Atom_Forge forge {};
        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle handle = nullptr;
        std::vector<LV2_Options_Option> options;
        HostChannels channels;
        alignas (8) std::array<std::uint8_t, 16384> atomIn {};
        alignas (8) std::array<std::uint8_t, 4096> atomOut {};
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
        std::vector<LV2_URID> keyUrids;
        LV2_URID position = 0, blank = 0;
        std::array<LV2_URID, 4> types {};
        HostTransport transport;
    };

    //==============================================================================
    /** One VST3 component through GetPluginFactory, set up as a host does. */
    class Vst3Host
    {
    public:
        Vst3Host()
        {
            factory = GetPluginFactory();
            require (factory != nullptr, "no VST3 factory");

            lastCreated = nullptr;
            for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            {
                PClassInfo info {};
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            }

            require (component != nullptr && component->initialize (nullptr) == kResultOk
                         && component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&audio)) == kResultOk
                         && lastCreated != nullptr,
                     "VST3 component not created");
            processor = lastCreated;

            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, preparedBlockSize, sampleRate };
            audio->setupProcessing (setup);
            component->setActive (true);
            audio->setProcessing (true);
        }

        ~Vst3Host()
        {
            audio->setProcessing (false);
            component->setActive (false);
            audio->release();
            component->terminate();
            component->release();
            factory->release();
        }

        Vst3Host (const Vst3Host&) = delete;
        Vst3Host& operator= (const Vst3Host&) = delete;

        void reset()
        {
            transport = {};
            std::array<std::uint8_t, recordSize> stop { 1, 0x02, 11, 0x01, 0, 0, 0, 0 };
            process (stop.data());
        }

        void process (const std::uint8_t* r)
        {
            std::uint64_t raw = 0;
            std::memcpy (&raw, r + 8, sizeof (raw));

            // Any length up to what the host's buffers hold (a host can only
            // lie about it in the plug-in's favour), negative ones too.
            const auto numSamples = r[2] >= 16 && r[2] < 24 ? std::min (static_cast<int32> (raw), hostBufferSize)
                                                             : blockSizes[r[2] % blockSizes.size()];
            const auto usable = std::clamp (numSamples, 0, hostBufferSize);

            setUpContext (r, raw);
            Vst::ProcessData data;
            data.processMode = (r[7] & 1) != 0 ? Vst::kOffline : Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.processContext = (r[1] & 0x80) != 0 && (r[7] & 2) != 0 ? nullptr : &context;
            const auto outputsGiven = setUpOutputs (r[3], data);
            setUpInputs (r[3], data);

            channels.fill();
            audio->process (data);
            // A call with a length the host cannot have buffers for is only
            // checked for what it must not touch beyond that.
            channels.check (outputsGiven, numSamples == usable ? usable : 0);
            checkProcessor (*processor);
            transport.advance (usable);
        }

        TimeCodeGeneratorAudioProcessor* processor = nullptr;

    private:
        void setUpContext (const std::uint8_t* r, std::uint64_t raw)
        {
            context = {};
            for (size_t k = 0; k < 7; ++k)
                if ((r[1] & (1u << k)) != 0)
                    context.state |= contextFlags[k];

            const auto pick = [&] (std::uint8_t selector, double running)
            {
                switch (selector % 4)
                {
                    case 0: case 1: return running;
                    case 2: return interestingDoubles[(selector >> 2) % interestingDoubles.size()];
                    default: return rawAsDouble (raw);
                }
            };

            context.sampleRate = sampleRate;
            context.projectTimeSamples = (r[4] % 4) == 3 ? static_cast<Vst::TSamples> (raw) : transport.frame;
            context.continousTimeSamples = transport.frame;
            context.tempo = pick (r[4], transport.bpm);
            context.projectTimeMusic = pick (r[5], transport.beat);
            context.barPositionMusic = std::floor (transport.beat / 4.0) * 4.0;
            context.timeSigNumerator = (r[5] % 4) == 3 ? static_cast<int32> (raw) : 4;
            context.timeSigDenominator = (r[5] % 4) == 3 ? static_cast<int32> (raw >> 32) : 4;
            context.systemTime = static_cast<int64> (raw);
            context.cycleStartMusic = rawAsDouble (raw);
            context.cycleEndMusic = -rawAsDouble (raw);
            context.frameRate.framesPerSecond = static_cast<uint32> (raw);
        }

        /** The output buses as byte 3 asks; returns the host channels given
            as outputs (which must come back silent). */
        std::vector<int> setUpOutputs (std::uint8_t layout, Vst::ProcessData& data)
        {
            const auto count = layout & 3;
            const auto kind = (layout >> 2) & 7;
            std::vector<int> given;

            for (int b = 0; b < 3; ++b)
            {
                auto& bus = outputBuses[(size_t) b];
                auto& pointers = outputPointers[(size_t) b];
                bus = {};

                // Kinds: 0 declared stereo, 1 only the first bus filled, 2
                // one channel a bus, 3 null channel array, 4 null channel
                // pointers, 5 zero channels, 6 a negative count, 7 four channels.
                const auto filled = ! (kind == 1 && b > 0) && kind != 3;
                const auto numChannels = kind == 2 ? 1 : kind == 5 ? 0 : kind == 6 ? -1 : kind == 7 ? 4 : 2;
                bus.numChannels = kind == 1 && b > 0 ? 0 : numChannels;

                for (int c = 0; c < 4; ++c)
                {
                    const auto hostChannel = (b * 2 + c) % 4;
                    const auto isNull = kind == 4 && c == 1;
                    pointers[(size_t) c] = isNull ? nullptr : channels.channel (hostChannel);
                    if (filled && b < count && c < std::max (0, bus.numChannels) && ! isNull)
                        given.push_back (hostChannel);
                }
                bus.channelBuffers32 = filled ? pointers.data() : nullptr;
            }

            data.numOutputs = count;
            data.outputs = (layout & 0x20) != 0 ? nullptr : outputBuses.data();
            if (data.outputs == nullptr)
                given.clear();
            return given;
        }

        void setUpInputs (std::uint8_t layout, Vst::ProcessData& data)
        {
            // Inputs read host memory the plug-in must not write: the guard
            // channels beyond a float buffer's end serve (never written).
            const auto kind = (layout >> 6) & 3;
            for (auto& bus : inputBuses)
            {
                bus = {};
                bus.numChannels = 2;
                bus.channelBuffers32 = inputPointers.data();
            }
            for (auto& pointer : inputPointers)
                pointer = inputMemory.data();

            data.numInputs = kind == 0 ? 0 : kind == 1 ? 1 : 2;
            data.inputs = kind == 3 ? nullptr : inputBuses.data();
        }

        IPluginFactory* factory = nullptr;
        Vst::IComponent* component = nullptr;
        Vst::IAudioProcessor* audio = nullptr;
        Vst::ProcessContext context {};
        HostChannels channels;
        std::array<Vst::AudioBusBuffers, 3> outputBuses {};
        std::array<std::array<float*, 4>, 3> outputPointers {};
        std::array<Vst::AudioBusBuffers, 2> inputBuses {};
        std::array<float*, 2> inputPointers {};
        std::vector<float> inputMemory = std::vector<float> (hostBufferSize, 0.25f);
        HostTransport transport;
    };

    //==============================================================================
    /** One instance of each format, alive for the whole run (each owns a
        Link session, whose threads take time to start and stop). The
        wrappers run JUCE's message thread of their own, as in a host. */
    struct Harness
    {
        Lv2Host lv2;
        Vst3Host vst3;
    };

    Harness* harness = nullptr;
}

extern "C" juce::AudioProcessor* __wrap__Z18createPluginFilterv()
{
    auto* processor = __real__Z18createPluginFilterv();
    lastCreated = dynamic_cast<TimeCodeGeneratorAudioProcessor*> (processor);
    return processor;
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    juce::ignoreUnused (argc);
    vnxtest::refuseUnlessNetworkIsolated (*argv != nullptr ? (*argv)[0] : "format_fuzzer");

    // Deleted at exit, after the last input: the instances leave their
    // sessions before JUCE shuts down.
    static std::unique_ptr<Harness> owner = std::make_unique<Harness>();
    harness = owner.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The sessions stay offline: every call still goes through Link's
    // capture, session arithmetic and commit, but no commit wakes Link's
    // network threads (which cost most of an input's time, and whose
    // coverage the fuzzer would take for the input's). The processors'
    // once-a-second check joins them again now and then.
    for (auto* processor : { harness->lv2.processor, harness->vst3.processor })
        processor->link.enable (false);

    harness->lv2.reset();
    harness->vst3.reset();

    int calls = 0;
    for (std::size_t offset = 0; offset + recordSize <= size && calls < maxCallsPerInput; offset += recordSize)
    {
        const auto* record = data + offset;
        const auto repeat = (record[0] & 1) != 0 ? 1 + record[6] % 16 : 1;

        for (int i = 0; i < repeat && calls < maxCallsPerInput; ++i, ++calls)
        {
            if ((record[0] & 1) == 0)
                harness->lv2.run (record);
            else
                harness->vst3.process (record);
        }
    }

    return 0;
}
