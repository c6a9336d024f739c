/*
 * Tints a text button's background by its mouse state and hands that colour to the look and feel,
 * which fills it as given before drawing the text.
 */
#include "VnxTextButton.h"

juce::Colour VnxTextButton::tintedBackground() const
{
    // The toggle state picks the on or off colour id, so a toggled button keeps its own tint under
    // the pointer.
    const auto base = findColour (getToggleState() ? buttonOnColourId : buttonColourId);

    // Example: a base of brightness 0.5 becomes 0.6 under the pointer and 0.45 while pressed.
    switch (getState())
    {
        case buttonOver: return base.withMultipliedBrightness (1.2f);
        case buttonDown: return base.withMultipliedBrightness (0.9f);
        case buttonNormal:
        default:         return base;
    }
}

void VnxTextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, tintedBackground(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    lf.drawButtonText (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}
