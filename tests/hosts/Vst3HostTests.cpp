// The built VST3 bundle as a VST3 host sees it, loaded through JUCE's own
// VST3 hosting (not our sources): identity, buses, programs, parameters, the
// editor, the state through the host, and a real Link peer that follows the
// blocks the host processes.

#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int joinTimeoutMs = 30000; // far beyond a join's second or two, even on a busy machine

    int blocksFor (double seconds, int samples) { return static_cast<int> (seconds * sampleRate / samples); }

    /** A peer's session against the host: the host's tempo, and the grid as
        far from the host's beat at `time` (when the device's period began)
        as the earliest period start of the window came late, give or take
        Link's micro-beats, the phase read back and the clock reads. Not
        judged when no start came within 2 ms: a machine too busy to tell. */
    void expectGridOnTheEarliestStart (const ableton::Link::SessionState& session, double bpm, double hostPpq,
                                       std::chrono::microseconds time, double earliestMicros)
    {
        constexpr double undisturbedMicros = 2000.0;
        constexpr double marginMicros = 500.0;

        EXPECT_NEAR (session.tempo(), bpm, 1.0e-3);

        const auto phase = session.phaseAtTime (time, 4.0);
        const auto beats = std::fmod (std::fmod (hostPpq, 4.0) - phase + 6.0, 4.0) - 2.0;
        const auto offMicros = beats * 60.0e6 / bpm;
        std::printf ("peer phase %.5f against the host's beat %.5f modulo 4: the grid is %+.3f ms from the device's line\n",
                     phase, hostPpq, offMicros / 1000.0);

        if (earliestMicros <= undisturbedMicros)
        {
            EXPECT_LE (std::abs (offMicros), earliestMicros + marginMicros)
                << "the grid is not on the earliest period start (" << earliestMicros << " us late)";
        }
        else
            std::printf ("[ disturbance ] no period start within 2 ms in the last half second: the grid is not judged\n");
    }

    /** The .vst3 bundle holding the binary that ctest names in VNX_VST3_BINARY
        (<bundle>/Contents/<arch>-linux/<name>.so). */
    juce::File builtBundle()
    {
        const auto* binary = std::getenv ("VNX_VST3_BINARY");
        return binary != nullptr ? juce::File (binary).getParentDirectory().getParentDirectory().getParentDirectory()
                                 : juce::File();
    }

    /** The component state inside a host state blob of JUCE's VST3 hosting. */
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        return component;
    }

    juce::String componentStateText (const juce::MemoryBlock& hostState)
    {
        const auto component = componentState (hostState);
        juce::String text;

        // The component state is binary with text inside: keep the printable part.
        for (size_t i = 0; i < component.getSize(); ++i)
        {
            const auto c = static_cast<char> (component[i]);
            if (c >= 32 && c < 127)
                text += juce::String::charToString (static_cast<juce::juce_wchar> (c));
        }

        return text;
    }

    /** The host state with one text of the component state replaced by
        another of the same length, as a host would edit a saved project. */
    juce::MemoryBlock withComponentTextReplaced (const juce::MemoryBlock& hostState,
                                                 const juce::String& from, const juce::String& to)
    {
        jassert (from.length() == to.length());
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto component = componentState (hostState);

        auto* bytes = static_cast<char*> (component.getData());
        const auto size = component.getSize();
        const auto needle = from.toStdString();
        const auto replacement = to.toStdString();

        for (size_t i = 0; i + needle.size() <= size; ++i)
            if (std::equal (needle.begin(), needle.end(), bytes + i))
                std::copy (replacement.begin(), replacement.end(), bytes + i);

        xml->getChildByName ("IComponent")->deleteAllTextElements();
        xml->getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        return edited;
    }

    class Vst3Host : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto bundle = builtBundle();
            ASSERT_TRUE (bundle.isDirectory()) << "no VST3 bundle (VNX_VST3_BINARY): " << bundle.getFullPathName();

            format.findAllTypesForFile (descriptions, bundle.getFullPathName());
            ASSERT_EQ (descriptions.size(), 1) << bundle.getFullPathName();
        }

        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        struct Observer;

        /** An instance that the observer has seen join the session, or null
            (with the failure recorded). */
        std::unique_ptr<juce::AudioPluginInstance> loadJoined (Observer& observer);

        /** A real Link peer beside the host. */
        struct Observer
        {
            Observer() { link.enable (true); }
            ~Observer() { link.enable (false); }

            bool waitForPeers (std::size_t count, int timeoutMs = joinTimeoutMs)
            {
                return vnxtest::pumpUntil ([&] { return link.numPeers() == count; }, timeoutMs);
            }

            /** Lets the last commit reach this peer: once no block commits
                any more, its view of the phase at a time stops changing. */
            void waitForTheGridToSettle (std::chrono::microseconds time)
            {
                const auto phase = [&] { return link.captureAppSessionState().phaseAtTime (time, 4.0); };
                auto previous = phase();
                vnxtest::pumpUntil ([&]
                {
                    vnxtest::pumpMessages (300);
                    const auto now = phase();
                    const auto settled = now == previous;
                    previous = now;
                    return settled;
                }, joinTimeoutMs);
            }

            ableton::Link link { 120.0 };
        };

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
    };

    std::unique_ptr<juce::AudioPluginInstance> Vst3Host::loadJoined (Observer& observer)
    {
        auto instance = load();

        if (instance != nullptr && ! observer.waitForPeers (1))
        {
            ADD_FAILURE() << "the plug-in never joined";
            return nullptr;
        }

        return instance;
    }

    //==============================================================================
    TEST_F (Vst3Host, SeesAnInstrumentWithOneStereoOutputAndMidiInOnly)
    {
        const auto& description = *descriptions[0];
        EXPECT_EQ (description.name, "Vennex Ableton Link");
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_TRUE (description.isInstrument);

        const auto instance = load();
        ASSERT_NE (instance, nullptr);

        EXPECT_EQ (instance->getName(), "Vennex Ableton Link");
        EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
        EXPECT_EQ (instance->getBusCount (true), 0);
        ASSERT_EQ (instance->getBusCount (false), 1);
        EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
        EXPECT_EQ (instance->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (instance->getBus (false, 0)->isEnabledByDefault());

        EXPECT_TRUE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
        EXPECT_FALSE (instance->isMidiEffect());
    }

    TEST_F (Vst3Host, SeesAtMostOneUnnamedProgramAndNoParameterButTheWrappersBypass)
    {
        const auto instance = load();
        ASSERT_NE (instance, nullptr);

        EXPECT_LE (instance->getNumPrograms(), 1);
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            EXPECT_EQ (instance->getProgramName (i), "") << "program " << i;

        const auto& parameters = instance->getParameters();
        std::printf ("programs: %d, parameters: %d\n", instance->getNumPrograms(), parameters.size());
        ASSERT_LE (parameters.size(), 1);
        if (parameters.size() == 1)
        {
            EXPECT_EQ (parameters[0], instance->getBypassParameter()) << parameters[0]->getName (64);
        }
    }

    TEST_F (Vst3Host, OpensTheEditorAt340By190)
    {
        const auto instance = load();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->hasEditor());

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // The hosting side takes the plug-in's view size in its own time.
        vnxtest::pumpUntil ([&] { return editor->getWidth() == 340 && editor->getHeight() == 190; }, joinTimeoutMs);
        EXPECT_EQ (editor->getWidth(), 340);
        EXPECT_EQ (editor->getHeight(), 190);

        editor.reset();
        vnxtest::pumpMessages (50);
    }

    TEST_F (Vst3Host, KeepsLinkSwitchedOffThroughASaveAndALoadIntoAFreshInstance)
    {
        Observer observer;
        juce::MemoryBlock saved;

        {
            const auto instance = load();
            ASSERT_NE (instance, nullptr);
            ASSERT_TRUE (observer.waitForPeers (1)) << "the plug-in never joined";

            juce::MemoryBlock fresh;
            instance->getStateInformation (fresh);
            ASSERT_TRUE (componentStateText (fresh).contains ("linkenabled=\"1\"")) << componentStateText (fresh);

            const auto switchedOff = withComponentTextReplaced (fresh, "linkenabled=\"1\"", "linkenabled=\"0\"");
            instance->setStateInformation (switchedOff.getData(), (int) switchedOff.getSize());
            EXPECT_TRUE (observer.waitForPeers (0)) << "the plug-in stayed in the session after Link was switched off";

            instance->getStateInformation (saved);
            EXPECT_TRUE (componentStateText (saved).contains ("linkenabled=\"0\"")) << componentStateText (saved);
        }

        const auto reloaded = load();
        ASSERT_NE (reloaded, nullptr);
        reloaded->setStateInformation (saved.getData(), (int) saved.getSize());

        // The switch is applied once a second: well past the first tick, the
        // restored instance must still be out of the session.
        vnxtest::pumpMessages (2500);
        EXPECT_EQ (observer.link.numPeers(), 0u);

        juce::MemoryBlock again;
        reloaded->getStateInformation (again);
        EXPECT_TRUE (componentStateText (again).contains ("linkenabled=\"0\"")) << componentStateText (again);
    }

    TEST_F (Vst3Host, JoinsTheSessionAndAPeerFollowsTheBlocksItProcesses)
    {
        Observer observer;
        const auto instance = loadJoined (observer);
        ASSERT_NE (instance, nullptr);

        vnxtest::ScriptedPlayHead playHead;
        instance->setPlayHead (&playHead);
        instance->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::AudioBuffer<float> noise (2, blockSize);
        juce::Random random (7);
        for (int channel = 0; channel < noise.getNumChannels(); ++channel)
            for (int sample = 0; sample < blockSize; ++sample)
                noise.setSample (channel, sample, random.nextFloat() - 0.5f);
        juce::MidiBuffer midi;

        // A host playing at 97.5 BPM from beat 13.25, block by block at the
        // pace of real time on an audio thread of its own, so that the
        // plug-in maps its blocks onto Link's clock as it would in a DAW.
        // Block k's first sample plays at start + k block durations; how
        // late each call ended is the disturbance the machine caused.
        constexpr double bpm = 97.5;
        constexpr double startPpq = 13.25;
        constexpr double blockMicros = blockSize * 1.0e6 / sampleRate;
        const auto& clock = observer.link.clock();
        const auto startMicros = static_cast<double> (clock.micros().count()) + 2000.0;

        const auto ppqOf = [&] (int block)
        {
            return startPpq + static_cast<double> (block) * blockSize * bpm / (60.0 * sampleRate);
        };

        // The plug-in's host-time filter weighs its last 512 blocks; a late
        // call moves its estimate by up to 4/3 of the lateness. The phase is
        // judged once two seconds (and at most that window) of blocks came on time.
        constexpr int filterWindow = 512;
        constexpr int judgedAfterBlocks = static_cast<int> (2.0 * sampleRate / blockSize);
        constexpr double undisturbedMicros = 1000.0;
        constexpr int maxBlocks = static_cast<int> (30.0 * sampleRate / blockSize);

        std::vector<double> lateness;
        lateness.reserve (maxBlocks);
        const auto worstRecentLateness = [&]
        {
            const auto from = lateness.size() > (size_t) filterWindow ? lateness.end() - filterWindow : lateness.begin();
            return *std::max_element (from, lateness.end());
        };

        int blocksPlayed = 0;
        bool realtime = false;
        std::thread audioThread ([&]
        {
            sched_param param {};
            param.sched_priority = 20; // as hosts run their audio threads
            realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

            for (int block = 0; block < maxBlocks; ++block)
            {
                playHead.position = vnxtest::hostPosition (true, static_cast<juce::int64> (block) * blockSize, bpm, ppqOf (block));

                const auto idealMicros = startMicros + block * blockMicros;
                const auto wait = idealMicros - static_cast<double> (clock.micros().count());
                if (wait > 0.0)
                    std::this_thread::sleep_for (std::chrono::microseconds (static_cast<std::int64_t> (wait)));

                // Whatever the buffer holds, the plug-in leaves it silent.
                buffer.makeCopyOf (noise, true);
                instance->processBlock (buffer, midi);
                lateness.push_back (static_cast<double> (clock.micros().count()) - idealMicros);
                blocksPlayed = block + 1;

                if (blocksPlayed >= judgedAfterBlocks && worstRecentLateness() <= undisturbedMicros)
                    break;
            }
        });
        audioThread.join();

        EXPECT_GT (playHead.calls.load(), 0);
        const auto lastBlock = blocksPlayed - 1;
        const auto lastPpq = ppqOf (lastBlock);
        const auto lastBlockTime = std::chrono::microseconds (std::llround (startMicros + lastBlock * blockMicros));
        const auto disturbance = worstRecentLateness();
        std::printf ("%d blocks played (audio thread at real-time priority: %s); the last %d came up to %.2f ms late\n",
                     blocksPlayed, realtime ? "yes" : "no", std::min (blocksPlayed, filterWindow), disturbance / 1000.0);

        observer.waitForTheGridToSettle (lastBlockTime);

        const auto session = observer.link.captureAppSessionState();
        // Link keeps the tempo as whole microseconds per beat.
        EXPECT_NEAR (session.tempo(), bpm, 1.0e-3);

        // The observer's phase when the last block's first sample played
        // equals the host's beat modulo the quantum (its beat count is its
        // own; phase is shared).
        const auto phase = session.phaseAtTime (lastBlockTime, 4.0);
        auto difference = std::fmod (phase - std::fmod (lastPpq, 4.0) + 6.0, 4.0) - 2.0;
        std::printf ("peer phase %.4f against the host's beat %.4f modulo 4: off by %+.4f beats\n",
                     phase, lastPpq, difference);

        if (disturbance <= undisturbedMicros)
        {
            EXPECT_NEAR (difference, 0.0, 0.02) << "peer phase " << phase << ", host beat " << lastPpq;
        }
        else
            std::printf ("[ disturbance ] no undisturbed stretch of blocks in 30 s: the phase is not judged\n");

        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);

        instance->releaseResources();
    }

    /** Blocks of a host playing at `bpm`, one at the pace of real time. */
    void processPlayingBlocks (juce::AudioPluginInstance& instance, vnxtest::ScriptedPlayHead& playHead,
                               int numBlocks, juce::int64 firstSample, double bpm)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto samples = firstSample + static_cast<juce::int64> (block) * blockSize;
            playHead.position = vnxtest::hostPosition (true, samples, bpm, static_cast<double> (samples) * bpm / (60.0 * sampleRate));

            std::this_thread::sleep_until (next);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
            instance.processBlock (buffer, midi);
        }
    }

    // A host exporting (VST3's offline process mode) hands over blocks that
    // must never drive the session: the peer keeps its own tempo and grid.
    // Paced at real time, so that only the host's word tells them apart;
    // once the host plays in real time again, the session follows it.
    TEST_F (Vst3Host, NeverDrivesTheSessionWithBlocksProcessedOffline)
    {
        Observer observer;
        const auto instance = loadJoined (observer);
        ASSERT_NE (instance, nullptr);

        vnxtest::ScriptedPlayHead playHead;
        instance->setNonRealtime (true);
        instance->setPlayHead (&playHead);
        instance->prepareToPlay (sampleRate, blockSize);

        constexpr double exportBpm = 150.0;
        const auto before = observer.link.captureAppSessionState();
        const auto someTime = observer.link.clock().micros();
        const auto beatBefore = before.beatAtTime (someTime, 4.0);

        processPlayingBlocks (*instance, playHead, static_cast<int> (sampleRate / blockSize), 0, exportBpm);
        vnxtest::pumpMessages (300); // what a commit would have sent has arrived by now

        const auto during = observer.link.captureAppSessionState();
        EXPECT_NEAR (during.tempo(), before.tempo(), 1.0e-6) << "an offline block set the tempo";
        EXPECT_NEAR (during.beatAtTime (someTime, 4.0), beatBefore, 1.0e-3) << "an offline block moved the grid";

        instance->setNonRealtime (false);
        processPlayingBlocks (*instance, playHead, static_cast<int> (sampleRate / blockSize / 2), 2 * 48000, exportBpm);
        EXPECT_TRUE (vnxtest::pumpUntil ([&] { return std::abs (observer.link.captureAppSessionState().tempo() - exportBpm) < 1.0e-3; },
                                         3000))
            << "real-time blocks after the export did not drive the session";

        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }

    // A host that starts play with a burst of blocks processed back to back
    // (pre-roll, render-ahead), then splits every cycle into sub-blocks
    // processed back to back (a loop or automation point, a call without
    // samples), on an audio thread of its own at the pace of real time. The
    // device's period k begins at its ideal time; the peer's grid must sit on
    // the earliest of the callbacks that start a period, not on their mean or
    // on the burst. How late those callbacks came is measured: the grid is
    // judged against the earliest of the last half second, and not judged
    // when none of them came within 2 ms (a machine too busy to tell).
    TEST_F (Vst3Host, APeerFollowsTheDevicesPaceThroughABurstAndSplitCycles)
    {
        Observer observer;
        const auto instance = loadJoined (observer);
        ASSERT_NE (instance, nullptr);

        vnxtest::ScriptedPlayHead playHead;
        instance->setPlayHead (&playHead);
        instance->prepareToPlay (sampleRate, blockSize);

        constexpr double bpm = 111.0;
        constexpr double blockMicros = blockSize * 1.0e6 / sampleRate;
        constexpr int burstBlocks = 16;          // a sixth of a second of audio...
        constexpr double burstSpeed = 4.0;       // ...at four times real time
        constexpr int realTimeBlocks = 140;      // 1.5 s
        constexpr int splitCycles = 280;         // 3 s
        constexpr double windowMicros = 500000.0;

        const auto& clock = observer.link.clock();
        const auto nowMicros = [&] { return static_cast<double> (clock.micros().count()); };
        const auto ppqAt = [&] (juce::int64 samples) { return static_cast<double> (samples) * bpm / (60.0 * sampleRate); };

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto process = [&] (juce::int64 position, int numSamples)
        {
            playHead.position = vnxtest::hostPosition (true, position, bpm, ppqAt (position));
            buffer.setSize (2, numSamples, false, false, true);
            instance->processBlock (buffer, midi);
        };

        struct Start
        {
            double idealMicros, latenessMicros; // how late the call ended
        };
        std::vector<Start> starts;
        starts.reserve (realTimeBlocks + splitCycles);

        const auto waitUntil = [&] (double micros)
        {
            const auto wait = micros - nowMicros();
            if (wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<std::int64_t> (wait)));
        };

        juce::int64 position = 0;
        double lastCycleIdeal = 0.0;
        juce::int64 lastCyclePosition = 0;
        bool realtime = false;

        std::thread audioThread ([&]
        {
            sched_param param {};
            param.sched_priority = 20;
            realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

            const auto burstStart = nowMicros() + 2000.0;

            for (int i = 0; i < burstBlocks; ++i, position += blockSize)
            {
                waitUntil (burstStart + i * blockMicros / burstSpeed);
                process (position, blockSize);
            }

            // The device's next period begins a block after the burst.
            const auto firstRealTime = burstStart + burstBlocks * blockMicros / burstSpeed + blockMicros;
            juce::Random random (11);

            for (int k = 0; k < realTimeBlocks + splitCycles; ++k)
            {
                const auto ideal = firstRealTime + k * blockMicros;
                waitUntil (ideal);
                lastCycleIdeal = ideal;
                lastCyclePosition = position;

                if (k < realTimeBlocks)
                {
                    process (position, blockSize);
                }
                else
                {
                    const auto at = 1 + random.nextInt (blockSize - 1);
                    process (position, at);
                    process (position + at, 0);
                    process (position + at, blockSize - at);
                }

                starts.push_back ({ ideal, nowMicros() - ideal });
                position += blockSize;
            }
        });
        audioThread.join();
        buffer.setSize (2, blockSize);

        // The earliest period start of the last half second, and the worst.
        double earliest = 1.0e300, latest = 0.0;
        for (const auto& start : starts)
            if (start.idealMicros > lastCycleIdeal - windowMicros)
            {
                earliest = std::min (earliest, start.latenessMicros);
                latest = std::max (latest, start.latenessMicros);
            }

        std::printf ("audio thread at real-time priority: %s; in the last half second the period starts came "
                     "%.2f to %.2f ms late (as the calls ended)\n",
                     realtime ? "yes" : "no", earliest / 1000.0, latest / 1000.0);

        const auto lastTime = std::chrono::microseconds (std::llround (lastCycleIdeal));
        observer.waitForTheGridToSettle (lastTime);

        // The peer's grid against the host's beat when the last cycle's period began.
        expectGridOnTheEarliestStart (observer.link.captureAppSessionState(), bpm, ppqAt (lastCyclePosition),
                                      lastTime, earliest);

        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }

    //==============================================================================
    /** A host's device periods played at the pace of real time on an audio
        thread of its own (at real-time priority where allowed): how late the
        call that started each period ended is recorded, and the grid a peer
        sees is judged against the earliest of the last half second, as the
        burst and split-cycle run above is. */
    class DevicePeriods
    {
    public:
        DevicePeriods (juce::AudioPluginInstance& instanceToUse, vnxtest::ScriptedPlayHead& playHeadToUse)
            : instance (instanceToUse), playHead (playHeadToUse) {}

        static constexpr double bpm = 111.0;

        static double ppqAt (juce::int64 samples) { return static_cast<double> (samples) * bpm / (60.0 * sampleRate); }

        /** Processes one call of `numSamples` at `position`. */
        void process (juce::int64 position, int numSamples)
        {
            playHead.position = vnxtest::hostPosition (true, position, bpm, ppqAt (position));
            buffer.setSize (2, numSamples, false, false, true);
            instance.processBlock (buffer, midi);
        }

        double nowMicros() const { return static_cast<double> (clock.micros().count()); }

        void waitUntil (double micros) const
        {
            const auto wait = micros - nowMicros();
            if (wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<std::int64_t> (wait)));
        }

        /** Runs `cycles` periods of `cycleSamples`: `playCycle (k, ideal,
            position)` makes the host's calls for period k, whose start the
            device reaches at `ideal`, and returns when the call that started
            the period ended (clock microseconds). */
        template <typename PlayCycle>
        void run (int cycles, int cycleSamples, PlayCycle&& playCycle)
        {
            starts.reserve (static_cast<std::size_t> (cycles));

            std::thread audioThread ([&]
            {
                sched_param param {};
                param.sched_priority = 20;
                realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

                const auto first = nowMicros() + 2000.0;
                const auto cycleMicros = cycleSamples * 1.0e6 / sampleRate;
                juce::int64 position = 0;

                for (int k = 0; k < cycles; ++k, position += cycleSamples)
                {
                    const auto ideal = first + k * cycleMicros;
                    waitUntil (ideal);
                    lastIdeal = ideal;
                    lastPosition = position;
                    const auto startEnded = playCycle (k, ideal, position);
                    starts.push_back ({ ideal, startEnded - ideal });
                }
            });
            audioThread.join();
        }

        /** The grid the peer sees at the last period's start, against the
            earliest start of the last half second (not judged when none came
            within 2 ms: a machine too busy to tell). */
        void judge (ableton::Link& peer, const std::function<void (std::chrono::microseconds)>& waitForTheGrid) const
        {
            constexpr double windowMicros = 500000.0;

            double earliest = 1.0e300, latest = 0.0;
            for (const auto& start : starts)
                if (start.idealMicros > lastIdeal - windowMicros)
                {
                    earliest = std::min (earliest, start.latenessMicros);
                    latest = std::max (latest, start.latenessMicros);
                }

            std::printf ("audio thread at real-time priority: %s; in the last half second the period starts came "
                         "%.2f to %.2f ms late (as the calls ended)\n",
                         realtime ? "yes" : "no", earliest / 1000.0, latest / 1000.0);

            const auto lastTime = std::chrono::microseconds (std::llround (lastIdeal));
            waitForTheGrid (lastTime);

            expectGridOnTheEarliestStart (peer.captureAppSessionState(), bpm, ppqAt (lastPosition), lastTime, earliest);
        }

    private:
        struct Start
        {
            double idealMicros, latenessMicros; // how late the call ended
        };

        juce::AudioPluginInstance& instance;
        vnxtest::ScriptedPlayHead& playHead;
        ableton::link::platform::Clock clock;
        juce::AudioBuffer<float> buffer { 2, 1024 };
        juce::MidiBuffer midi;
        std::vector<Start> starts;
        double lastIdeal = 0.0;
        juce::int64 lastPosition = 0;
        bool realtime = false;
    };

    // A host that flushes events or parameters between its callbacks, its
    // buses connected: every 1024-sample cycle is followed by a call without
    // samples at the next cycle's position, at a random moment before that
    // cycle's callback (early, by up to a whole period). The grid stays on
    // the callbacks that start a period.
    TEST_F (Vst3Host, APeerFollowsTheDevicesPaceThroughCallsWithoutSamplesBetweenCycles)
    {
        Observer observer;
        const auto instance = loadJoined (observer);
        ASSERT_NE (instance, nullptr);

        constexpr int cycleSamples = 1024;
        vnxtest::ScriptedPlayHead playHead;
        instance->setPlayHead (&playHead);
        instance->prepareToPlay (sampleRate, cycleSamples);

        DevicePeriods periods (*instance, playHead);
        juce::Random random (23);
        const auto cycleMicros = cycleSamples * 1.0e6 / sampleRate;

        periods.run (blocksFor (4.0, cycleSamples), cycleSamples, [&] (int, double ideal, juce::int64 position)
        {
            periods.process (position, cycleSamples);
            const auto startEnded = periods.nowMicros();
            periods.waitUntil (ideal + random.nextDouble() * cycleMicros);
            periods.process (position + cycleSamples, 0);
            return startEnded;
        });

        periods.judge (observer.link, [&] (std::chrono::microseconds t) { observer.waitForTheGridToSettle (t); });
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }

    // A busy desktop at a small buffer: 64-sample blocks, each called 0 to
    // 2 ms late on purpose (the machine adds its own), never before the one
    // before has been processed. Lateness of many blocks is noise: the grid
    // stays on the earliest starts.
    TEST_F (Vst3Host, APeerFollowsTheDevicesPaceThroughLatenessOfSeveralBlocks)
    {
        Observer observer;
        const auto instance = loadJoined (observer);
        ASSERT_NE (instance, nullptr);

        constexpr int cycleSamples = 64;
        constexpr double latenessMicros = 2000.0;
        vnxtest::ScriptedPlayHead playHead;
        instance->setPlayHead (&playHead);
        instance->prepareToPlay (sampleRate, cycleSamples);

        DevicePeriods periods (*instance, playHead);
        juce::Random random (29);

        periods.run (blocksFor (4.0, cycleSamples), cycleSamples, [&] (int, double ideal, juce::int64 position)
        {
            periods.waitUntil (ideal + random.nextDouble() * latenessMicros);
            periods.process (position, cycleSamples);
            return periods.nowMicros();
        });

        periods.judge (observer.link, [&] (std::chrono::microseconds t) { observer.waitForTheGridToSettle (t); });
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
}

