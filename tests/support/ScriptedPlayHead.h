#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vnxtest
{
    /** A host play-head whose answer the test sets before each block. */
    class ScriptedPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++calls;
            return position;
        }

        juce::Optional<PositionInfo> position;
        mutable std::atomic<int> calls { 0 };
    };

    /** A position as a plain host reports it. */
    inline juce::AudioPlayHead::PositionInfo hostPosition (bool playing, juce::int64 samples, double bpm, double ppq)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (samples);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
}
