// The processor hands its play-head capture to the synchroniser: what the
// host reports reaches the processor's own Link session.
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

namespace
{
    class SyncThroughProcessor : public testing::Test
    {
    protected:
        void SetUp() override
        {
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
            processor.setPlayHead (&playHead);
        }

        void TearDown() override { processor.setPlayHead (nullptr); }

        void playBlock (juce::int64 position, double bpm)
        {
            playHead.position = vnxtest::hostPosition (true, position, bpm, static_cast<double> (position) / 48000.0 * bpm / 60.0);
            processor.processBlock (buffer, midi);
        }

        void blockWithoutPosition()
        {
            playHead.position.reset();
            processor.processBlock (buffer, midi);
        }

        /** The session as an app thread sees it, once Link has taken the
            audio thread's commit. */
        bool sessionBecomes (bool playing, double bpm)
        {
            return vnxtest::pumpUntil ([&]
            {
                const auto session = processor.link.captureAppSessionState();
                return session.isPlaying() == playing && std::abs (session.tempo() - bpm) < 1.0e-6;
            }, 30000);
        }

        TimeCodeGeneratorAudioProcessor processor { false };
        vnxtest::ScriptedPlayHead playHead;
        juce::AudioBuffer<float> buffer { 2, 512 };
        juce::MidiBuffer midi;
    };
}

TEST_F (SyncThroughProcessor, HostTransportReachesTheSession)
{
    playBlock (0, 133.0);
    playBlock (512, 133.0);
    EXPECT_TRUE (sessionBecomes (true, 133.0));
}

// Without a position from the play-head the processor reuses the last one, so
// the host seems not to move: one stop, then driving again once it advances.
TEST_F (SyncThroughProcessor, MissingPositionStopsOnceThenDrivingResumes)
{
    playBlock (0, 133.0);
    playBlock (512, 133.0);
    ASSERT_TRUE (sessionBecomes (true, 133.0));

    blockWithoutPosition();
    EXPECT_TRUE (sessionBecomes (false, 133.0));

    playBlock (1024, 96.0);
    EXPECT_TRUE (sessionBecomes (true, 96.0));
}
