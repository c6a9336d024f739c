/*
 * Drives the time-code processor the way a host would, then checks what it reports. It covers its
 * fixed plug-in identity, the Link switch that a message-thread timer upholds, and what
 * processBlock captures from the play head: the stored position, a tempo that falls back to 120,
 * and the beat fraction. It also checks the Live-only correction of the sample position, the
 * seqlock that publishes positions between threads, and deletion of the processor from a thread
 * other than the message thread. HostedProcessor attaches a scripted play head before preparing,
 * and each block it sends carries noise and a note-on, so that clearing them can be seen.
 */
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <thread>

using juce::AudioChannelSet;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
    // Bound on waits for the processor's timer: far beyond its second even on
    // a busy machine.
    constexpr int patienceMs = 30000;

    // Stand for host values that are unusable. NaN is compared with isnan below, because NaN never
    // equals itself.
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    /** A processor as a host prepares it, with a scripted play-head and a
        block of noise and MIDI that the processor must clear. */
    struct HostedProcessor
    {
        // The play head is attached before prepare so that the processor is already hosted when it
        // is prepared. The buffer's two channels and block size match what prepare announces.
        explicit HostedProcessor (bool abletonLive = false, double sampleRate = 48000.0, int blockSize = 256)
            : processor (abletonLive), buffer (2, blockSize)
        {
            processor.setPlayHead (&playHead);
            prepare (sampleRate, blockSize);
        }

        // Members are destroyed in reverse order, so playHead goes before processor. Detaching it
        // first keeps the processor from holding a pointer to a destroyed play head.
        ~HostedProcessor() { processor.setPlayHead (nullptr); }

        // Sets the rate and block size the processor reports before calling prepareToPlay, in the
        // same order a host uses. The lifecycle test reuses this to re-prepare at a new rate.
        void prepare (double sampleRate, int blockSize)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        // juce::nullopt scripts a host that reports no position for this block.
        void process (juce::Optional<PositionInfo> position)
        {
            playHead.position = position;
            process();
        }

        // Refilled with 0.5 and given a fresh note-on before every block, so that a block which
        // fails to clear its output or its MIDI leaves something the tests can see.
        void process()
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.5f);

            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
            processor.processBlock (buffer, midi);
        }

        double hostTempo() const { return processor.hostTempo.load(); }
        double beatFraction() const { return processor.beatFraction.load(); }
        // -999 marks a stored position with no sample time. It differs from every value the tests
        // expect, including -4800 and -1.
        juce::int64 storedSamples() const { return processor.lastPosition.load().getTimeInSamples().orFallback (-999); }

        TimeCodeGeneratorAudioProcessor processor;
        vnxtest::ScriptedPlayHead playHead;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

//==============================================================================
TEST (ProcessorIdentity, IsASilentStereoInstrumentWithoutParametersOrPrograms)
{
    // There is one program, and it stays fixed. Selecting program 3 and renaming program 0 change
    // nothing, and every index, including the out-of-range 1 and -1, reads back an empty name.
    TimeCodeGeneratorAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Vennex Ableton Link");
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (int index : { 0, 1, -1 })
        EXPECT_EQ (processor.getProgramName (index), "");
}

// Every layout is accepted by both the check and the set, including a disabled output and 5.1.
TEST (ProcessorIdentity, AcceptsEveryOutputLayout)
{
    TimeCodeGeneratorAudioProcessor processor;

    for (const auto& layout : { AudioChannelSet::mono(), AudioChannelSet::stereo(),
                                AudioChannelSet::create5point1(), AudioChannelSet::disabled() })
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.outputBuses.add (layout);
        EXPECT_TRUE (processor.checkBusesLayoutSupported (buses)) << layout.getDescription();
        EXPECT_TRUE (processor.setBusesLayout (buses)) << layout.getDescription();
    }
}

//==============================================================================
TEST (LinkEnableRule, SessionJoinsAtTheFirstTimerTickAndNotBefore)
{
    // The join is the timer's work, and the timer's callbacks run on the
    // message thread: with that thread kept from dispatching for longer than
    // the timer's second, nothing joins. When the first tick comes is the
    // framework's and the scheduler's business (it may come a little early
    // or late), so it is printed, not judged.
    const auto createdAt = juce::Time::getMillisecondCounterHiRes();
    TimeCodeGeneratorAudioProcessor processor;

    // The switch is on from construction, but the session is joined only later, by the timer.
    EXPECT_TRUE (processor.linkEnabled.load());
    EXPECT_FALSE (processor.link.isEnabled());

    juce::Thread::sleep (1200); // the message thread dispatches nothing meanwhile
    EXPECT_FALSE (processor.link.isEnabled()) << "joined without a timer tick";

    // Letting the test thread dispatch messages is what lets the timer tick. The join must then
    // follow within the patience bound.
    EXPECT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.isEnabled(); }, patienceMs));
    std::cout << "[ enable rule ] joined " << juce::Time::getMillisecondCounterHiRes() - createdAt
              << " ms after creation, at the first tick the message thread ran\n";
}

