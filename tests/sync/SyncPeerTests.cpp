// The processor drives a real Link session; a second Link peer in this
// process (the observer) checks what the session shows.
#include "HostDriver.h"
#include "PeerSession.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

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
            ASSERT_TRUE (vnxtest::pumpUntil ([this] { return processor.link.isEnabled(); }, 5000));
            ASSERT_TRUE (vnxtest::pumpUntil ([this] { return processor.link.numPeers() == 1
                                                             && observer.numPeers() == 1; }, 10000));
            host.start();
        }

        void startPlaying (double bpm, double ppq)
        {
            host.setTempo (bpm);
            host.locate (ppq);
            host.setPlaying (true);
        }

        double observerTempo() { return observer.captureAppSessionState().tempo(); }

        ::testing::AssertionResult observerTempoBecomes (double bpm, int timeoutMs = 5000)
        {
            if (vnxtest::pumpUntil ([&] { return sameTempo (observerTempo(), bpm); }, timeoutMs))
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "observer tempo " << observerTempo() << ", expected " << bpm;
        }

        /** Lets the session settle on the host's grid: a second of blocks. */
        void settle (int milliseconds = 1000) { vnxtest::pumpMessages (milliseconds); }

        /** The plug-in's session beat and the observer's phase against the
            host's, several times over half a second; every one must be
            within the tolerance. */
        void expectSessionOnHostGrid()
        {
            for (int i = 0; i < 5; ++i)
            {
                const auto gap = gridGap (processor.link, observer, host);
                SCOPED_TRACE (gap.describe());
                EXPECT_LE (std::abs (gap.ownBeatMs), gridToleranceMs);
                EXPECT_LE (std::abs (gap.peerPhaseMs), gridToleranceMs);
                vnxtest::pumpMessages (100);
            }
        }

        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 256;

        TimeCodeGeneratorAudioProcessor processor { false };
        ableton::Link observer { 60.0 };
        HostDriver host { processor, HostDriver::Settings {} };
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
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return host.anchor().afterLocate && host.anchor().block != before.block; }, 2000));
    settle();
    expectSessionOnHostGrid();
}

TEST_F (SyncWithPeer, ObserverTempoChangeIsOverwrittenByTheNextDrivingBlock)
{
    startPlaying (120.0, 0.0);
    ASSERT_TRUE (observerTempoBecomes (120.0));
    settle();

    commitObserverTempo (observer, 150.0);
    ASSERT_TRUE (observerTempoBecomes (120.0, 2000));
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
    settle (300);

    const auto blocksBefore = host.blocksProcessed();
    commitObserverTempo (observer, 150.0);
    settle (1500);

    EXPECT_GT (host.blocksProcessed() - blocksBefore, 100); // the stopped host kept calling
    EXPECT_TRUE (sameTempo (observerTempo(), 150.0));
    EXPECT_TRUE (sameTempo (processor.link.captureAppSessionState().tempo(), 150.0));
    EXPECT_DOUBLE_EQ (processor.hostTempo.load(), 120.0);
}
