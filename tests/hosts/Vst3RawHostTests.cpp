// The built VST3 bundle driven through the VST3 interfaces themselves (the
// SDK headers that ship with the framework), as a host with VST3 code of its
// own drives it: not through the framework's hosting, which only ever hands
// the plug-in the layout it declared. Each row of the table hands the
// plug-in's process call a bus layout of its own: the declared one, more or
// fewer buses or channels, null arrays and pointers, no channels, flushes of
// zero samples between blocks, a block longer than the one prepared for.
//
// Whatever the layout, the plug-in must run on: silence in every channel it
// was given, nothing written outside what it was given, and a real Link peer
// that follows the host's tempo and beat. Each row runs in a process of its
// own (this program, started again with --layout NAME), so that a crash shows
// as that row's result and the other rows still run.

#include "support/NetworkGuard.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>

#define INIT_CLASS_IID
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#undef INIT_CLASS_IID

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    using namespace Steinberg;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;            // what the host prepares the plug-in for
    constexpr int guardSamples = 64;          // after each channel: must stay untouched
    constexpr float canary = 0.25f;           // what the host's buffers hold before each call
    constexpr double bpm = 123.0;             // far from the peer's own 120
    constexpr double startPpq = 5.5;
    constexpr int joinTimeoutMs = 30000;

    /** One bus as the host hands it: a channel count and which of the
        host's channels (or null entries, -1) its pointer array holds; no
        array at all when `hasArray` is false. */
    struct BusSpec
    {
        int numChannels;
        bool hasArray;
        std::vector<int> channels;
    };

    /** One way of handing over the process data. */
    struct Layout
    {
        const char* name;
        std::vector<BusSpec> outputs;
        bool outputArray = true;        // false: `outputs` is null however many buses are counted
        int numOutputs = -1;            // -1: the number of specs
        std::vector<BusSpec> inputs {};
        bool inputArray = true;
        int numInputs = -1;
        int samplesPerBlock = blockSize;
        bool flushBetweenBlocks = false; // a call with zero samples and the same buses between blocks
    };

    const BusSpec stereo { 2, true, { 0, 1 } };

    const std::vector<Layout>& layouts()
    {
        static const std::vector<Layout> table {
            { "declared: one stereo output", { stereo } },
            // The host counts its channels as buses and fills only the first.
            { "two output buses, the second unfilled", { stereo, { 0, false, {} } } },
            { "two output buses, the second with channels and no array", { stereo, { 2, false, {} } } },
            { "one mono bus per channel", { { 1, true, { 0 } }, { 1, true, { 1 } } } },
            { "no output bus", {}, false, 0 },
            { "outputs counted, bus array null", { stereo }, false, 1 },
            { "channel-pointer array null", { { 2, false, {} } } },
            { "both channel pointers null", { { 2, true, { -1, -1 } } } },
            { "second channel pointer null", { { 2, true, { 0, -1 } } } },
            { "zero channels", { { 0, true, {} } } },
            { "negative channel count", { { -2, true, { 0, 1 } } } },
            { "four channels on the stereo bus", { { 4, true, { 0, 1, 2, 3 } } } },
            { "one channel on the stereo bus", { { 1, true, { 0 } } } },
            { "input buses the plug-in never declared", { stereo }, true, -1, { { 2, true, { 2, 3 } }, { 0, false, {} } } },
            { "inputs counted, input array null", { stereo }, true, -1, {}, false, 2 },
            { "flushes of zero samples between blocks", { stereo }, true, -1, {}, true, -1, blockSize, true },
            { "blocks twice as long as prepared", { stereo }, true, -1, {}, true, -1, 2 * blockSize },
        };
        return table;
    }

    //==============================================================================
    /** The host's side of one row: the channel memory, the pointer arrays
        and the bus arrays, built once, refilled before every call. */
    class HostBuffers
    {
    public:
        explicit HostBuffers (const Layout& layoutIn) : layout (layoutIn)
        {
            constexpr int numHostChannels = 4;
            channels.assign (numHostChannels, std::vector<float> (static_cast<size_t> (layout.samplesPerBlock + guardSamples)));
            build (layout.outputs, outputPointers, outputBuses);
            build (layout.inputs, inputPointers, inputBuses);
        }

        void fill()
        {
            for (auto& channel : channels)
                std::fill (channel.begin(), channel.end(), canary);
        }

        void setUp (Vst::ProcessData& data, int numSamples)
        {
            data.numSamples = numSamples;
            data.numOutputs = layout.numOutputs >= 0 ? layout.numOutputs : static_cast<int32> (outputBuses.size());
            data.outputs = layout.outputArray ? outputBuses.data() : nullptr;
            data.numInputs = layout.numInputs >= 0 ? layout.numInputs : static_cast<int32> (inputBuses.size());
            data.inputs = layout.inputArray && ! inputBuses.empty() ? inputBuses.data() : nullptr;
        }

        /** What the plug-in did to the host's memory: each output channel it
            was given must be silent over the block, nothing after a block
            may change, and inputs stay as they were. Empty when all is well. */
        std::string check (int numSamples) const
        {
            std::vector<bool> given (channels.size(), false);
            std::vector<bool> isInput (channels.size(), false);

            if (layout.outputArray)
                markGiven (layout.outputs, given);
            for (const auto& bus : layout.inputs)
                for (const auto index : bus.channels)
                    if (index >= 0)
                        isInput[(size_t) index] = true;

            for (size_t c = 0; c < channels.size(); ++c)
            {
                const auto& channel = channels[c];
                for (size_t s = 0; s < channel.size(); ++s)
                {
                    const auto inBlock = s < (size_t) numSamples;
                    const auto expected = given[c] && ! isInput[c] && inBlock ? 0.0f : canary;
                    if (channel[s] != expected)
                        return "host channel " + std::to_string (c) + " sample " + std::to_string (s) + " holds "
                               + std::to_string (channel[s]) + ", expected " + std::to_string (expected);
                }
            }
            return {};
        }

    private:
        void build (const std::vector<BusSpec>& specs, std::vector<std::vector<float*>>& pointers,
                    std::vector<Vst::AudioBusBuffers>& buses)
        {
            pointers.resize (specs.size());
            buses.resize (specs.size());
            for (size_t b = 0; b < specs.size(); ++b)
            {
                for (const auto index : specs[b].channels)
                    pointers[b].push_back (index >= 0 ? channels[(size_t) index].data() : nullptr);
                buses[b].numChannels = specs[b].numChannels;
                buses[b].channelBuffers32 = specs[b].hasArray ? pointers[b].data() : nullptr;
            }
        }

        /** The channels whose memory the plug-in may write (silence into). */
        static void markGiven (const std::vector<BusSpec>& specs, std::vector<bool>& given)
        {
            for (const auto& bus : specs)
                if (bus.hasArray)
                    for (size_t i = 0; i < bus.channels.size() && (int) i < std::max (bus.numChannels, 0); ++i)
                        if (bus.channels[i] >= 0)
                            given[(size_t) bus.channels[i]] = true;
        }

        const Layout& layout;
        std::vector<std::vector<float>> channels;
        std::vector<std::vector<float*>> outputPointers, inputPointers;
        std::vector<Vst::AudioBusBuffers> outputBuses, inputBuses;
    };

    //==============================================================================
    /** The bundle's component and audio processor, loaded with dlopen and set
        up as a host does: the main output and the MIDI input activated, 32-bit
        real-time processing at 48 kHz for blocks of up to 512 samples. */
    class RawPlugin
    {
    public:
        explicit RawPlugin (const char* binary)
        {
            library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
            {
                error = dlerror();
                return;
            }

            using EntryFn = bool (*) (void*);
            using FactoryFn = IPluginFactory* (PLUGIN_API*) ();
            moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit"));
            const auto entry = reinterpret_cast<EntryFn> (dlsym (library, "ModuleEntry"));
            const auto getFactory = reinterpret_cast<FactoryFn> (dlsym (library, "GetPluginFactory"));

            if (entry == nullptr || getFactory == nullptr || moduleExit == nullptr || ! entry (library))
            {
                error = "no VST3 entry points";
                return;
            }

            factory = getFactory();
            for (int32 i = 0; factory != nullptr && i < factory->countClasses() && component == nullptr; ++i)
            {
                PClassInfo info {};
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            }

            if (component == nullptr || component->initialize (nullptr) != kResultOk
                || component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk)
            {
                error = "no audio processor component";
                return;
            }

            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
            if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            {
                error = "setup refused";
                return;
            }
            processor->setProcessing (true);
            ready = true;
        }

        ~RawPlugin()
        {
            if (processor != nullptr)
            {
                processor->setProcessing (false);
                component->setActive (false);
                processor->release();
            }
            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }
            if (factory != nullptr)
                factory->release();
            if (moduleExit != nullptr)
                moduleExit();
            if (library != nullptr)
                dlclose (library);
        }

        RawPlugin (const RawPlugin&) = delete;
        RawPlugin& operator= (const RawPlugin&) = delete;

        void* library = nullptr;
        bool (*moduleExit)() = nullptr;
        IPluginFactory* factory = nullptr;
        Vst::IComponent* component = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
        bool ready = false;
        std::string error;
    };

    //==============================================================================
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return true;
    }

    /** Runs one row: prints its findings and returns the exit status (0 when
        the plug-in ran the whole way, left the host's memory as it should
        and a peer followed it). */
    int runLayout (const Layout& layout)
    {
        const auto* binary = std::getenv ("VNX_VST3_BINARY");
        if (binary == nullptr)
        {
            std::printf ("no VNX_VST3_BINARY\n");
            return 2;
        }

        ableton::Link observer { 120.0 };
        observer.enable (true);

        RawPlugin plugin (binary);
        if (! plugin.ready)
        {
            std::printf ("could not load the bundle: %s\n", plugin.error.c_str());
            return 2;
        }

        if (! waitUntil ([&] { return observer.numPeers() == 1; }, joinTimeoutMs))
        {
            std::printf ("the plug-in never joined\n");
            return 1;
        }

        HostBuffers buffers (layout);
        Vst::ProcessContext context {};
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.processContext = &context;

        // Blocks at the pace of real time, until two seconds of them have
        // come and the last 512 blocks' calls none ended more than 1 ms late
        // (or 30 s have passed): the grid is judged only on an undisturbed
        // stretch, the lateness being the machine's doing.
        const auto samples = layout.samplesPerBlock;
        const double blockMicros = samples * 1.0e6 / sampleRate;
        const auto& clock = observer.clock();
        const auto startMicros = static_cast<double> (clock.micros().count()) + 2000.0;
        const int judgedAfter = static_cast<int> (2.0 * sampleRate / samples);
        const int maxBlocks = static_cast<int> (30.0 * sampleRate / samples);
        constexpr double undisturbedMicros = 1000.0;
        constexpr size_t window = 512;
        std::vector<double> lateness;

        const auto ppqOf = [&] (int block) { return startPpq + block * samples * bpm / (60.0 * sampleRate); };
        const auto worstRecent = [&]
        {
            const auto from = lateness.size() > window ? lateness.end() - (std::ptrdiff_t) window : lateness.begin();
            return *std::max_element (from, lateness.end());
        };

        sched_param param {};
        param.sched_priority = 20;
        const auto realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        int blocks = 0;
        for (int block = 0; block < maxBlocks; ++block)
        {
            context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                          | Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kTimeSigValid;
            context.sampleRate = sampleRate;
            context.projectTimeSamples = static_cast<Vst::TSamples> (block) * samples;
            context.projectTimeMusic = ppqOf (block);
            context.tempo = bpm;
            context.timeSigNumerator = 4;
            context.timeSigDenominator = 4;

            const auto ideal = startMicros + block * blockMicros;
            const auto wait = ideal - static_cast<double> (clock.micros().count());
            if (wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<std::int64_t> (wait)));

            if (layout.flushBetweenBlocks)
            {
                buffers.fill();
                buffers.setUp (data, 0);
                plugin.processor->process (data);
                if (const auto fault = buffers.check (0); ! fault.empty())
                {
                    std::printf ("after a flush: %s\n", fault.c_str());
                    return 1;
                }
            }

            buffers.fill();
            buffers.setUp (data, samples);
            plugin.processor->process (data);
            lateness.push_back (static_cast<double> (clock.micros().count()) - ideal);
            blocks = block + 1;

            if (const auto fault = buffers.check (samples); ! fault.empty())
            {
                std::printf ("block %d: %s\n", block, fault.c_str());
                return 1;
            }

            if (blocks >= judgedAfter && worstRecent() <= undisturbedMicros)
                break;
        }

        // Let the last commit reach the peer: its phase at the last block's
        // time stops changing once no block commits any more.
        const auto lastBlock = blocks - 1;
        const auto lastTime = std::chrono::microseconds (std::llround (startMicros + lastBlock * blockMicros));
        auto previous = observer.captureAppSessionState().phaseAtTime (lastTime, 4.0);
        waitUntil ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            const auto now = observer.captureAppSessionState().phaseAtTime (lastTime, 4.0);
            const auto settled = now == previous;
            previous = now;
            return settled;
        }, joinTimeoutMs);

        const auto session = observer.captureAppSessionState();
        const auto phase = session.phaseAtTime (lastTime, 4.0);
        const auto lastPpq = ppqOf (lastBlock);
        const auto off = std::fmod (phase - std::fmod (lastPpq, 4.0) + 6.0, 4.0) - 2.0;
        const auto disturbance = worstRecent();

        std::printf ("%d blocks (real-time priority: %s, last ones up to %.2f ms late); peer tempo %.4f, phase off by %+.4f beats\n",
                     blocks, realtime ? "yes" : "no", disturbance / 1000.0, session.tempo(), off);

        if (std::abs (session.tempo() - bpm) > 1.0e-3)
        {
            std::printf ("the peer's tempo is not the host's: Link not driven\n");
            return 1;
        }

        if (disturbance > undisturbedMicros)
            std::printf ("[ disturbance ] no undisturbed stretch of blocks in 30 s: the phase is not judged\n");
        else if (std::abs (off) > 0.02)
        {
            std::printf ("the peer's phase is not the host's beat\n");
            return 1;
        }

        return 0;
    }

    /** Starts this program again for one row; its output and how it ended. */
    struct RowResult
    {
        bool exited = false;
        int status = 0; // the exit status, or the signal that ended it
    };

    RowResult runInOwnProcess (const char* self, size_t row)
    {
        const auto rowArgument = std::to_string (row);
        std::array<char*, 4> argv { const_cast<char*> (self), const_cast<char*> ("--layout"),
                                    const_cast<char*> (rowArgument.c_str()), nullptr };
        pid_t pid = 0;
        if (posix_spawn (&pid, self, nullptr, nullptr, argv.data(), environ) != 0)
            return {};

        int status = 0;
        waitpid (pid, &status, 0);
        if (WIFEXITED (status))
            return { true, WEXITSTATUS (status) };
        return { false, WIFSIGNALED (status) ? WTERMSIG (status) : 0 };
    }

    std::string selfPath;

    TEST (Vst3RawHost, EveryBusLayoutLeavesTheHostRunningSilentAndALinkPeerFollowing)
    {
        std::vector<std::string> table;
        for (size_t row = 0; row < layouts().size(); ++row)
        {
            std::printf ("--- %s\n", layouts()[row].name);
            std::fflush (stdout);
            const auto result = runInOwnProcess (selfPath.c_str(), row);
            const auto outcome = ! result.exited ? "CRASH (signal " + std::to_string (result.status) + ")"
                               : result.status == 0 ? std::string ("ok, Link driven")
                                                    : "FAILED (exit " + std::to_string (result.status) + ")";
            table.push_back (std::string (layouts()[row].name) + ": " + outcome);
            EXPECT_TRUE (result.exited && result.status == 0) << layouts()[row].name << ": " << outcome;
        }

        std::printf ("\nbus layout: result\n");
        for (const auto& line : table)
            std::printf ("  %s\n", line.c_str());
    }
}

int main (int argc, char** argv)
{
    vnxtest::refuseUnlessNetworkIsolated (argc > 0 ? argv[0] : "vst3_raw_host_tests");

    if (argc == 3 && std::strcmp (argv[1], "--layout") == 0)
    {
        const auto row = static_cast<size_t> (std::strtoul (argv[2], nullptr, 10));
        if (row >= layouts().size())
            return 2;
        const auto status = runLayout (layouts()[row]);
        std::fflush (stdout);
        return status;
    }

    selfPath = "/proc/self/exe";
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