// applyLinkEnabled makes the session follow the switch at once. Pumping for 1100 ms, which is
// longer than the timer's second, then shows that the timer leaves a matching state untouched,
// whether the switch is off or on.
TEST (LinkEnableRule, SwitchAppliesAtOnceAndTheTimerFindsNothingToChange)
{
    TimeCodeGeneratorAudioProcessor processor;
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.isEnabled(); }, patienceMs));

    processor.linkEnabled = false;
    processor.applyLinkEnabled();
    EXPECT_FALSE (processor.link.isEnabled());

    vnxtest::pumpMessages (1100);
    EXPECT_FALSE (processor.link.isEnabled());

    processor.linkEnabled = true;
    processor.applyLinkEnabled();
    EXPECT_TRUE (processor.link.isEnabled());

    vnxtest::pumpMessages (1100);
    EXPECT_TRUE (processor.link.isEnabled());
}

// The session is left behind the processor's back while the switch stays on. The timer must rejoin
// it.
TEST (LinkEnableRule, TimerUpholdsTheSwitchAgainstOutsideChanges)
{
    TimeCodeGeneratorAudioProcessor processor;
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.isEnabled(); }, patienceMs));

    processor.link.enable (false);
    EXPECT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.isEnabled(); }, patienceMs));
}

// Releasing resources, re-preparing at 44100 Hz with 128-sample blocks and processing a stopped
// block must touch neither the session nor the switch.
TEST (LinkEnableRule, AudioLifecycleLeavesTheSessionAlone)
{
    HostedProcessor host;
    auto& processor = host.processor;
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.isEnabled(); }, patienceMs));

    processor.releaseResources();
    host.prepare (44100.0, 128);
    host.process (vnxtest::hostPosition (false, 0, 120.0, 0.0));

    EXPECT_TRUE (processor.link.isEnabled());
    EXPECT_TRUE (processor.linkEnabled.load());
}

//==============================================================================
TEST (PlayHeadCapture, ClearsTheOutputAndTheMidi)
{
    // The buffer held 0.5 on every sample and the MIDI held a note-on, so a zero magnitude on each
    // channel and an empty buffer show that the block cleared both.
    HostedProcessor host;
    host.process (vnxtest::hostPosition (true, 0, 120.0, 0.0));

    EXPECT_TRUE (host.midi.isEmpty());
    for (int ch = 0; ch < host.buffer.getNumChannels(); ++ch)
        EXPECT_EQ (host.buffer.getMagnitude (ch, 0, host.buffer.getNumSamples()), 0.0f);
}

// With no play head, the processor reports the defaults: not playing, tempo 120, fraction 0, and a
// stored position with no tempo.
TEST (PlayHeadCapture, DefaultsWithoutAPlayHead)
{
    HostedProcessor host;
    host.processor.setPlayHead (nullptr);
    host.process();

    EXPECT_FALSE (host.processor.hostIsPlaying.load());
    EXPECT_EQ (host.hostTempo(), 120.0);
    EXPECT_EQ (host.beatFraction(), 0.0);
    EXPECT_FALSE (host.processor.lastPosition.load().getBpm().hasValue());
}

// A block without a position keeps the previous one. Playing, 4800 samples and 90 bpm carry over,
// and ppq 7.25 still gives a fraction of 0.25.
TEST (PlayHeadCapture, ReusesThePreviousPositionWhenTheHostGivesNone)
{
    HostedProcessor host;
    host.process (vnxtest::hostPosition (true, 4800, 90.0, 7.25));
    host.process (juce::nullopt);

    EXPECT_TRUE (host.processor.hostIsPlaying.load());
    EXPECT_EQ (host.storedSamples(), 4800);
    EXPECT_EQ (host.hostTempo(), 90.0);
    EXPECT_DOUBLE_EQ (host.beatFraction(), 0.25);
}

// Each host starts fresh, so no earlier valid tempo can mask the fallback. The reported tempo
// falls back to 120, while the stored position keeps the bad tempo exactly as the host gave it.
TEST (PlayHeadCapture, UnusableTempoFallsBackTo120ButStaysStoredAsGiven)
{
    for (double bpm : { 0.0, -30.0, notANumber, infinity, -infinity })
    {
        HostedProcessor host;
        host.process (vnxtest::hostPosition (true, 0, bpm, 1.5));

        EXPECT_EQ (host.hostTempo(), 120.0) << bpm;
        const auto stored = host.processor.lastPosition.load().getBpm();
        ASSERT_TRUE (stored.hasValue());
        EXPECT_TRUE (*stored == bpm || (std::isnan (*stored) && std::isnan (bpm))) << bpm;
    }
}

