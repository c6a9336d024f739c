// Two copies of the built VST3 bundle in one host process, as a DAW that
// rescans or keeps two versions would have them: each copy is a plug-in of its
// own (its own JUCE, its own Link) that joins the Link session as a peer, and
// a copy whose last instance is gone leaves the process entirely, while the
// other copy goes on driving the session.

#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int waitTimeoutMs = 10000;
    const juce::String bundleName = "Vennex Ableton Link.vst3";

    /** The built .vst3 bundle, as ctest names it. */
    juce::File builtBundle()
    {
        const auto* bundle = std::getenv ("VNX_VST3_BUNDLE");
        return bundle != nullptr ? juce::File (bundle) : juce::File();
    }

    juce::File binaryInBundle (const juce::File& bundle)
    {
        utsname machine {};
        uname (&machine);
        return bundle.getChildFile ("Contents")
                     .getChildFile (juce::String (machine.machine) + "-linux")
                     .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    }

    /** Whether the dynamic loader holds the object at this path; asks without
        loading it (and gives back the reference the question took). */
    bool isLoaded (const juce::File& binary)
    {
        auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return false;
        dlclose (handle);
        return true;
    }

    void* entryPointOf (const juce::File& binary)
    {
        auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return nullptr;
        auto* entry = dlsym (handle, "GetPluginFactory");
        dlclose (handle);
        return entry;
    }

    /** One copy of the built bundle in a folder of its own (a copy, not a
        link: the loader tells objects apart by file, not by path). */
    struct BundleCopy
    {
        explicit BundleCopy (const juce::File& parent)
            : bundle (parent.getChildFile (bundleName))
        {
            copied = parent.createDirectory() && builtBundle().copyDirectoryTo (bundle);
        }

        juce::File bundle;
        bool copied = false;
        juce::File binary() const { return binaryInBundle (bundle); }
    };

    /** A host that plays at a fixed tempo from beat 0, block after block at
        the pace of real time. */
    struct Playback
    {
        explicit Playback (juce::AudioPluginInstance& instanceIn, double bpmIn)
            : instance (instanceIn), bpm (bpmIn)
        {
            instance.setPlayHead (&playHead);
            instance.prepareToPlay (sampleRate, blockSize);
        }

        ~Playback()
        {
            instance.releaseResources();
            instance.setPlayHead (nullptr);
        }

        void playFor (double seconds)
        {
            const auto numBlocks = static_cast<int> (seconds * sampleRate / blockSize);
            const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
            auto next = std::chrono::steady_clock::now();

            for (int block = 0; block < numBlocks; ++block)
            {
                const auto ppq = static_cast<double> (samples) * bpm / (60.0 * sampleRate);
                playHead.position = vnxtest::hostPosition (true, samples, bpm, ppq);
                std::this_thread::sleep_until (next);
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
                instance.processBlock (buffer, midi);
                samples += blockSize;
            }
        }

        juce::AudioPluginInstance& instance;
        const double bpm;
        vnxtest::ScriptedPlayHead playHead;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
        juce::int64 samples = 0;
    };

    class TwoCopies : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (builtBundle().isDirectory()) << "no VST3 bundle (VNX_VST3_BUNDLE)";
            ASSERT_TRUE (first.copied && second.copied) << folder.getFullPathName();
            observer.enable (true);
        }

        void TearDown() override
        {
            observer.enable (false);
            folder.deleteRecursively();
        }

        std::unique_ptr<juce::AudioPluginInstance> load (const BundleCopy& copy)
        {
            juce::OwnedArray<juce::PluginDescription> descriptions;
            format.findAllTypesForFile (descriptions, copy.bundle.getFullPathName());
            if (descriptions.size() != 1)
            {
                ADD_FAILURE() << "no single plug-in in " << copy.bundle.getFullPathName();
                return {};
            }

            juce::String error;
            auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        bool waitForPeers (std::size_t count)
        {
            return vnxtest::pumpUntil ([&] { return observer.numPeers() == count; }, waitTimeoutMs);
        }

        bool waitUntilUnloaded (const juce::File& binary)
        {
            return vnxtest::pumpUntil ([&] { return ! isLoaded (binary); }, waitTimeoutMs);
        }

        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("vnx-two-copies", "");
        const BundleCopy first { folder.getChildFile ("first") };
        const BundleCopy second { folder.getChildFile ("second") };
        juce::VST3PluginFormat format;
        // A real Link peer beside the host: it sees every plug-in copy that
        // joins the session, each as a peer of its own.
        ableton::Link observer { 120.0 };
    };

    //==============================================================================
    TEST_F (TwoCopies, JoinAsTwoPeersAndTheFirstLeavesTheProcessWhileTheSecondDrives)
    {
        auto fromFirst = load (first);
        auto fromSecond = load (second);
        ASSERT_TRUE (fromFirst != nullptr && fromSecond != nullptr);

        ASSERT_TRUE (isLoaded (first.binary()) && isLoaded (second.binary()));
        EXPECT_NE (entryPointOf (first.binary()), entryPointOf (second.binary()))
            << "the two copies share their code: the loader took them for one object";

        // Each copy runs a Link session of its own: the observer counts two
        // peers besides itself (and each copy counts the other and the observer).
        ASSERT_TRUE (waitForPeers (2)) << "peers seen: " << observer.numPeers();

        // A host closes the first copy's instance after showing its editor.
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (fromFirst->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            vnxtest::pumpMessages (300);
        }
        {
            Playback playing (*fromFirst, 120.0);
            playing.playFor (0.5);
        }
        fromFirst.reset();

        // JUCE's hosting closes a module with its last instance; nothing of
        // ours may keep the object in the process after that.
        EXPECT_TRUE (waitUntilUnloaded (first.binary())) << "the first copy stays loaded after its instance is gone";
        EXPECT_TRUE (isLoaded (second.binary()));
        EXPECT_TRUE (waitForPeers (1)) << "peers seen: " << observer.numPeers();

        // The second copy goes on driving the session at a tempo of its own.
        constexpr double bpm = 131.0;
        Playback playing (*fromSecond, bpm);
        playing.playFor (1.5);
        vnxtest::pumpMessages (200);
        EXPECT_NEAR (observer.captureAppSessionState().tempo(), bpm, 1.0e-3);
        EXPECT_EQ (playing.buffer.getMagnitude (0, blockSize), 0.0f);
    }

    TEST_F (TwoCopies, AnUnloadedCopyLoadsAgainAndJoinsAgain)
    {
        // A host that rescans loads, unloads and loads the same file again.
        auto fromSecond = load (second);
        ASSERT_NE (fromSecond, nullptr);

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            auto fromFirst = load (first);
            ASSERT_NE (fromFirst, nullptr);
            EXPECT_TRUE (waitForPeers (2)) << "peers seen: " << observer.numPeers();

            fromFirst.reset();
            EXPECT_TRUE (waitUntilUnloaded (first.binary()));
            EXPECT_TRUE (waitForPeers (1)) << "peers seen: " << observer.numPeers();
        }

        fromSecond.reset();
        EXPECT_TRUE (waitUntilUnloaded (second.binary()));
        EXPECT_TRUE (waitForPeers (0)) << "peers seen: " << observer.numPeers();
    }
}
