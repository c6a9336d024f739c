#include "TimeCodeGeneratorAudioProcessor.h"

#include "SampleRate.h"
#include "StateBlob.h"
#include "editor/AboutWindow.h"
#include "editor/TimeCodeGeneratorAudioProcessorEditor.h"

#include <cmath>

namespace
{
    constexpr double defaultTempo = 120.0;

    /** The double as a sample position, or nothing when it does not fit. */
    std::optional<std::int64_t> toSamplePosition (double value)
    {
        constexpr double limit = 9.2e18; // just inside the int64 range
        if (! std::isfinite (value) || std::abs (value) >= limit)
            return std::nullopt;
        return static_cast<std::int64_t> (value); // truncates toward zero
    }
}

//==============================================================================
TimeCodeGeneratorAudioProcessor::TimeCodeGeneratorAudioProcessor()
    : TimeCodeGeneratorAudioProcessor (juce::PluginHostType().isAbletonLive())
{
}

TimeCodeGeneratorAudioProcessor::TimeCodeGeneratorAudioProcessor (bool hostIsAbletonLive)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      messageThreadLock (std::in_place),
      aboutWindow (AboutWindow::createForProcessor()),
      treeState (*this, nullptr, "state", {}),
      isAbletonLive (hostIsAbletonLive)
{
    startTimerHz (1);
    messageThreadLock.reset();
}

TimeCodeGeneratorAudioProcessor::~TimeCodeGeneratorAudioProcessor()
{
    // No tick may run while the members go, whichever thread deletes us; the
    // lock is released only after the last member is gone.
    messageThreadLock.emplace();
    stopTimer();
}

//==============================================================================
const juce::String TimeCodeGeneratorAudioProcessor::getName() const
{
    return "Vennex Ableton Link";
}

juce::AudioProcessorEditor* TimeCodeGeneratorAudioProcessor::createEditor()
{
    return new TimeCodeGeneratorAudioProcessorEditor (*this);
}

void TimeCodeGeneratorAudioProcessor::prepareToPlay (double, int)
{
    synchroniser.prepareToPlay();

    // Perhaps another device: its pace is measured afresh. (Not concurrent
    // with processBlock, so the audio thread's mapping may be touched here.)
    hostTimeFilter.forgetDevice();
}

void TimeCodeGeneratorAudioProcessor::applyLinkEnabled()
{
    const auto wanted = linkEnabled.load (std::memory_order_relaxed);

    if (link.isEnabled() != wanted)
        link.enable (wanted);
}

void TimeCodeGeneratorAudioProcessor::applyStartStopSync()
{
    const auto wanted = startStopSync.load (std::memory_order_relaxed);

    if (link.isStartStopSyncEnabled() != wanted)
        link.enableStartStopSync (wanted);
}

void TimeCodeGeneratorAudioProcessor::timerCallback()
{
    applyLinkEnabled();
    applyStartStopSync();
}

//==============================================================================
void TimeCodeGeneratorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();

    const auto snapshot = captureHostTransport (buffer.getNumSamples());
    synchroniseLink (snapshot);
    publishTransport (snapshot);
}

TransportSnapshot TimeCodeGeneratorAudioProcessor::captureHostTransport (int numSamples)
{
    if (auto* hostPlayHead = getPlayHead())
    {
        if (auto position = hostPlayHead->getPosition())
        {
            applyLiveCorrection (*position);
            lastPosition.store (*position);
        }
    }

    const auto& position = lastPosition.latest();
    const auto sampleRate = getSampleRate();

    TransportSnapshot snapshot;
    snapshot.isPlaying = position.getIsPlaying() || position.getIsRecording();
    hostIsPlaying.store (snapshot.isPlaying, std::memory_order_relaxed);

    if (const auto samples = position.getTimeInSamples())
    {
        snapshot.hasSamplePosition = true;
        snapshot.samplePosition = *samples;

        // Without a sample rate (a block before prepareToPlay) there is no time.
        if (SampleRate::isUsable (sampleRate))
            snapshot.seconds = (static_cast<double> (*samples) + 1.0) / sampleRate;
    }

    const auto bpm = position.getBpm();
    snapshot.tempo = bpm && std::isfinite (*bpm) && *bpm > 0.0 ? *bpm : defaultTempo;

    const auto ppq = position.getPpqPosition();

    if (ppq && std::isfinite (*ppq) && *ppq >= 0.0)
    {
        snapshot.ppq = *ppq;
    }
    else
    {
        const auto derived = snapshot.seconds * snapshot.tempo / 60.0;
        snapshot.ppq = std::isfinite (derived) ? derived : 0.0;
    }

    snapshot.numSamples = numSamples;
    snapshot.nonRealtime = isNonRealtime();
    return snapshot;
}

