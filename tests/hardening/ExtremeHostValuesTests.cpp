// Host positions far outside what a song needs, as the play-head fuzzer
// found them, through the processor and its real Link session: the session
// must stay sane and in phase with the host, the published values finite,
// and no invalid floating-point operation (such as converting an
// out-of-range double to an integer) may happen in processBlock.
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

namespace
{
    using Int64Limits = std::numeric_limits<juce::int64>;
    constexpr double sampleRate = 48000.0;
    constexpr double quantum = 4.0;

    struct ExtremeCase
    {
        std::string name;
        juce::Optional<juce::int64> samples;
        juce::Optional<double> ppq;
        double expectedPhase; // the host's beat position modulo the quantum
    };

    void PrintTo (const ExtremeCase& c, std::ostream* os) { *os << c.name; }

    class ExtremeHostValues : public testing::TestWithParam<ExtremeCase> {};

    double phaseOf (double beats) { return beats - quantum * std::floor (beats / quantum); }

    /** The circular distance between two phases. */
    double phaseDistance (double a, double b)
    {
        const auto d = std::abs (a - b);
        return std::min (d, quantum - d);
    }
}

TEST_P (ExtremeHostValues, SessionStaysInPhaseWithoutInvalidOperations)
{
    const auto& c = GetParam();

    TimeCodeGeneratorAudioProcessor processor (false);
    vnxtest::ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, 256);
    processor.prepareToPlay (sampleRate, 256);

    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setBpm (120.0);
    position.setTimeInSamples (c.samples);
    position.setPpqPosition (c.ppq);
    playHead.position = position;

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    const auto before = processor.link.clock().micros();
    std::feclearexcept (FE_ALL_EXCEPT);
    processor.processBlock (buffer, midi);
    const auto invalidOperation = std::fetestexcept (FE_INVALID) != 0;

    EXPECT_FALSE (invalidOperation);
    EXPECT_TRUE (std::isfinite (processor.hostTempo.load()));
    EXPECT_GE (processor.beatFraction.load(), 0.0);
    EXPECT_LT (processor.beatFraction.load(), 1.0);

    // What the audio thread (this thread here) committed, before Link's own
    // thread has passed it on to the application's side.
    const auto session = processor.link.captureAudioSessionState();
    EXPECT_DOUBLE_EQ (session.tempo(), 120.0);
    EXPECT_LT (std::abs (session.beatAtTime (before, quantum)), 4294967296.0 + quantum);

    // The block's host time is the clock at the call (the filter holds one
    // point): a millisecond at 120 BPM moves the phase by 0.002 beats.
    EXPECT_LT (phaseDistance (session.phaseAtTime (before, quantum), c.expectedPhase), 0.01)
        << "session phase " << session.phaseAtTime (before, quantum);

    processor.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    BeyondLinksBeatRange, ExtremeHostValues,
    testing::Values (
        ExtremeCase { "ppqAtTenTrillionBeats", 0, 1.0e13 + 2.5, 2.5 },
        ExtremeCase { "ppqAtTheLargestDouble", 0, std::numeric_limits<double>::max(), 0.0 },
        ExtremeCase { "ppqJustBelowTheWrap", 0, 4294967295.25, 3.25 },
        // Without a ppq the beat is derived from the sample position:
        // (P + 1) / 48000 s at 120 BPM.
        ExtremeCase { "derivedFromTheLargestSamplePosition", Int64Limits::max(), {},
                      phaseOf (std::fmod ((static_cast<double> (Int64Limits::max()) + 1.0) / sampleRate * 2.0, 4294967296.0)) },
        ExtremeCase { "derivedFromTheSmallestSamplePosition", Int64Limits::min(), {},
                      phaseOf (std::fmod ((static_cast<double> (Int64Limits::min()) + 1.0) / sampleRate * 2.0, 4294967296.0)) }),
    [] (const testing::TestParamInfo<ExtremeCase>& caseInfo) { return caseInfo.param.name; });

//==============================================================================
namespace
{
    /** A Live host's processor, blocks processed one by one, each checked for
        invalid floating-point operations. */
    struct LiveHost
    {
        LiveHost() : processor (true), buffer (2, 64) { processor.setPlayHead (&playHead); }
        ~LiveHost() { processor.setPlayHead (nullptr); }

        void setRate (double rate)
        {
            processor.setRateAndBufferSizeDetails (rate, 64);
            processor.prepareToPlay (rate, 64);
        }

        /** Processes one playing block; returns whether it was free of
            invalid operations. */
        bool play (juce::int64 samples, double bpm)
        {
            playHead.position = vnxtest::hostPosition (true, samples, bpm, 0.0);
            std::feclearexcept (FE_ALL_EXCEPT);
            processor.processBlock (buffer, midi);
            return std::fetestexcept (FE_INVALID) == 0;
        }

        juce::int64 storedSamples() const { return *processor.lastPosition.load().getTimeInSamples(); }

        TimeCodeGeneratorAudioProcessor processor;
        vnxtest::ScriptedPlayHead playHead;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

TEST (LiveCorrectionExtremes, TimeOverflowingAtATinySampleRateLeavesThePositionAsIs)
{
    LiveHost host;
    host.setRate (std::numeric_limits<double>::denorm_min()); // (u + 1) / rate overflows

    EXPECT_TRUE (host.play (1000, 120.0));
    EXPECT_TRUE (host.play (1064, 60.0));
    EXPECT_EQ (host.storedSamples(), 1064);
}

TEST (LiveCorrectionExtremes, OverflowingCorrectionFactorLeavesThePositionAsIs)
{
    LiveHost host;
    host.setRate (sampleRate);

    // A tempo change a long way into the song builds up an offset of 1e5 s.
    EXPECT_TRUE (host.play (4'800'000'000 - 1, 120.0));
    EXPECT_TRUE (host.play (4'800'000'000 - 1, 240.0));

    // At the largest sample rate the time of sample 0 is so small that
    // (offset + time) / time overflows.
    host.setRate (std::numeric_limits<double>::max());
    EXPECT_TRUE (host.play (0, 240.0));
    EXPECT_EQ (host.storedSamples(), 0);
}
