#pragma once

#include "SeqLockValue.h"
#include "TransportSnapshot.h"

#include "HostTimeMapping.h"
#include "LatencyOffset.h"
#include "LinkSynchroniser.h"
#include "RenderPace.h"

#include <ableton/Link.hpp>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class AboutWindow;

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
    // Shared with the editor; each says who writes it and who reads it.

    // Written by the constructor; the editor's About button shows it.
    std::unique_ptr<AboutWindow> aboutWindow;
    // Written by the audio thread; read by the audio thread and the editor
    // (its tempo), never torn.
    SeqLockValue<juce::AudioPlayHead::PositionInfo> lastPosition;
    // Written by the editor's switch and the state restore (message and host
    // threads); read by the audio thread, the timer and the state save.
    std::atomic<bool> linkEnabled { true };
    // Written by the settings menu and the state restore; read by the audio
    // thread and the state save. Always a valid offset.
    std::atomic<double> latencyOffsetMs { LatencyOffset::defaultMs };
    // Start and stop with the host. Written by the settings menu and the
    // state restore; read by the audio thread, the timer and the state save.
    std::atomic<bool> startStopSync { false };
    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread reads these without waiting");
    // The state save and restore only, on the host's thread (it locks itself).
    juce::AudioProcessorValueTreeState treeState;
    // Written by the state restore; read by the editor's timer.
    std::atomic<bool> stateRestored { false };
    // Enabled and disabled by the timer and the editor's switch (any thread);
    // its session state reached by the audio thread alone, through Link's
    // audio-thread interface; its peers counted by the editor.
    ableton::Link link { 120.0 };

private:
    using Clock = ableton::link::platform::Clock;
    using Mapping = HostTimeMapping<Clock>;
    using Pace = RenderPace<Clock>;

    // The audio thread's alone.
    Mapping hostTimeFilter;
    Pace renderPace;
    LinkSynchroniser<ableton::Link, Mapping, Pace> synchroniser { link, hostTimeFilter, renderPace };

public:
    // Written by the audio thread every block; read by the editor's timer.
    std::atomic<double> beatFraction { 0.0 };
    std::atomic<bool> hostIsPlaying { false };
    std::atomic<double> hostTempo { 0.0 };

private:
    // The audio thread's alone.
    double liveOffsetSeconds = 0.0;
    const bool isAbletonLive; // written by the constructor
    double lastLiveTempo = -1.0;

    void timerCallback() override;

    TransportSnapshot captureHostTransport (int numSamples);
    void applyLiveCorrection (juce::AudioPlayHead::PositionInfo& position);
    void synchroniseLink (const TransportSnapshot& snapshot);
    void publishTransport (const TransportSnapshot& snapshot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeCodeGeneratorAudioProcessor)
};