// A ppq that is negative, missing, NaN or infinite gives way to one derived from the sample time.
// The expected fractions fit only if that sample count is taken plus one. For example, (35999 + 1)
// / 48000 = 0.75 s at 120 bpm is 1.5 beats, giving 0.5, and 47999 + 1 samples is 2.0 beats, giving
// 0.
TEST (PlayHeadCapture, BeatPositionAndItsFraction)
{
    struct Case
    {
        const char* what;
        juce::Optional<double> ppq;
        juce::int64 samples;
        double bpm;
        double expectedFraction;
    };

    const double sr = 48000.0;
    const Case cases[] = {
        { "host ppq 7.25", 7.25, 0, 120.0, 0.25 },
        { "count-in ppq -0.5 derives 2.0 from one second at 120", -0.5, 47999, 120.0, 0.0 },
        { "missing ppq derives from the samples", juce::nullopt, 35999, 120.0, 0.5 },
        { "NaN ppq derives from the samples", notANumber, 35999, 120.0, 0.5 },
        { "infinite ppq derives from the samples", infinity, 35999, 120.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        HostedProcessor host (false, sr);
        // The position is built with ppq 0, which is then replaced by the row's ppq, missing
        // values included.
        auto position = vnxtest::hostPosition (true, c.samples, c.bpm, 0.0);
        position.setPpqPosition (c.ppq);
        host.process (position);

        EXPECT_NEAR (host.beatFraction(), c.expectedFraction, 1e-9) << c.what;
    }
}

// Before prepare, the sample rate is 0, so deriving beats from samples here would divide by zero.
// The fraction must come out as a finite 0, while the raw sample time of 1000 is still stored.
TEST (PlayHeadCapture, BlockBeforePrepareProducesNoInfinities)
{
    TimeCodeGeneratorAudioProcessor processor (true);
    vnxtest::ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    auto position = vnxtest::hostPosition (true, 1000, 120.0, 0.0);
    position.setPpqPosition (juce::nullopt);
    playHead.position = position;

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (processor.getSampleRate(), 0.0);
    EXPECT_TRUE (std::isfinite (processor.beatFraction.load()));
    EXPECT_EQ (processor.beatFraction.load(), 0.0);
    EXPECT_EQ (processor.lastPosition.load().getTimeInSamples().orFallback (-1), 1000);
    // The local play head is destroyed before the processor, so it is detached first.
    processor.setPlayHead (nullptr);
}

//==============================================================================
TEST (LiveCorrection, KeepsTheSamplePositionRunningAcrossATempoChange)
{
    // At 44100 Hz, the first tempo change from 120 to 60 at 176399 samples stores 88199, half the
    // position cut down to an integer. Two seconds later, 264599 stores 176399, which has moved on
    // by 88200 samples, the two seconds that passed.
    const double sr = 44100.0;
    HostedProcessor host (true, sr);

    host.process (vnxtest::hostPosition (true, (juce::int64) (2 * sr - 1), 120.0, 0.0));
    EXPECT_EQ (host.storedSamples(), (juce::int64) (2 * sr - 1));

    host.process (vnxtest::hostPosition (true, (juce::int64) (4 * sr - 1), 60.0, 0.0));
    EXPECT_EQ (host.storedSamples(), (juce::int64) std::trunc ((4 * sr - 1) * 0.5));

    // The correction holds while the tempo stays.
    host.process (vnxtest::hostPosition (true, (juce::int64) (6 * sr - 1), 60.0, 0.0));
    EXPECT_EQ (host.storedSamples(), (juce::int64) std::trunc ((6 * sr - 1) * (4.0 / 6.0)));
}

// After a correction, a stopped block stores its raw position even below zero. The next start, at
// a new tempo of 90, passes 5000 and 5256 through unchanged, so no correction restarts from the
// stop.
TEST (LiveCorrection, StopResetsAndTheNextStartChangesNothing)
{
    const double sr = 48000.0;
    HostedProcessor host (true, sr);

    host.process (vnxtest::hostPosition (true, (juce::int64) (2 * sr - 1), 120.0, 0.0));
    host.process (vnxtest::hostPosition (true, (juce::int64) (4 * sr - 1), 60.0, 0.0));
    ASSERT_NE (host.storedSamples(), (juce::int64) (4 * sr - 1));

    // Stopped in the pre-roll, before the first sample: the reset still happens.
    host.process (vnxtest::hostPosition (false, -4800, 60.0, 0.0));
    EXPECT_EQ (host.storedSamples(), -4800);

    host.process (vnxtest::hostPosition (true, 5000, 90.0, 0.0));
    EXPECT_EQ (host.storedSamples(), 5000);
    host.process (vnxtest::hostPosition (true, 5256, 90.0, 0.0));
    EXPECT_EQ (host.storedSamples(), 5256);
}

// A processor made without the Live flag stores the host's raw position across the same tempo
// change. In Live mode, neither the NaN-tempo block nor the block at -1 leaves an offset behind,
// so the later block at 120 bpm is stored raw.
TEST (LiveCorrection, OnlyForLiveAndNeverFromUnusableValues)
{
    const double sr = 48000.0;

    HostedProcessor other (false, sr);
    other.process (vnxtest::hostPosition (true, (juce::int64) (2 * sr - 1), 120.0, 0.0));
    other.process (vnxtest::hostPosition (true, (juce::int64) (4 * sr - 1), 60.0, 0.0));
    EXPECT_EQ (other.storedSamples(), (juce::int64) (4 * sr - 1));

    // A NaN tempo, or a position at or before -1, must not poison the offset.
    HostedProcessor live (true, sr);
    live.process (vnxtest::hostPosition (true, (juce::int64) (2 * sr - 1), 120.0, 0.0));
    live.process (vnxtest::hostPosition (true, (juce::int64) (3 * sr - 1), notANumber, 0.0));
    EXPECT_EQ (live.storedSamples(), (juce::int64) (3 * sr - 1));
    live.process (vnxtest::hostPosition (true, -1, 60.0, 0.0));
    EXPECT_EQ (live.storedSamples(), -1);
    live.process (vnxtest::hostPosition (true, (juce::int64) (4 * sr - 1), 120.0, 0.0));
    EXPECT_EQ (live.storedSamples(), (juce::int64) (4 * sr - 1));
}

//==============================================================================
TEST (PublishedPosition, ReaderNeverSeesATornCopy)
{
    // The writer makes every field of each position follow from the counter k. A reader that gets
    // fields from two different writes would see them disagree.
    SeqLockValue<PositionInfo> published;
    std::atomic<bool> done { false };
    std::atomic<long> torn { 0 };
    std::atomic<long> reads { 0 };

    // Stores 300000 positions without pausing, so that reads and writes overlap as much as
    // possible.
    std::thread writer ([&] {
        for (juce::int64 k = 1; k <= 300000; ++k)
        {
            PositionInfo p;
            p.setTimeInSamples (k);
            p.setBpm ((double) k);
            p.setPpqPosition ((double) k);
            p.setBarCount (k);
            p.setIsPlaying ((k & 1) != 0);
            published.store (p);
        }
        done = true;
    });

    std::thread reader ([&] {
        while (! done.load())
        {
            const auto p = published.load();
            const auto k = p.getTimeInSamples().orFallback (0);

            // A sample time of 0 means the value read is still the default, unwritten position. It
            // is skipped and not counted as a read.
            if (k == 0)
                continue;

            const bool consistent = p.getBpm().orFallback (-1) == (double) k
                                 && p.getPpqPosition().orFallback (-1) == (double) k
                                 && p.getBarCount().orFallback (-1) == k
                                 && p.getIsPlaying() == ((k & 1) != 0);
            if (! consistent)
                ++torn;
            ++reads;
        }
    });

    writer.join();
    reader.join();

    // No read may mix fields from two writes, and at least one read must have checked a written
    // position.
    EXPECT_EQ (torn.load(), 0) << "over " << reads.load() << " reads";
    EXPECT_GT (reads.load(), 0);
}

//==============================================================================
TEST (ProcessorLifecycle, HostThreadCreatesAndDeletesWhileTheTimerTicks)
{
    // Like an LV2 host: the plug-in is made and deleted on a thread of the
    // host's while JUCE's message thread runs the timer.
    std::atomic<bool> finished { false };
    // Starts true and is ANDed with each round's result, so a single round that never joined makes
    // the test fail.
    std::atomic<bool> joinedEveryRound { true };

    std::thread host ([&] {
        for (int round = 0; round < 3; ++round)
        {
            // Each round creates the processor on this host thread, waits up to the patience bound
            // for the timer to join (polling every 5 ms), and deletes it while the timer keeps
            // ticking.
            auto processor = std::make_unique<TimeCodeGeneratorAudioProcessor>();

            // Deleted as soon as the timer has joined the session, while it
            // goes on ticking.
            const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;
            while (! processor->link.isEnabled() && juce::Time::getMillisecondCounterHiRes() < end)
                juce::Thread::sleep (5);

            joinedEveryRound = joinedEveryRound.load() && processor->link.isEnabled();
            processor.reset();
        }
        finished = true;
    });

    // The main thread has to keep dispatching messages, or the timer could never join and the
    // rounds would only time out. It stops once the host thread reports that it has finished, and
    // only then joins it.
    EXPECT_TRUE (vnxtest::pumpUntil ([&] { return finished.load(); }, 4 * patienceMs, 1));
    host.join();
    EXPECT_TRUE (joinedEveryRound.load());
}
