#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A title-bar button (close, minimise, maximise) for document windows that
    draw their own title bar: a light glyph scaled into a square in the middle
    of the button, with no background of its own. */
class VNX_DocumentWindowButton : public juce::Button
{
public:
    VNX_DocumentWindowButton (const juce::String& name, juce::Colour colour,
                              const juce::Path& normalShape, const juce::Path& toggledShape);
    ~VNX_DocumentWindowButton() override = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour glyphColour (bool shouldDrawButtonAsDown) const;
    juce::Rectangle<float> glyphArea() const;

    const juce::Colour colour;
    const juce::Path normalShape;
    const juce::Path toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VNX_DocumentWindowButton)
};
