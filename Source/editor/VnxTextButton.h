#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button whose background brightens under the pointer and darkens
    while pressed; the look and feel fills exactly the colour it is given. */
class VnxTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~VnxTextButton() override = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour tintedBackground() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxTextButton)
};
