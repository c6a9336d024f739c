#include "IosLookAndFeel.h"

IosLookAndFeel::IosLookAndFeel()
    : cornerSize (7), comboBoxCornerSize (-1), fontHeight (14)
{
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffdcdcdc));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xe6353535));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xe6353535));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffdcdcdc));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2d5bc1));
    setColour (juce::TextEditor::highlightColourId, juce::Colours::darkgrey);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
}
