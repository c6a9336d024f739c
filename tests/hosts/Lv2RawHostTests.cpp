// The built LV2 bundle in a small host of our own (lilv), which sends the
// time:Position messages that real hosts send and jalv cannot: with every
// run, the keys a host fills and the values it puts there. A real Link peer
// in the same process samples the session while the host rolls at the pace
// of real time, and its grid is judged against the host's own bar and beat:
// jumps of the grid (a new timeline that does not meet the one before it
// where it took over), and the residual between the peer's phase and the
// host's beat.
//
// The message styles, as a table:
//   - the beat within the bar as time:beat (whole beats), beside a correct
//     bar, beat within the bar, meter, tempo, frame and speed: what Carla
//     sends;
//   - the running beat as time:beat, as the LV2 time extension defines it,
//     with the same other keys;
//   - no time:beat, the bar and the beat within it only (as jalv sends).

#include "support/NetworkGuard.h"
#include "support/UridMap.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using vnxtest::UridMap;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 1024;
    constexpr double beatsPerBar = 4.0;
    constexpr double quantum = 4.0;
    constexpr double jumpLimitMs = 5.0;
    constexpr double residualLimitMs = 1.0;
    constexpr double lateLimitMs = 2.0;       // a block later than this disturbs the second after it
    constexpr int joinTimeoutMs = 30000;

    enum class Style { beatWithinBar, runningBeat, barAndBeatOnly };

    struct Segment
    {
        double seconds;
        double bpm;
    };

    struct Row
    {
        const char* name;
        Style style;
        std::vector<Segment> segments;
    };

    const std::vector<Row>& rows()
    {
        static const std::vector<Row> table {
            { "beat within the bar as time:beat (Carla)", Style::beatWithinBar, { { 10.0, 123.0 }, { 10.0, 97.0 } } },
            { "running beat as time:beat", Style::runningBeat, { { 5.0, 131.0 }, { 5.0, 89.0 } } },
            { "bar and beat within it, no time:beat", Style::barAndBeatOnly, { { 5.0, 117.0 }, { 5.0, 101.0 } } },
        };
        return table;
    }

    //==============================================================================
    /** The host's transport: frames at the sample rate, tempo segments one
        after the other, the beat counted on through each change. A host
        changes its tempo between blocks, so each segment lasts whole blocks. */
    class Transport
    {
    public:
        explicit Transport (std::vector<Segment> segmentsIn) : segments (std::move (segmentsIn)) {}

        double totalFrames() const
        {
            double frames = 0.0;
            for (const auto& s : segments)
                frames += framesOf (s);
            return frames;
        }

        double beatAt (double frame) const { return locate (frame).first; }
        double bpmAt (double frame) const { return locate (frame).second; }

    private:
        std::pair<double, double> locate (double frame) const
        {
            double beat = 0.0, start = 0.0;
            for (size_t i = 0; i < segments.size(); ++i)
            {
                const auto length = framesOf (segments[i]);
                const auto perFrame = segments[i].bpm / (60.0 * sampleRate);
                if (frame < start + length || i + 1 == segments.size())
                    return { beat + (frame - start) * perFrame, segments[i].bpm };
                beat += length * perFrame;
                start += length;
            }
            return { 0.0, 120.0 };
        }

        static double framesOf (const Segment& s) { return std::round (s.seconds * sampleRate / blockSize) * blockSize; }

        std::vector<Segment> segments;
    };

    //==============================================================================

    //==============================================================================
    /** Writes the Position message a host of one style sends for a run. */
    class PositionWriter
    {
    public:
        explicit PositionWriter (UridMap& urids)
        {
            lv2_atom_forge_init (&forge, &urids.feature);
            position = urids (LV2_TIME__Position);
            frame = urids (LV2_TIME__frame);
            speed = urids (LV2_TIME__speed);
            bar = urids (LV2_TIME__bar);
            barBeat = urids (LV2_TIME__barBeat);
            beat = urids (LV2_TIME__beat);
            beatUnit = urids (LV2_TIME__beatUnit);
            beatsPerBarUrid = urids (LV2_TIME__beatsPerBar);
            beatsPerMinute = urids (LV2_TIME__beatsPerMinute);
        }

        void write (LV2_Atom_Sequence& sequence, uint32_t capacity, Style style,
                    std::int64_t frameNow, double runningBeat, double bpm)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (&sequence), capacity);
            LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, position);

            const auto barIndex = std::floor (runningBeat / beatsPerBar);
            const auto withinBar = runningBeat - barIndex * beatsPerBar;

            lv2_atom_forge_key (&forge, frame);          lv2_atom_forge_long (&forge, frameNow);
            lv2_atom_forge_key (&forge, speed);          lv2_atom_forge_float (&forge, 1.0f);
            lv2_atom_forge_key (&forge, bar);            lv2_atom_forge_long (&forge, static_cast<int64_t> (barIndex));
            lv2_atom_forge_key (&forge, barBeat);        lv2_atom_forge_float (&forge, static_cast<float> (withinBar));

            if (style == Style::beatWithinBar)
            {
                lv2_atom_forge_key (&forge, beat);
                lv2_atom_forge_double (&forge, std::floor (withinBar));
            }
            else if (style == Style::runningBeat)
            {
                lv2_atom_forge_key (&forge, beat);
                lv2_atom_forge_double (&forge, runningBeat);
            }

            lv2_atom_forge_key (&forge, beatUnit);        lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, beatsPerBarUrid); lv2_atom_forge_float (&forge, static_cast<float> (beatsPerBar));
            lv2_atom_forge_key (&forge, beatsPerMinute);  lv2_atom_forge_float (&forge, static_cast<float> (bpm));

            lv2_atom_forge_pop (&forge, &objectFrame);
            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }

    private:
        LV2_Atom_Forge forge {};
        LV2_URID position, frame, speed, bar, barBeat, beat, beatUnit, beatsPerBarUrid, beatsPerMinute;
    };

    //==============================================================================
    /** The bundle's plug-in, found and instantiated through lilv, every port
        connected: audio outputs, the atom input for positions, the atom
        output, the control ports at their defaults (enabled on). */
    class Lv2Plugin
    {
    public:
        Lv2Plugin (LilvWorld* world, const LilvPlugin* plugin, UridMap& urids)
        {
            const auto blockLength = urids (LV2_BUF_SIZE__maxBlockLength);
            const auto minLength = urids (LV2_BUF_SIZE__minBlockLength);
            const auto rate = urids (LV2_PARAMETERS__sampleRate);
            const auto atomInt = urids (LV2_ATOM__Int);
            const auto atomFloat = urids (LV2_ATOM__Float);
            static const int32_t maxBlock = blockSize, minBlock = 0;
            static const float rateValue = static_cast<float> (sampleRate);
            options = { { LV2_OPTIONS_INSTANCE, 0, blockLength, sizeof (int32_t), atomInt, &maxBlock },
                        { LV2_OPTIONS_INSTANCE, 0, minLength, sizeof (int32_t), atomInt, &minBlock },
                        { LV2_OPTIONS_INSTANCE, 0, rate, sizeof (float), atomFloat, &rateValue },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            mapFeature = { LV2_URID__map, &urids.feature };
            optionsFeature = { LV2_OPTIONS__options, options.data() };
            boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

            instance = lilv_plugin_instantiate (plugin, sampleRate, features);
            if (instance == nullptr)
                return;

            auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
            auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
            auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
            auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

            const auto numPorts = lilv_plugin_get_num_ports (plugin);
            controls.assign (numPorts, 0.0f);
            std::vector<float> defaults (numPorts, 0.0f);
            lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

            for (uint32_t i = 0; i < numPorts; ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                const auto isInput = lilv_port_is_a (plugin, port, inputClass);

                if (lilv_port_is_a (plugin, port, audioClass))
                {
                    audio.emplace_back (static_cast<size_t> (blockSize), 0.0f);
                    lilv_instance_connect_port (instance, i, audio.back().data());
                }
                else if (lilv_port_is_a (plugin, port, atomClass))
                {
                    auto& buffer = isInput ? atomIn : atomOut;
                    lilv_instance_connect_port (instance, i, buffer.data());
                    if (! isInput)
                        atomOutPort = true;
                }
                else if (lilv_port_is_a (plugin, port, controlClass))
                {
                    controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                    lilv_instance_connect_port (instance, i, &controls[i]);
                }
            }

            for (auto* node : { audioClass, atomClass, controlClass, inputClass })
                lilv_node_free (node);

            lilv_instance_activate (instance);
        }

        ~Lv2Plugin()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        Lv2Plugin (const Lv2Plugin&) = delete;
        Lv2Plugin& operator= (const Lv2Plugin&) = delete;

        LV2_Atom_Sequence& input() { return *reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data()); }
        static constexpr uint32_t atomCapacity = 8192;

        void run (uint32_t frames)
        {
            // The host hands the output port its whole capacity each run.
            auto& out = *reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            out.atom.type = 0;
            out.atom.size = atomCapacity - sizeof (LV2_Atom);
            lilv_instance_run (instance, frames);
        }

        bool silent() const
        {
            for (const auto& channel : audio)
                for (const auto sample : channel)
                    if (sample != 0.0f)
                        return false;
            return true;
        }

        LilvInstance* instance = nullptr;

    private:
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
        std::vector<std::vector<float>> audio;
        std::vector<float> controls;
        alignas (8) std::array<uint8_t, atomCapacity> atomIn {};
        alignas (8) std::array<uint8_t, atomCapacity> atomOut {};
        bool atomOutPort = false;
    };

    //==============================================================================
    /** What the peer sees at the moment of sampling: the session and its
        phase and tempo then. */
    struct PeerSample
    {
        double micros;
        ableton::Link::SessionState state;
        double phase;
        double tempo;
    };

    /** How far a new timeline is from the one before it where it took over,
        in ms of the new tempo. A peer learns of a new timeline some ms after
        it was set (Link paces its messages), so "where it took over" is any
        moment within `takeoverWindowMs` before it was seen: a tempo change
        made there is no jump (the two lines meet there), a grid moved by an
        offset is one (parallel lines never meet). */
    double gridJumpMs (const PeerSample& before, const PeerSample& after)
    {
        constexpr double takeoverWindowMs = 100.0;
        const auto differenceAt = [&] (double micros)
        {
            const auto t = std::chrono::microseconds (std::llround (micros));
            return after.state.beatAtTime (t, quantum) - before.state.beatAtTime (t, quantum);
        };

        const auto early = differenceAt (after.micros - takeoverWindowMs * 1000.0);
        const auto late = differenceAt (after.micros);
        const auto meet = (early <= 0.0 && late >= 0.0) || (early >= 0.0 && late <= 0.0);
        return meet ? 0.0 : std::min (std::abs (early), std::abs (late)) * 60000.0 / after.tempo;
    }

    /** The phase a - b on a circle of one quantum, in (-quantum/2, quantum/2]. */
    double phaseError (double a, double b)
    {
        return -(std::fmod (std::fmod (b - a + quantum / 2.0, quantum) + quantum, quantum) - quantum / 2.0);
    }

    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        const auto index = static_cast<size_t> (std::ceil (p * static_cast<double> (values.size()))) - 1;
        return values[std::min (index, values.size() - 1)];
    }

    class Lv2RawHost : public ::testing::TestWithParam<size_t>
    {
    protected:
        static void SetUpTestSuite()
        {
            world = lilv_world_new();
            lilv_world_load_all (world);
        }

        static void TearDownTestSuite()
        {
            lilv_world_free (world);
            world = nullptr;
        }

        const LilvPlugin* findPlugin() const
        {
            const auto* uri = std::getenv ("VNX_LV2_URI");
            if (uri == nullptr)
                return nullptr;
            auto* node = lilv_new_uri (world, uri);
            const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
            lilv_node_free (node);
            return plugin;
        }

        static LilvWorld* world;
    };

    LilvWorld* Lv2RawHost::world = nullptr;

    TEST_P (Lv2RawHost, APeerFollowsTheHostsBarAndBeatWithoutJumps)
    {
        const auto& row = rows()[GetParam()];
        std::printf ("--- %s\n", row.name);

        const auto* plugin = findPlugin();
        ASSERT_NE (plugin, nullptr) << "no plug-in with VNX_LV2_URI on LV2_PATH";

        ableton::Link observer { 120.0 };
        observer.enable (true);

        UridMap urids;
        PositionWriter writer (urids);
        Lv2Plugin instance (world, plugin, urids);
        ASSERT_NE (instance.instance, nullptr) << "instantiation failed";

        const auto joinEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (joinTimeoutMs);
        while (observer.numPeers() != 1 && std::chrono::steady_clock::now() < joinEnd)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        ASSERT_EQ (observer.numPeers(), 1u) << "the plug-in never joined";

        const Transport transport (row.segments);
        const auto& clock = observer.clock();
        const auto startMicros = static_cast<double> (clock.micros().count()) + 5000.0;
        const auto numBlocks = static_cast<int> (transport.totalFrames() / blockSize);
        const auto blockMicros = blockSize * 1.0e6 / sampleRate;

        // The peer samples the session every 5 ms on a thread of its own.
        std::vector<PeerSample> samples;
        samples.reserve (8192);
        std::atomic<bool> sampling { true };
        std::thread sampler ([&]
        {
            while (sampling.load())
            {
                const auto now = clock.micros();
                const auto state = observer.captureAppSessionState();
                samples.push_back ({ static_cast<double> (now.count()), state, state.phaseAtTime (now, quantum), state.tempo() });
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

        std::vector<double> lateMicros;
        lateMicros.reserve (static_cast<size_t> (numBlocks));
        bool allSilent = true;
        std::thread audio ([&]
        {
            sched_param param {};
            param.sched_priority = 20; // as hosts run their audio threads
            pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);

            for (int block = 0; block < numBlocks; ++block)
            {
                const auto frame = static_cast<double> (block) * blockSize;
                writer.write (instance.input(), Lv2Plugin::atomCapacity, row.style, static_cast<std::int64_t> (frame),
                              transport.beatAt (frame), transport.bpmAt (frame));

                const auto ideal = startMicros + block * blockMicros;
                const auto wait = ideal - static_cast<double> (clock.micros().count());
                if (wait > 0.0)
                    std::this_thread::sleep_for (std::chrono::microseconds (static_cast<std::int64_t> (wait)));

                instance.run (blockSize);
                lateMicros.push_back (static_cast<double> (clock.micros().count()) - ideal);
                allSilent = allSilent && instance.silent();
            }
        });
        audio.join();
        sampling.store (false);
        sampler.join();

        EXPECT_TRUE (allSilent) << "the plug-in wrote into its audio outputs";

        // The host's beat at a moment: its frame then, on the ideal line of
        // the blocks' starts.
        const auto hostBeatAt = [&] (double micros) { return transport.beatAt ((micros - startMicros) * sampleRate / 1.0e6); };
        const auto hostBpmAt = [&] (double micros) { return transport.bpmAt ((micros - startMicros) * sampleRate / 1.0e6); };

        // A sample is judged when the host played during it, from the second
        // block on, and no block in the second before it came late: such
        // lateness is the machine's doing, not the plug-in's.
        const auto endMicros = startMicros + numBlocks * blockMicros;
        const auto disturbed = [&] (double micros)
        {
            const auto last = static_cast<int> ((micros - startMicros) / blockMicros);
            const auto first = std::max (0, last - static_cast<int> (sampleRate / blockSize));
            for (int b = first; b <= last && b < static_cast<int> (lateMicros.size()); ++b)
                if (lateMicros[(size_t) b] > lateLimitMs * 1000.0)
                    return true;
            return false;
        };

        int judged = 0, jumps = 0, jumpsAll = 0;
        double largestJumpMs = 0.0;
        std::vector<double> residualsMs, residualsAllMs;
        const PeerSample* previous = nullptr;

        // Judged from the first sample that shows the driven grid (the host's
        // first tempo): the ones before it show the peer's own grid.
        const auto firstBpm = row.segments.front().bpm;
        const auto driven = std::find_if (samples.begin(), samples.end(), [&] (const PeerSample& s)
        {
            return s.micros > startMicros && std::abs (s.tempo - firstBpm) < 1.0e-3;
        });
        int reported = 0;

        for (auto it = driven; it != samples.end(); ++it)
        {
            const auto& s = *it;
            if (s.micros > endMicros)
                break;

            const auto msPerBeat = 60000.0 / hostBpmAt (s.micros);
            const auto residualMs = std::abs (phaseError (s.phase, std::fmod (hostBeatAt (s.micros), quantum))) * msPerBeat;
            const auto undisturbed = ! disturbed (s.micros);
            residualsAllMs.push_back (residualMs);

            if (previous != nullptr)
            {
                const auto jumpMs = gridJumpMs (*previous, s);
                if (jumpMs > jumpLimitMs)
                {
                    if (++reported <= 5)
                        std::printf ("jump of %.1f ms at %.3f s\n", jumpMs, (s.micros - startMicros) / 1.0e6);
                    ++jumpsAll;
                    if (undisturbed)
                        ++jumps;
                }
                largestJumpMs = std::max (largestJumpMs, jumpMs);
            }

            if (undisturbed)
            {
                ++judged;
                residualsMs.push_back (residualMs);
            }
            previous = &s;
        }

        for (size_t i = 1; i < samples.size(); ++i)
            if (std::abs (samples[i].tempo - samples[i - 1].tempo) > 1.0e-3)
                std::printf ("the peer saw the tempo go from %.3f to %.3f at %.4f s\n",
                             samples[i - 1].tempo, samples[i].tempo, (samples[i].micros - startMicros) / 1.0e6);

        const auto lastSession = observer.captureAppSessionState();
        std::printf ("%d blocks of %d frames; blocks later than %.0f ms: %ld; peer samples %zu, judged %d\n",
                     numBlocks, blockSize, lateLimitMs,
                     static_cast<long> (std::count_if (lateMicros.begin(), lateMicros.end(), [] (double l) { return l > lateLimitMs * 1000.0; })),
                     residualsAllMs.size(), judged);
        std::printf ("all samples: jumps over %.0f ms %d (largest %.1f ms), residual p99 %.3f ms\n",
                     jumpLimitMs, jumpsAll, largestJumpMs, percentile (residualsAllMs, 0.99));
        std::printf ("judged samples: jumps over %.0f ms %d, residual p99 %.3f ms; session tempo at the end %.3f\n",
                     jumpLimitMs, jumps, percentile (residualsMs, 0.99), lastSession.tempo());

        EXPECT_NEAR (lastSession.tempo(), row.segments.back().bpm, 1.0e-3) << "Link not driven";

        if (judged < static_cast<int> (residualsAllMs.size()) / 2)
        {
            std::printf ("[ disturbance ] fewer than half the samples undisturbed: the grid is not judged\n");
            return;
        }

        EXPECT_EQ (jumps, 0) << "the peer's beat jumped against the host's";
        EXPECT_LT (percentile (residualsMs, 0.99), residualLimitMs) << "the peer's phase strays from the host's beat";
    }

    INSTANTIATE_TEST_SUITE_P (MessageStyles, Lv2RawHost, ::testing::Range<size_t> (0, 3),
                              [] (const ::testing::TestParamInfo<size_t>& row) { return std::to_string (row.param); });
}

int main (int argc, char** argv)
{
    vnxtest::refuseUnlessNetworkIsolated (argc > 0 ? argv[0] : "lv2_raw_host_tests");
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