// The output-latency offset and start/stop with the host, held by a project
// that a host loads into a fresh instance: a peer that shares start and stop
// plays while the host plays, keeps playing when the host jumps back, stops
// when the host stops, and the settings are saved back with the project.
TEST_F (Vst3Host, SettingsFromTheProjectReachAPeerThatSharesStartAndStop)
{
    Observer observer;
    std::atomic<int> stops { 0 };
    observer.link.setStartStopCallback ([&stops] (bool playing) { if (! playing) ++stops; });
    observer.link.enableStartStopSync (true);

    const auto instance = loadJoined (observer);
    ASSERT_NE (instance, nullptr);

    // The fresh text replaced by one of the same length that holds both settings.
    juce::MemoryBlock fresh;
    instance->getStateInformation (fresh);
    const juce::String freshText (R"(<?xml version="1.0" encoding="UTF-8"?> <state linkenabled="1"/>)");
    ASSERT_TRUE (componentStateText (fresh).contains (freshText)) << componentStateText (fresh);

    const juce::String settings (R"(<state latencyoffset="12.5" startstopsync="1" pad=")");
    const auto project = settings + juce::String::repeatedString ("x", freshText.length() - settings.length() - 3) + "\"/>";
    const auto edited = withComponentTextReplaced (fresh, freshText, project);
    instance->setStateInformation (edited.getData(), (int) edited.getSize());
    vnxtest::pumpMessages (1500); // the instance's next once-a-second tick applies start/stop

    vnxtest::ScriptedPlayHead playHead;
    instance->setPlayHead (&playHead);
    instance->prepareToPlay (sampleRate, blockSize);

    const auto observerPlays = [&observer] { return observer.link.captureAppSessionState().isPlaying(); };
    constexpr int aSecondOfBlocks = static_cast<int> (sampleRate / blockSize);

    processPlayingBlocks (*instance, playHead, aSecondOfBlocks, 4 * 48000, 120.0);
    EXPECT_TRUE (vnxtest::pumpUntil (observerPlays, joinTimeoutMs)) << "the peer never started";

    processPlayingBlocks (*instance, playHead, aSecondOfBlocks, 0, 120.0); // a loop back to the start
    vnxtest::pumpMessages (300);
    EXPECT_TRUE (observerPlays());
    EXPECT_EQ (stops.load(), 0) << "the peer stopped at the loop";

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto stoppedAt = static_cast<juce::int64> (aSecondOfBlocks) * blockSize;
    playHead.position = vnxtest::hostPosition (false, stoppedAt, 120.0, static_cast<double> (stoppedAt) * 2.0 / sampleRate);
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (vnxtest::pumpUntil ([&] { return ! observerPlays(); }, joinTimeoutMs)) << "the peer never stopped";

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    EXPECT_TRUE (componentStateText (saved).contains (R"(latencyoffset="12.5" startstopsync="1")")) << componentStateText (saved);

    instance->releaseResources();
    instance->setPlayHead (nullptr);
}