void TimeCodeGeneratorAudioProcessor::applyLiveCorrection (juce::AudioPlayHead::PositionInfo& position)
{
    const auto samples = position.getTimeInSamples();
    const auto bpmValue = position.getBpm();

    if (! isAbletonLive || ! samples || ! bpmValue)
        return;

    const auto sampleRate = getSampleRate();
    const auto bpm = *bpmValue;
    const auto u = *samples;

    // A tempo that is no number, or a block without a sample rate, gives
    // nothing to correct with: leave the position as is.
    if (! std::isfinite (bpm) || ! SampleRate::isUsable (sampleRate))
        return;

    if (! (position.getIsPlaying() || position.getIsRecording()))
    {
        liveOffsetSeconds = 0.0;
        lastLiveTempo = -1.0;
        return; // the factor is exactly 1 while stopped
    }

    const auto s = (static_cast<double> (u) + 1.0) / sampleRate;

    // A position at or before -1 (pre-roll) gives no elapsed time to scale,
    // and a rate so small that the time overflows no usable time either.
    if (! (std::isfinite (s) && s > 0.0))
        return;

    if (lastLiveTempo > 0.0 && lastLiveTempo != bpm)
    {
        const auto offset = liveOffsetSeconds + (bpm / lastLiveTempo - 1.0) * s;

        if (std::isfinite (offset))
            liveOffsetSeconds = offset;
    }

    lastLiveTempo = bpm;

    // With a tiny time and a large offset the factor overflows; such a
    // position is left as is rather than multiplied by infinity.
    const auto factor = (liveOffsetSeconds + s) / s;

    if (! std::isfinite (factor))
        return;

    if (const auto corrected = toSamplePosition (static_cast<double> (u) * factor))
        position.setTimeInSamples (*corrected);
}

void TimeCodeGeneratorAudioProcessor::synchroniseLink (const TransportSnapshot& snapshot)
{
    synchroniser.synchronise (snapshot, { linkEnabled.load (std::memory_order_relaxed),
                                          latencyOffsetMs.load (std::memory_order_relaxed),
                                          startStopSync.load (std::memory_order_relaxed),
                                          getSampleRate() });
}

void TimeCodeGeneratorAudioProcessor::publishTransport (const TransportSnapshot& snapshot)
{
    hostTempo.store (snapshot.tempo, std::memory_order_relaxed);

    const auto fraction = snapshot.ppq >= 0.0 ? snapshot.ppq - std::trunc (snapshot.ppq) : 0.0;
    beatFraction.store (fraction, std::memory_order_relaxed);
}

//==============================================================================
void TimeCodeGeneratorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateBlob::Settings settings;
    settings.linkEnabled = linkEnabled.load (std::memory_order_relaxed);
    settings.latencyOffsetMs = latencyOffsetMs.load (std::memory_order_relaxed);
    settings.startStopSync = startStopSync.load (std::memory_order_relaxed);

    StateBlob::write (treeState.copyState(), settings, destData);
}

// Only sets the switch and the settings: the next timer tick applies them
// to the session (the offset is read by the next block).
void TimeCodeGeneratorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restored = StateBlob::read (data, sizeInBytes, treeState.copyState().getType());

    if (restored.isAccepted())
        treeState.replaceState (restored.tree);

    linkEnabled.store (restored.linkEnabled, std::memory_order_relaxed);
    latencyOffsetMs.store (restored.latencyOffsetMs, std::memory_order_relaxed);
    startStopSync.store (restored.startStopSync, std::memory_order_relaxed);
    stateRestored.store (true, std::memory_order_relaxed);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TimeCodeGeneratorAudioProcessor();
}
