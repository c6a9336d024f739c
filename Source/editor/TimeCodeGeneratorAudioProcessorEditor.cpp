#include "TimeCodeGeneratorAudioProcessorEditor.h"

#include "processor/TimeCodeGeneratorAudioProcessor.h"

TimeCodeGeneratorAudioProcessorEditor::TimeCodeGeneratorAudioProcessorEditor (TimeCodeGeneratorAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setSize (340, 190);
}

TimeCodeGeneratorAudioProcessorEditor::~TimeCodeGeneratorAudioProcessorEditor() = default;

void TimeCodeGeneratorAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}
