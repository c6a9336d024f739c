// Hosts create and destroy plug-in instances all the time (opening a set,
// duplicating a track, undo). Each instance owns a Link session with its own
// threads, a hidden About window and, while open, an editor. These tests go
// through that life many times and with several instances alive at once:
// nothing may leak (JUCE's leak detector fails the test through CTest, and
// LeakSanitizer in the sanitizer build), and no destruction may hang. How
// long destructions take is printed, not judged (a busy machine decides it);
// a hang is one that does not end within half a minute.
#include "HostSimulation.h"
#include "editor/AboutWindow.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int blocksPerCycle = 300;
    // Bounds on waits and on destruction: far beyond what they take even on a
    // busy machine (the first tick comes after a second, peers find each
    // other within a second or two, a destruction takes milliseconds).
    constexpr int joinTimeoutMs = 30000;
    constexpr double hangSeconds = 30.0;
    constexpr int peerTimeoutMs = 30000;
    constexpr int cyclesJoiningByTimer = 3;

    /** Destroys the processor (its Link session leaves and joins its threads)
        and returns how long that took, in seconds. */
    double destroy (std::unique_ptr<TimeCodeGeneratorAudioProcessor>& processor)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void reportSlowest (double seconds)
    {
        std::cout << "[ lifecycle ] slowest destruction " << seconds * 1000.0 << " ms\n";
    }

    /** The host opens the plug-in's window as a desktop window, lets it run
        for a few of its timer ticks, then deletes it. */
    void openAndCloseEditor (TimeCodeGeneratorAudioProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        vnxtest::pumpMessages (60);
        editor.reset();
    }
}

TEST (LifecycleStress, FiftyInstancesLiveAndDieOneAfterAnother)
{
    const auto savedState = vnxtest::stateWithLink (true);
    double slowestDestruction = 0.0;

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        auto processor = std::make_unique<TimeCodeGeneratorAudioProcessor>();

        // The first instances join through the processor's own once-a-second
        // check; the others apply the same rule at once, so that fifty lives
        // do not spend fifty seconds waiting for a timer.
        if (cycle >= cyclesJoiningByTimer)
            processor->applyLinkEnabled();

        ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor->link.isEnabled(); }, joinTimeoutMs))
            << "the session never joined";

        {
            // The host's audio thread plays while the message thread opens the
            // editor and the About window.
            vnxtest::HostAudioSide host (*processor, sampleRate, blockSize);
            std::thread audioThread ([&] { host.processBlocks (blocksPerCycle); });

            openAndCloseEditor (*processor);

            if (processor->aboutWindow != nullptr)
                processor->aboutWindow->setVisible (true);

            vnxtest::pumpMessages (20);
            audioThread.join();
        }

        processor->setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));
        vnxtest::pumpMessages (10);

        const auto took = destroy (processor);
        slowestDestruction = std::max (slowestDestruction, took);
        EXPECT_LT (took, hangSeconds);
    }

    reportSlowest (slowestDestruction);
}

TEST (LifecycleStress, SeveralInstancesArePeersOfEachOtherAndLeaveCleanly)
{
    constexpr int count = 4;
    std::vector<std::unique_ptr<TimeCodeGeneratorAudioProcessor>> processors;
    double slowestDestruction = 0.0;

    for (int i = 0; i < count; ++i)
        processors.push_back (std::make_unique<TimeCodeGeneratorAudioProcessor>());

    const auto everyoneSees = [&processors] (std::size_t peers)
    {
        return std::all_of (processors.begin(), processors.end(),
                            [peers] (const auto& p) { return p->link.numPeers() == peers; });
    };

    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return everyoneSees (count - 1); }, peerTimeoutMs))
        << "the instances did not find each other";

    {
        // All play at once, each on its own audio thread.
        std::vector<std::unique_ptr<vnxtest::HostAudioSide>> hosts;
        std::vector<std::thread> audioThreads;

        for (auto& p : processors)
            hosts.push_back (std::make_unique<vnxtest::HostAudioSide> (*p, sampleRate, blockSize));

        for (auto& h : hosts)
            audioThreads.emplace_back ([&h] { h->processBlocks (blocksPerCycle); });

        openAndCloseEditor (*processors.front());
        vnxtest::pumpMessages (20);

        for (auto& t : audioThreads)
            t.join();
    }

    // They leave one by one; the others see each departure.
    while (! processors.empty())
    {
        auto leaving = std::move (processors.back());
        processors.pop_back();

        const auto took = destroy (leaving);
        slowestDestruction = std::max (slowestDestruction, took);
        EXPECT_LT (took, hangSeconds);

        const auto remaining = processors.size();
        if (remaining > 0)
        {
            EXPECT_TRUE (vnxtest::pumpUntil ([&] { return everyoneSees (remaining - 1); }, peerTimeoutMs))
                << remaining << " instances left";
        }
    }

    reportSlowest (slowestDestruction);
}
