#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's flat, dark look: rounded 7-pixel fills, one blue accent,
    translucent dark menus, white text, no outlines on buttons and editors. */
class IosLookAndFeel : public juce::LookAndFeel_V4
{
public:
    IosLookAndFeel();
    ~IosLookAndFeel() override = default;

    const int cornerSize;
    const int comboBoxCornerSize;
    const int fontHeight;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IosLookAndFeel)
};
