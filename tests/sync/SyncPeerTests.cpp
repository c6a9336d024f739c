// The processor drives a real Link session; a second Link peer in this
// process (the observer) checks what the session shows.
#include "HostDriver.h"
#include "PeerSession.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <algorithm>
#include <iostream>

using namespace synctest;

namespace
{
    class SyncWithPeer : public testing::Test
    {
    protected:
        void SetUp() override
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            observer.enable (true);

            // The processor joins at its first timer tick, about a second in.
            ASSERT_TRUE (vnxtest::pumpUntil ([this] { return processor.link.isEnabled(); }, patienceMs));
            ASSERT_TRUE (vnxtest::pumpUntil ([this] { return processor.link.numPeers() == 1
                                                             && observer.numPeers() == 1; }, patienceMs));
            host.start();
        }

        void startPlaying (double bpm, double ppq)
        {
            host.setTempo (bpm);
            host.locate (ppq);
            host.setPlaying (true);
        }

        double observerTempo() { return observer.captureAppSessionState().tempo(); }

        ::testing::AssertionResult observerTempoBecomes (double bpm)
        {
            if (vnxtest::pumpUntil ([&] { return sameTempo (observerTempo(), bpm); }, patienceMs))
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "observer tempo " << observerTempo() << ", expected " << bpm;
        }

        /** Lets the session settle on the host's grid: a second of blocks. */
        void settle (int milliseconds = 1000) { vnxtest::pumpMessages (milliseconds); }

        /** The plug-in's session beat and the observer's phase against the
            host's: five samples, 100 ms apart, each within the tolerance.
            Samples taken while late callbacks still weigh in the processor's
            timing are not judged but counted and reported, and sampling goes
            on (for at most half a minute) until five undisturbed ones were
            judged. */
        void expectSessionOnHostGrid()
        {
            constexpr int wanted = 5;
            const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;
            int judged = 0, disturbed = 0;
            double worstDisturbanceMicros = 0.0, longestCallMicros = 0.0, worstJudgedGapMs = 0.0;

            while (judged < wanted && juce::Time::getMillisecondCounterHiRes() < end)
            {
                const auto gap = gridGap (processor.link, observer, host);
                const auto lateness = host.worstLatenessOfLast (filterWindowBlocks);

                if (lateness <= undisturbedLatenessMicros)
                {
                    SCOPED_TRACE (gap.describe());
                    EXPECT_LE (std::abs (gap.ownBeatMs), gridToleranceMs);
                    EXPECT_LE (std::abs (gap.peerPhaseMs), gridToleranceMs);
                    worstJudgedGapMs = std::max ({ worstJudgedGapMs, std::abs (gap.ownBeatMs), std::abs (gap.peerPhaseMs) });
                    ++judged;
                }
                else
                {
                    ++disturbed;
                    worstDisturbanceMicros = std::max (worstDisturbanceMicros, lateness);
                    longestCallMicros = std::max (longestCallMicros, host.longestCallOfLast (filterWindowBlocks));
                }

                vnxtest::pumpMessages (100);
            }

            std::cout << "[ grid ] " << judged << " samples judged, off by at most " << worstJudgedGapMs << " ms; "
                      << disturbed << " not judged (callbacks up to " << worstDisturbanceMicros / 1000.0
                      << " ms late, of which processBlock took at most " << longestCallMicros / 1000.0
                      << " ms; audio thread at real-time priority: "
                      << (host.runsAtRealtimePriority() ? "yes" : "no") << ")\n";
        }

        // Bound on every wait for the session or the network: far beyond
        // what they take even on a busy machine.
        static constexpr int patienceMs = 30000;
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 256;

        TimeCodeGeneratorAudioProcessor processor { false };
        ableton::Link observer { 60.0 };
        HostDriver host { processor, [] { HostDriver::Settings s; s.realtimePriority = audioThreadPriority; return s; }() };
    };
}

TEST_F (SyncWithPeer, ObserverTakesTheHostTempoBeatAndPhase)
{
    startPlaying (123.4, 2.5);
    ASSERT_TRUE (observerTempoBecomes (123.4));
    settle();
    expectSessionOnHostGrid();
    EXPECT_DOUBLE_EQ (processor.hostTempo.load(), 123.4);
}

TEST_F (SyncWithPeer, SessionTempoIsLimitedWhileHostTempoKeepsTheHostValue)
{
    struct Case { double host; double session; };

    for (const auto c : { Case { 10.0, 20.0 }, Case { 1500.0, 999.0 }, Case { 20.0, 20.0 }, Case { 999.0, 999.0 } })
    {
        SCOPED_TRACE ("host tempo " + std::to_string (c.host));
        startPlaying (c.host, 0.0);
        EXPECT_TRUE (observerTempoBecomes (c.session));
        EXPECT_TRUE (sameTempo (processor.link.captureAppSessionState().tempo(), c.session));
        EXPECT_DOUBLE_EQ (processor.hostTempo.load(), c.host);
    }
}

TEST_F (SyncWithPeer, TempoChangeMidPlayMovesTheSessionAndKeepsTheGrid)
{
    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));
    settle();
    expectSessionOnHostGrid();

    host.setTempo (87.5);
    ASSERT_TRUE (observerTempoBecomes (87.5));
    settle (500);
    expectSessionOnHostGrid();
}

TEST_F (SyncWithPeer, LoopJumpRealignsTheGrid)
{
    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));
    settle();
    expectSessionOnHostGrid();

    // Back to a beat whose phase differs from where the host was.
    const auto before = host.anchor();
    host.locate (1.75);
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return host.anchor().afterLocate && host.anchor().block != before.block; }, patienceMs));
    settle();
    expectSessionOnHostGrid();
}

TEST_F (SyncWithPeer, ObserverTempoChangeIsOverwrittenByTheNextDrivingBlock)
{
    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));
    settle();

    commitObserverTempo (observer, 150.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));
    settle (500);
    EXPECT_TRUE (sameTempo (observerTempo(), 120.0));
    expectSessionOnHostGrid();
}

TEST_F (SyncWithPeer, StoppedHostLeavesTheObserverChangesAlone)
{
    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));
    settle (500);

    host.setPlaying (false);
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { const auto a = host.anchor();
                                           return ! a.playing && host.blocksProcessed() > a.block + 1; }, patienceMs));
    settle (300);

    commitObserverTempo (observer, 150.0);
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return sameTempo (processor.link.captureAppSessionState().tempo(), 150.0); },
                                     patienceMs));

    // A good while of stopped blocks later, the change stands.
    const auto blocksBefore = host.blocksProcessed();
    settle (1500);
    EXPECT_TRUE (vnxtest::pumpUntil ([&] { return host.blocksProcessed() - blocksBefore > 100; }, patienceMs));
    EXPECT_TRUE (sameTempo (observerTempo(), 150.0));
    EXPECT_TRUE (sameTempo (processor.link.captureAppSessionState().tempo(), 150.0));
    EXPECT_DOUBLE_EQ (processor.hostTempo.load(), 120.0);
}
