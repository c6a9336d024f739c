// The processor drives a real Link session; a second Link peer in this
// process (the observer) checks what the session shows.
#include "HostDriver.h"
#include "PeerSession.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <algorithm>
#include <atomic>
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
            judged. With an output-latency offset, the host's grid is taken
            that much earlier. */
        void expectSessionOnHostGrid (double offsetMs = 0.0)
        {
            const std::chrono::microseconds hostLag (std::llround (offsetMs * 1000.0));
            constexpr int wanted = 5;
            const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;
            int judged = 0, disturbed = 0;
            double worstDisturbanceMicros = 0.0, longestCallMicros = 0.0, worstJudgedGapMs = 0.0;

            while (judged < wanted && juce::Time::getMillisecondCounterHiRes() < end)
            {
                const auto gap = gridGap (processor.link, observer, host, hostLag);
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

            std::cout << "[ grid ] " << (offsetMs != 0.0 ? "offset " + juce::String (offsetMs, 1).toStdString() + " ms: " : std::string())
                      << judged << " samples judged, off by at most " << worstJudgedGapMs << " ms; "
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

//==============================================================================
// The output-latency offset: the peers play the host's beat that much later,
// whether it is set before the host plays or changed while it plays.
TEST_F (SyncWithPeer, PeerPlaysTheHostsBeatLaterByTheOffset)
{
    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));

    // -5 ms sits at the grid tolerance; -20 ms shows an offset made earlier
    // beyond doubt.
    for (const auto offsetMs : { 0.0, 12.5, -5.0, -20.0 })
    {
        SCOPED_TRACE ("offset " + std::to_string (offsetMs) + " ms");
        processor.latencyOffsetMs = offsetMs; // as the editor sets it
        settle();
        expectSessionOnHostGrid (offsetMs);
    }
}

//==============================================================================
// Start and stop with the host, seen by a peer that shares start and stop.
namespace
{
    /** What a peer's start/stop callback (on Link's own thread) reported. */
    struct StartStopLog
    {
        std::atomic<int> starts { 0 };
        std::atomic<int> stops { 0 };

        void listenTo (ableton::Link& peer)
        {
            peer.setStartStopCallback ([this] (bool playing) { ++(playing ? starts : stops); });
        }
    };
}

TEST_F (SyncWithPeer, WithStartStopOnAPeerStartsStopsAndPlaysThroughLoops)
{
    StartStopLog log;
    log.listenTo (observer);
    observer.enableStartStopSync (true);

    processor.startStopSync = true;
    processor.applyStartStopSync(); // as the editor's menu does
    ASSERT_TRUE (processor.link.isStartStopSyncEnabled());

    const auto observerPlays = [this] { return observer.captureAppSessionState().isPlaying(); };

    startPlaying (120.0, 0.0);
    ASSERT_TRUE (vnxtest::pumpUntil (observerPlays, patienceMs));
    settle();
    expectSessionOnHostGrid();

    // Loop jumps back to beats whose phase differs from where the host was:
    // the grid moves, the peer never stops.
    const auto stopsBefore = log.stops.load();

    for (const auto loopStart : { 1.75, 0.5, 3.25 })
    {
        SCOPED_TRACE ("loop to beat " + std::to_string (loopStart));
        settle (300);
        const auto before = host.anchor();
        host.locate (loopStart);
        ASSERT_TRUE (vnxtest::pumpUntil ([&] { return host.anchor().afterLocate && host.anchor().block != before.block; },
                                         patienceMs));
        settle (300);
        EXPECT_TRUE (observerPlays());
    }

    EXPECT_EQ (log.stops.load(), stopsBefore);
    expectSessionOnHostGrid();

    host.setPlaying (false);
    EXPECT_TRUE (vnxtest::pumpUntil ([&] { return ! observerPlays(); }, patienceMs));
    EXPECT_GT (log.stops.load(), stopsBefore);

    host.setPlaying (true);
    EXPECT_TRUE (vnxtest::pumpUntil (observerPlays, patienceMs));
}

TEST_F (SyncWithPeer, WithStartStopOffAPeerThatSharesStartAndStopNeverSeesPlaying)
{
    StartStopLog log;
    log.listenTo (observer);
    observer.enableStartStopSync (true);
    ASSERT_FALSE (processor.startStopSync.load()); // the default

    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0)); // the grid arrives, the playing state does not
    settle();
    expectSessionOnHostGrid();

    host.locate (1.75);
    settle (500);
    host.setPlaying (false);
    settle (500);
    host.setPlaying (true);
    settle (500);

    EXPECT_FALSE (observer.captureAppSessionState().isPlaying());
    EXPECT_EQ (log.starts.load(), 0);
    EXPECT_FALSE (processor.link.isStartStopSyncEnabled());
}
