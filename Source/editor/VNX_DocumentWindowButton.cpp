/*
 * Paints a title-bar button as a lone glyph with no background of its own. paintButton takes its
 * colour from glyphColour and lays a wash while hovered. It then picks the normal or toggled path
 * by the toggle state and scales it into glyphArea's square. Anything outside the glyph shows the
 * title bar behind the button.
 */
#include "VNX_DocumentWindowButton.h"

VNX_DocumentWindowButton::VNX_DocumentWindowButton (const juce::String& name, juce::Colour glyphColourToUse,
                                                    const juce::Path& normal, const juce::Path& toggled)
    : juce::Button (name), colour (glyphColourToUse), normalShape (normal), toggledShape (toggled)
{
}

juce::Colour VNX_DocumentWindowButton::glyphColour (bool shouldDrawButtonAsDown) const
{
    // A disabled or pressed button draws the same colour at a fixed lower alpha; otherwise the
    // colour is used unchanged.
    return (! isEnabled() || shouldDrawButtonAsDown) ? colour.withAlpha ((juce::uint8) 0x99) : colour;
}

// The centred square of the button's height, inset by 30% of it on every side.
juce::Rectangle<float> VNX_DocumentWindowButton::glyphArea() const
{
    const auto side = getHeight();
    // Example: a 46 by 30 button gives the square from x 8 to 38, and 9 pixels off each side
    // leaves a 12 by 12 area at (17, 9).
    return juce::Rectangle<int> ((getWidth() - side) / 2, 0, side, side)
               .toFloat()
               .reduced (0.3f * (float) side);
}

void VNX_DocumentWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                            bool shouldDrawButtonAsDown)
{
    g.setColour (glyphColour (shouldDrawButtonAsDown));

    // A faint white wash under the pointer; the title bar shows through otherwise.
    if (shouldDrawButtonAsHighlighted)
        g.fillAll (juce::Colour (0x1affffff));

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    const auto area = glyphArea();

    // Stops before scaling when there is no glyph, no height or nothing visible; the hover wash
    // above is still drawn.
    if (shape.isEmpty() || area.isEmpty() || g.isClipEmpty())
        return;

    // The true argument keeps the glyph's proportions, so it is centred in the area rather than
    // stretched.
    g.fillPath (shape, shape.getTransformToScaleToFit (area, true));
}
