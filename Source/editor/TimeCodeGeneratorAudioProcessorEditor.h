#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TimeCodeGeneratorAudioProcessor;

/** The plug-in's window: status panel and on/off switch, beat flash, tempo,
    peer count and the About button. */
class TimeCodeGeneratorAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TimeCodeGeneratorAudioProcessorEditor (TimeCodeGeneratorAudioProcessor& p);
    ~TimeCodeGeneratorAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    TimeCodeGeneratorAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeCodeGeneratorAudioProcessorEditor)
};
