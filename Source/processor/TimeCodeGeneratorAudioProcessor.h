#pragma once

#include "SeqLockValue.h"
#include "TransportSnapshot.h"

#include "HostTimeMapping.h"
#include "LatencyOffset.h"
#include "RenderPace.h"

#include <ableton/Link.hpp>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class AboutWindow;
class LinkSynchroniser;

/** The plug-in's processor: owns the Link session and keeps it in step with
    the host's transport, block by block. Passes no audio. */
class TimeCodeGeneratorAudioProcessor : public juce::AudioProcessor,
                                        private juce::Timer
{
public:
    /** Detects the host (Ableton Live gets its sample position corrected). */
    TimeCodeGeneratorAudioProcessor();
    /** For hosts that the detection cannot see, and for tests. */
    explicit TimeCodeGeneratorAudioProcessor (bool hostIsAbletonLive);
    ~TimeCodeGeneratorAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Enables or disables the session when it differs from the switch. */
    void applyLinkEnabled();
    /** Turns Link's start/stop synchronisation on or off when it differs
        from the setting. */
    void applyStartStopSync();

private:
    // Some hosts (LV2 ones, for instance) create and delete the plug-in on a
    // thread of their own. Held while the members are built and while they
    // go, it keeps the timer and the About window on the message thread's side.
    std::optional<juce::MessageManagerLock> messageThreadLock;

public:
    //==============================================================================
    // Shared with the editor. The audio thread writes the published values;
    // the message thread writes the switch and the settings.
    std::unique_ptr<AboutWindow> aboutWindow;
    SeqLockValue<juce::AudioPlayHead::PositionInfo> lastPosition;
    std::atomic<bool> linkEnabled { true };
    std::atomic<double> latencyOffsetMs { LatencyOffset::defaultMs }; // always a valid offset
    std::atomic<bool> startStopSync { false };                       // start and stop with the host
    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread reads these without waiting");
    juce::AudioProcessorValueTreeState treeState;
    std::atomic<bool> stateRestored { false };
    ableton::Link link { 120.0 };

private:
    friend class LinkSynchroniser;

    HostTimeMapping<ableton::link::platform::Clock> hostTimeFilter;
    RenderPace<ableton::link::platform::Clock> renderPace;

public:
    std::atomic<double> beatFraction { 0.0 };
    std::atomic<bool> hostIsPlaying { false };
    std::atomic<double> hostTempo { 0.0 };

private:
    double liveOffsetSeconds = 0.0;
    const bool isAbletonLive;
    double lastLiveTempo = -1.0;
    std::int64_t lastSamplePos = -1;
    std::int32_t lastBlockSize = 0;
    bool linkDriven = false;
    bool linkWasOff = false; // a block saw Link off; the next with it on starts the mapping afresh

    void timerCallback() override;

    TransportSnapshot captureHostTransport (int numSamples);
    void applyLiveCorrection (juce::AudioPlayHead::PositionInfo& position);
    void synchroniseLink (const TransportSnapshot& snapshot);
    void publishTransport (const TransportSnapshot& snapshot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeCodeGeneratorAudioProcessor)
};
