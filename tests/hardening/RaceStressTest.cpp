// Three threads share one processor at once, as in a host: the audio thread
// processes blocks while the transport moves; the message thread runs the
// processor's timer, toggles the switch and polls what the editor shows (and
// paints the editor); a third thread saves and restores the state. Built once
// more under ThreadSanitizer (scripts/sanitize.sh), where any data race fails
// the run; in the other builds it checks that the values stay sane.
#include "HostSimulation.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int runMilliseconds = 2600; // at least two ticks of the 1 Hz timer
    constexpr int patienceMs = 60000;     // for the wanted amount of work on a busy machine

    // The least work of each thread for a run that means something.
    constexpr int wantedBlocks = 100;
    constexpr int wantedRoundTrips = 20;
    constexpr int wantedToggles = 5;

    /** What the editor reads on its timer and in paint, checked for sanity. */
    struct EditorView
    {
        int polls = 0;
        int insaneValues = 0;

        void poll (TimeCodeGeneratorAudioProcessor& processor)
        {
            ++polls;
            const auto tempo = processor.hostTempo.load (std::memory_order_relaxed);
            const auto fraction = processor.beatFraction.load (std::memory_order_relaxed);
            const auto position = processor.lastPosition.load();
            const auto peers = processor.link.numPeers();
            juce::ignoreUnused (processor.hostIsPlaying.load (std::memory_order_relaxed),
                                processor.stateRestored.load (std::memory_order_relaxed),
                                processor.link.isEnabled());

            const auto bpmIsSane = ! position.getBpm().hasValue() || std::isfinite (*position.getBpm());

            if (! (std::isfinite (tempo) && tempo > 0.0 && fraction >= 0.0 && fraction < 1.0 && bpmIsSane && peers <= 1))
                ++insaneValues;
        }
    };
}

TEST (RaceStress, AudioMessageAndStateThreadsShareOneProcessor)
{
    TimeCodeGeneratorAudioProcessor processor (false);
    vnxtest::HostAudioSide host (processor, sampleRate, blockSize);

    // A second peer on the same loopback, so that the session has traffic.
    ableton::Link peer (100.0);
    peer.enable (true);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image canvas (juce::Image::ARGB, 340, 190, true, juce::SoftwareImageType());

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> roundTrips { 0 };

    std::thread audioThread ([&]
    {
        while (running.load())
        {
            host.processBlock();
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread stateThread ([&]
    {
        const auto off = vnxtest::stateWithLink (false);
        const auto on = vnxtest::stateWithLink (true);

        for (int i = 0; running.load(); ++i)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            const auto& restore = (i % 3 == 0) ? off : (i % 3 == 1) ? on : saved;
            processor.setStateInformation (restore.getData(), static_cast<int> (restore.getSize()));
            ++roundTrips;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    EditorView view;
    int toggles = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };

    // At least the run time, and on until every thread has done its share
    // (a busy machine may hold one back), within the patience.
    const auto done = [&]
    {
        return elapsed() >= runMilliseconds && blocks.load() > wantedBlocks
            && roundTrips.load() > wantedRoundTrips && toggles > wantedToggles;
    };

    while (! done() && elapsed() < patienceMs)
    {
        vnxtest::pumpMessages (40); // the processor's timer and the editor's run here

        view.poll (processor);

        if (editor != nullptr)
        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, false);
        }

        // The editor's switch: invert, then apply the enable rule at once.
        if (view.polls % 5 == 0)
        {
            processor.linkEnabled.store (! processor.linkEnabled.load());
            processor.applyLinkEnabled();
            ++toggles;
        }
    }

    running.store (false);
    audioThread.join();
    stateThread.join();
    editor.reset();

    EXPECT_GT (blocks.load(), wantedBlocks);
    EXPECT_GT (roundTrips.load(), wantedRoundTrips);
    EXPECT_GT (toggles, wantedToggles);
    EXPECT_EQ (view.insaneValues, 0) << "of " << view.polls << " polls";
}
