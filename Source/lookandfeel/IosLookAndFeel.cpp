/*
 * Gives the plug-in's widgets a flat dark style through look-and-feel overrides. These draw
 * buttons, popup menus, combo boxes, labels, sliders, tooltips, tabs, table headers and
 * property-panel sections, and leave a few backgrounds and frames blank. The constructor sets a
 * handful of colour ids once; most other fills come from fixed colours that no colour id reaches,
 * while the rest are read from the component being drawn. Small helpers stroke the pill-shaped
 * slider tracks, place dots and build the unit-square glyphs handed to the title-bar buttons this
 * class creates. Corner sizes and the font height are set in the constructor and read by the draw
 * methods.
 */
#include "IosLookAndFeel.h"

#include "Palette.h"
#include "editor/VNX_DocumentWindowButton.h"

namespace
{
    // Fixed colours of the style: no colour id reaches them.
    namespace fixedColour
    {
        // Taken from Palette so these two follow it; the rest are literals used only in this file.
        constexpr juce::uint32 accentBlue = Palette::accentBlue;
        constexpr juce::uint32 markWhite = 0xffffffff;
        constexpr juce::uint32 comboBoxDot = 0x80ffffff;
        constexpr juce::uint32 sliderTrack = 0xff121212;
        constexpr juce::uint32 sliderValueTrack = 0xff202020;
        constexpr juce::uint32 tooltipFill = 0xcc1e1e1e;
        constexpr juce::uint32 softGrey = 0xff969696;
        constexpr juce::uint32 darkPanel = Palette::darkPanel;
        constexpr juce::uint32 sectionFill = 0xff0a0a0a;
        constexpr juce::uint32 sectionText = 0xffc8c8c8;
        constexpr juce::uint32 sortArrow = 0x99000000;
    }

    // Diameter of the marker dots on ticked menu items, selected combo boxes and the current tab;
    // each call site subtracts 4, half of it, from the centre line to centre the dot vertically.
    constexpr float dotSize = 8.0f;
    // Stroke width as a fraction of the glyphs' unit square; the button scales the whole path to
    // its glyph area, so the line thickens with the button.
    constexpr float titleBarGlyphThickness = 0.15f;

    // Range sliders with and without a middle value; drawLinearSlider and drawRangeSlider branch
    // on these.
    bool isTwoValueStyle (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    }

    bool isThreeValueStyle (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    }

    // Rounded caps reach past both end points by half the thickness, so a track as thick as the
    // slider ends in half-circles.
    void strokeTrack (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to,
                      float thickness, juce::Colour colour)
    {
        juce::Path track;
        track.startNewSubPath (from);
        track.lineTo (to);
        g.setColour (colour);
        g.strokePath (track, { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }

    // Takes a diameter, not a radius: the ellipse fills a diameter-sided square centred on the
    // point.
    void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    }

    // A bar across the middle of the unit square, used for both the normal and toggled state.
    juce::Path minimiseGlyph()
    {
        juce::Path p;
        p.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, titleBarGlyphThickness);
        return p;
    }

    // The four edges of the unit square, an open box outline.
    juce::Path maximiseGlyph()
    {
        juce::Path p;
        p.addLineSegment ({ 0.0f, 0.0f, 0.0f, 1.0f }, titleBarGlyphThickness);
        p.addLineSegment ({ 0.0f, 0.0f, 1.0f, 0.0f }, titleBarGlyphThickness);
        p.addLineSegment ({ 0.0f, 1.0f, 1.0f, 1.0f }, titleBarGlyphThickness);
        p.addLineSegment ({ 1.0f, 0.0f, 1.0f, 1.0f }, titleBarGlyphThickness);
        return p;
    }

    juce::Path fullScreenGlyph()
    {
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
        p.startNewSubPath (45.0f, 100.0f);
        p.lineTo (0.0f, 100.0f);
        p.lineTo (0.0f, 0.0f);
        p.lineTo (100.0f, 0.0f);
        p.lineTo (100.0f, 45.0f);
        p.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);

        juce::Path outline;
        // Strokes the built path 30 wide with mitred joins and returns the stroke's outline as a
        // filled shape, which the button then scales to its glyph area.
        juce::PathStrokeType (30.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (outline, p);
        return outline;
    }

    // Two crossing diagonals of the unit square, the same for both states.
    juce::Path closeGlyph()
    {
        juce::Path p;
        p.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, titleBarGlyphThickness);
        p.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, titleBarGlyphThickness);
        return p;
    }
}

// A comboBoxCornerSize that is not positive makes combo boxes use cornerSize, see
// comboBoxCornerRadius.
IosLookAndFeel::IosLookAndFeel()
    : cornerSize (7), comboBoxCornerSize (-1), fontHeight (14)
{
    // The popup background and text ids are read back by drawPopupMenuBackground and
    // drawPopupMenuSeparator; the highlighted pair swaps the two colours for any drawing that
    // reads those ids.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (Palette::menuText));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (Palette::menuBackground));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (Palette::menuBackground));
    setColour (juce::PopupMenu::textColourId, juce::Colour (Palette::menuText));
    // The base that VnxTextButton tints when toggled on, and the fill of a hovered or open
    // menu-bar item.
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::accentBlue));
    setColour (juce::TextEditor::highlightColourId, juce::Colours::darkgrey);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
}

// Builds a plain font of the given height with this look and feel's default metrics, so every text
// drawn through it shares one line spacing.
juce::Font IosLookAndFeel::plainFont (float height) const
{
    return juce::Font (withDefaultMetrics (juce::FontOptions { height }));
}

// Example: comboBoxCornerSize -1 and cornerSize 7 give 7; a comboBoxCornerSize of 4 would give 4,
// and 0 also falls back to 7.
float IosLookAndFeel::comboBoxCornerRadius() const
{
    return (float) (comboBoxCornerSize > 0 ? comboBoxCornerSize : cornerSize);
}

//==============================================================================
void IosLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour,
                                           bool, bool)
{
    // The colour is used as given: hover and press feedback is the caller's tint.
    const auto area = button.getLocalBounds().toFloat();
    const auto radius = (float) cornerSize;
    g.setColour (backgroundColour);

    // A free-standing button gets four round corners; a connected one squares each corner that
    // touches a connected edge.
    if (button.getConnectedEdgeFlags() == 0)
    {
        g.fillRoundedRectangle (area, radius);
        return;
    }

    const auto left   = button.isConnectedOnLeft();
    const auto right  = button.isConnectedOnRight();
    const auto top    = button.isConnectedOnTop();
    const auto bottom = button.isConnectedOnBottom();

    juce::Path shape;
    // A corner stays round only when neither of its two edges is connected. Example: a button
    // connected on the left keeps its two right corners round and squares both left ones.
    shape.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius,
                               ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.fillPath (shape);
}

// Every text button uses the same plain font whatever its height.
juce::Font IosLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return plainFont ((float) fontHeight);
}

void IosLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component,
                                  float x, float y, float w, float h,
                                  bool ticked, bool, bool, bool)
{
    const juce::Rectangle<float> box (x, y, w, h);

    // The box outline uses the disabled tick colour in every state; only the tick itself uses
    // tickColourId.
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    if (ticked)
    {
        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        const auto tick = getTickShape (0.75f);
        // The tick is fitted into the box less 4 pixels on the left and right and 5 at top and
        // bottom, without keeping its proportions, so it stretches with the box.
        g.fillPath (tick, tick.getTransformToScaleToFit (box.reduced (4.0f, 5.0f), false));
    }
}

//==============================================================================
void IosLookAndFeel::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&)
{
}

// Left empty like the background above, so text editors paint no frame or fill of their own.
void IosLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
}

//==============================================================================
void IosLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The top rows stay clear so the menu seems to hang just below its owner.
    const auto topGap = juce::jmin (height, 2);

    // Example: a 200 by 100 menu fills from y 2.5, 199 wide and 97 high; a menu under 2 pixels
    // high gets a zero-height fill.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0.5f, (float) topGap + 0.5f,
                            (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - topGap - 1, 0),
                            (float) cornerSize);
}

void IosLookAndFeel::drawPopupMenuSeparator (juce::Graphics& g, const juce::Rectangle<int>& area)
{
    // The line runs through the middle of the separator row, inset 10 pixels from each side, in
    // the menu text colour at a fixed lower alpha.
    const auto lineY = (float) (area.getY() + area.getHeight() / 2);

    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
    g.drawLine ((float) (area.getX() + 10), lineY, (float) (area.getRight() - 10), lineY);
}

void IosLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                        bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                        bool hasSubMenu, const juce::String& text,
                                        const juce::String& shortcutKeyText,
                                        const juce::Drawable*, const juce::Colour*)
{
    // Separators return early, so they never get a highlight, text or markers.
    if (isSeparator)
    {
        drawPopupMenuSeparator (g, area);
        return;
    }

    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    // An inactive row gets no highlight even under the pointer; the highlight is inset 3 pixels on
    // every side and clamped, so a tiny row gives an empty rectangle.
    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colour (fixedColour::accentBlue));
        g.fillRoundedRectangle ((float) (x + 3), (float) (y + 3),
                                (float) juce::jmax (w - 6, 0), (float) juce::jmax (h - 6, 0), 3.0f);
    }

    auto font = getPopupMenuFont();

    // The menu font is capped at fontHeight but never enlarged: a 17 pixel popup font becomes 14,
    // a 12 pixel one stays 12.
    if (font.getHeight() > (float) fontHeight)
        font.setHeight ((float) fontHeight);

    g.setFont (font);
    // Text, shortcut, tick dot and arrow all use fixed white, whether the row is active or not;
    // the PopupMenu text colour id does not reach them.
    g.setColour (juce::Colour (fixedColour::markWhite));

    // The indent is capped at the row width, so the text area's width never goes negative.
    const auto textIndent = juce::jmin (w, 10);
    const juce::Rectangle<int> textArea (x + textIndent, y, w - textIndent, h);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);

        const auto textWidth = textArea.getWidth();
        // The shortcut is right-aligned in the text area less 30 pixels on its right, in a font
        // three quarters as high and slightly condensed; a 180 wide area leaves it 150.
        g.drawText (shortcutKeyText, textArea.withWidth (textWidth - juce::jmin (textWidth, 30)),
                    juce::Justification::centredRight, true);
    }

    // A tick is shown as a dot near the right edge rather than a check mark.
    if (isTicked)
        g.fillEllipse ((float) (x + w - 20), (float) (y + h) * 0.5f - 4.0f, dotSize, dotSize);

    if (hasSubMenu)
    {
        const auto right = (float) (x + w - 10);
        // Arrow size follows the row height, truncated to whole pixels: a 20 pixel row gives a
        // triangle 8 wide and 10 high pointing right, its tip 10 pixels in from the right.
        const auto arrowWidth = (float) (int) (0.4f * (float) h);
        const auto arrowHeight = (float) (int) (0.5f * (float) h);

        juce::Path arrow;
        arrow.addTriangle (right - arrowWidth, ((float) h - arrowHeight) * 0.5f,
                           right, (float) h * 0.5f,
                           right - arrowWidth, ((float) h + arrowHeight) * 0.5f);
        g.fillPath (arrow);
    }
}

void IosLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // Example: a standard height of 25 makes a separator 2 pixels high by integer division;
        // with no standard height it is 10.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    // With a standard height the row keeps it and the font shrinks to fit, so 26 allows a 20 pixel
    // font; without one the row is 1.3 font heights, so a 14 pixel font gives 18.
    if (standardMenuItemHeight > 0)
    {
        const auto tallest = (float) standardMenuItemHeight / 1.3f;

        if (font.getHeight() > tallest)
            font.setHeight (tallest);

        idealHeight = standardMenuItemHeight;
    }
    else
    {
        idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
    }

    // The measured text gets twice the row height added: 100 pixels of text in a 20 pixel row asks
    // for 140.
    idealWidth = juce::GlyphArrangement::getStringWidthInt (font, text) + 2 * idealHeight;
}

// Empty, so the bar shows what lies behind it except under hovered or open items.
void IosLookAndFeel::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&)
{
}

void IosLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                      const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                      bool, juce::MenuBarComponent& menuBar)
{
    // A disabled bar draws no fill and halves its text alpha; a hovered or open item fills its
    // whole area with the on colour under the on text colour.
    if (! menuBar.isEnabled())
    {
        g.setColour (menuBar.findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (0.5f));
    }
    else if (isMouseOverItem || isMenuOpen)
    {
        g.fillAll (menuBar.findColour (juce::TextButton::buttonOnColourId));
        g.setColour (menuBar.findColour (juce::TextButton::textColourOnId));
    }
    else
    {
        g.setColour (menuBar.findColour (juce::TextButton::textColourOffId));
    }

    g.setFont (getMenuBarFont (menuBar, itemIndex, itemText));
    g.setFont (17.0f);
    // The title is centred on one line and squeezed if it does not fit the item.
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

//==============================================================================
void IosLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                   int, int, int, int, juce::ComboBox& box)
{
    // Only a colour set on the box itself gives it a background.
    if (box.isColourSpecified (juce::ComboBox::backgroundColourId))
    {
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        // Uses comboBoxCornerRadius so combo boxes can round differently from buttons.
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, comboBoxCornerRadius());
    }

    // The dot marks a selection; with nothing selected (id 0) no dot is drawn.
    if (box.getSelectedId() > 0)
    {
        const auto textWidth = juce::GlyphArrangement::getStringWidthInt (getComboBoxFont (box), box.getText());

        // The dot appears only when the text leaves more than 30 pixels free: in a 120 wide box,
        // text 89 pixels wide shows it and 90 does not.
        if (textWidth < width - 30)
        {
            g.setColour (juce::Colour (fixedColour::comboBoxDot));
            g.fillEllipse ((float) (width - 20), (float) height * 0.5f - 4.0f, dotSize, dotSize);
        }
    }
}

void IosLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label covers the box below its top pixel and its font height is forced to fontHeight;
    // setFont runs only when the font differs, so repeated layouts leave an unchanged label alone.
    label.setBounds (0, 1, box.getWidth(), box.getHeight() - 1);

    const auto font = getComboBoxFont (box).withHeight ((float) fontHeight);

    if (label.getFont() != font)
        label.setFont (font);
}

void IosLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label&)
{
    // The placeholder uses the same height as selected text in a darker text colour, inset 4
    // pixels on the left and 2 on the right.
    g.setFont (getComboBoxFont (box).withHeight ((float) fontHeight));
    g.setColour (box.findColour (juce::ComboBox::textColourId).darker());
    g.drawText (box.getTextWhenNothingSelected(),
                juce::Rectangle<int> (4, 1, box.getWidth() - 6, box.getHeight() - 1),
                box.getJustificationType(), true);
}

//==============================================================================
void IosLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited no text is drawn here; only the outline colour is set, and
    // only when the label is enabled.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        // A fixed inset rather than the label's border size, so every label lines up.
        const juce::Rectangle<int> textArea (7, 0, label.getWidth() - 14, label.getHeight());
        // As many lines as whole font heights fit, at least one: a 40 pixel label with a 14 pixel
        // font allows 2.
        const auto maxLines = juce::jmax (1, (int) ((float) label.getHeight() / font.getHeight()));
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(), maxLines,
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds().toFloat(), 1.0f);
}

//==============================================================================
void IosLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float minSliderPos, float maxSliderPos,
                                       juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Bar sliders, range sliders with two or three values and single-value sliders each have their
    // own painter.
    if (slider.isBar())
        drawBarSlider (g, x, y, width, height, sliderPos, style, slider);
    else if (isTwoValueStyle (style) || isThreeValueStyle (style))
        drawRangeSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    else
        drawSingleValueSlider (g, x, y, width, height, sliderPos, slider);
}

void IosLookAndFeel::drawBarSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.setColour (slider.findColour (juce::Slider::trackColourId));

    // Fills from the start edge to the thumb: horizontally from x to sliderPos, vertically from
    // sliderPos down to the bottom, inset half a pixel across the bar.
    if (slider.isHorizontal())
        g.fillRect (juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f));
    else
        g.fillRect (juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f,
                                            (float) (y + height) - sliderPos));

    // The outline is drawn last, over the fill.
    drawLinearSliderOutline (g, x, y, width, height, style, slider);
}

void IosLookAndFeel::drawSingleValueSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, juce::Slider& slider)
{
    const auto horizontal = slider.isHorizontal();
    const auto midX = (float) x + 0.5f * (float) width;
    const auto midY = (float) y + 0.5f * (float) height;

    // A vertical track runs bottom to top, so its value part grows upward just as a horizontal one
    // grows rightward.
    const juce::Point<float> start { horizontal ? (float) x : midX, horizontal ? midY : (float) (y + height) };
    const juce::Point<float> end   { horizontal ? (float) (x + width) : midX, horizontal ? midY : (float) y };
    const juce::Point<float> value { horizontal ? sliderPos : midX, horizontal ? midY : sliderPos };

    // The track is as thick as the whole component, so it reads as a pill.
    const auto thickness = (float) slider.getHeight();

    strokeTrack (g, start, end, thickness, juce::Colour (fixedColour::sliderTrack));
    // The value part is stroked over the full track from the start to the thumb, then the thumb
    // dot goes on top.
    strokeTrack (g, start, value, thickness, juce::Colour (fixedColour::sliderValueTrack));

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    // The dot's diameter is getSliderThumbRadius's value, at most 12 pixels.
    fillDot (g, value, (float) getSliderThumbRadius (slider));
}

void IosLookAndFeel::drawRangeSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Same pill as the single-value slider, with the value track spanning the
    // range and a dot on each end of it; a three-value slider adds a white dot
    // for its middle value so it stands apart from the range ends.
    const auto horizontal = slider.isHorizontal();
    const auto midX = (float) x + 0.5f * (float) width;
    const auto midY = (float) y + 0.5f * (float) height;

    // Maps a position along the travel to a point on the track's centre line.
    const auto along = [&] (float pos) { return horizontal ? juce::Point<float> { pos, midY }
                                                           : juce::Point<float> { midX, pos }; };

    const juce::Point<float> start { horizontal ? (float) x : midX, horizontal ? midY : (float) (y + height) };
    const juce::Point<float> end   { horizontal ? (float) (x + width) : midX, horizontal ? midY : (float) y };
    // Unlike the single-value slider, thickness follows the cross axis: height when horizontal,
    // width when vertical.
    const auto thickness = (float) (horizontal ? slider.getHeight() : slider.getWidth());
    const auto thumbDiameter = (float) getSliderThumbRadius (slider);

    strokeTrack (g, start, end, thickness, juce::Colour (fixedColour::sliderTrack));
    // The value track spans only between the minimum and maximum positions.
    strokeTrack (g, along (minSliderPos), along (maxSliderPos), thickness, juce::Colour (fixedColour::sliderValueTrack));

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    fillDot (g, along (minSliderPos), thumbDiameter);
    fillDot (g, along (maxSliderPos), thumbDiameter);

    if (isThreeValueStyle (style))
    {
        g.setColour (juce::Colour (fixedColour::markWhite));
        // The middle value is drawn last, so it sits on top of a range dot when they meet.
        fillDot (g, along (sliderPos), thumbDiameter);
    }
}

void IosLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The dial is inset 10 pixels on each side, clamped at zero. Example: a 100 by 80 slider gives
    // an 80 by 60 area, radius 30, line width 8 and arc radius 26.
    const juce::Rectangle<float> bounds ((float) (x + 10), (float) (y + 10),
                                         (float) juce::jmax (width - 20, 0), (float) juce::jmax (height - 20, 0));
    const auto centre = bounds.getCentre();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto lineW = juce::jmin (8.0f, radius * 0.5f);
    const auto arcRadius = radius - lineW * 0.5f;
    // sliderPos is a 0 to 1 proportion mapped linearly between the two angles, so 0.5 lands
    // halfway.
    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (backgroundArc, stroke);

    // A disabled slider shows only the background arc and the thumb.
    if (slider.isEnabled())
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (valueArc, stroke);
    }

    // Angles count clockwise from twelve o'clock, so a quarter turn is taken off before cos and
    // sin; angle 0 puts the thumb at the top, centre.y minus arcRadius.
    const juce::Point<float> thumb (centre.x + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
                                    centre.y + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    // The dot is twice the line width across, so it overhangs the arc by half a line on each side.
    fillDot (g, thumb, lineW * 2.0f);
}

// Half the cross-axis thickness, capped at 12: a horizontal slider 30 high gives 12, one 16 high
// gives 8; a slider that is not horizontal uses its width.
int IosLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    const auto thickness = slider.isHorizontal() ? slider.getHeight() : slider.getWidth();
    return juce::jmin (12, (int) (0.5f * (float) thickness));
}

juce::Slider::SliderLayout IosLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto position = slider.getTextBoxPosition();
    const auto bounds = slider.getLocalBounds();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto besideSlider = position == juce::Slider::TextBoxLeft || position == juce::Slider::TextBoxRight;

    // The text box is clamped to the slider: beside it, at least 30 pixels of width stay for the
    // track; above or below, 15 of height. Example: a 100 by 40 slider with an 80 wide TextBoxLeft
    // gets a 70 wide box.
    const auto boxWidth  = juce::jmax (0, juce::jmin (slider.getTextBoxWidth(),  besideSlider ? w - 30 : w));
    const auto boxHeight = juce::jmax (0, juce::jmin (slider.getTextBoxHeight(), besideSlider ? h : h - 15));

    juce::Slider::SliderLayout layout;

    // A bar slider's text box takes the whole bounds, the same area as the bar, which is inset one
    // pixel.
    if (slider.isBar())
    {
        if (position != juce::Slider::NoTextBox)
            layout.textBoxBounds = bounds;

        layout.sliderBounds = bounds.reduced (1);
        return layout;
    }

    layout.sliderBounds = bounds;

    // Each position cuts the text box off its side of the slider area and centres it along the
    // other axis.
    switch (position)
    {
        case juce::Slider::TextBoxLeft:
            layout.textBoxBounds = { 0, (h - boxHeight) / 2, boxWidth, boxHeight };
            layout.sliderBounds.removeFromLeft (boxWidth);
            break;
        case juce::Slider::TextBoxRight:
            layout.textBoxBounds = { w - boxWidth, (h - boxHeight) / 2, boxWidth, boxHeight };
            layout.sliderBounds.removeFromRight (boxWidth);
            break;
        case juce::Slider::TextBoxAbove:
            layout.textBoxBounds = { (w - boxWidth) / 2, 0, boxWidth, boxHeight };
            layout.sliderBounds.removeFromTop (boxHeight);
            break;
        case juce::Slider::TextBoxBelow:
            layout.textBoxBounds = { (w - boxWidth) / 2, h - boxHeight, boxWidth, boxHeight };
            layout.sliderBounds.removeFromBottom (boxHeight);
            break;
        case juce::Slider::NoTextBox:
        default:
            break;
    }

    // Leave room for the thumb at both ends of the travel.
    const auto thumbIndent = getSliderThumbRadius (slider);

    // Only linear sliders are inset; a slider neither horizontal nor vertical keeps its full area.
    // Example: a horizontal slider 200 wide and 20 high loses 10 pixels at each end.
    if (slider.isHorizontal())
        layout.sliderBounds.reduce (thumbIndent, 0);
    else if (slider.isVertical())
        layout.sliderBounds.reduce (0, thumbIndent);

    return layout;
}

//==============================================================================
void IosLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    constexpr auto radius = 5.0f;

    // The fill colour is partly transparent, so content behind the tooltip shows faintly through
    // it.
    g.setColour (juce::Colour (fixedColour::tooltipFill));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, radius);

    // A frame with no width or height left would be stroked as a line over
    // the fill: it draws nothing instead.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));

    if (! frame.isEmpty())
    {
        g.setColour (juce::Colour (fixedColour::softGrey));
        g.drawRoundedRectangle (frame, radius, 1.0f);
    }

    g.setColour (juce::Colour (fixedColour::markWhite));
    // The text is centred and shortened with an ellipsis when it does not fit.
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

// Empty, so resizable windows get no frame from this look and feel.
void IosLookAndFeel::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}

// The caller owns the returned button; only the minimise, maximise and close types get one, any
// other type returns null.
juce::Button* IosLookAndFeel::createDocumentWindowButton (int buttonType)
{
    const auto colour = juce::Colours::lightgrey;

    switch (buttonType)
    {
        case juce::DocumentWindow::minimiseButton:
            return new VNX_DocumentWindowButton ("minimise", colour, minimiseGlyph(), minimiseGlyph());
        case juce::DocumentWindow::maximiseButton:
            // Maximise is the only button whose toggled state draws a different glyph.
            return new VNX_DocumentWindowButton ("maximise", colour, maximiseGlyph(), fullScreenGlyph());
        case juce::DocumentWindow::closeButton:
            return new VNX_DocumentWindowButton ("close", colour, closeGlyph(), closeGlyph());
        default:
            return nullptr;
    }
}

void IosLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int, int, bool,
                                                      bool isMouseOver, bool isMouseDragging)
{
    // The bar stays invisible until hovered or dragged.
    if (isMouseOver || isMouseDragging)
        g.fillAll (juce::Colour (fixedColour::darkPanel));
}

//==============================================================================
int IosLookAndFeel::getTabButtonBestWidth (juce::TabBarButton&, int)
{
    // Every tab asks for the same 30 pixels, whatever its text or depth.
    return 30;
}

void IosLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    // The whole active area is filled dark first; a selected tab then adds a rounded accent fill
    // and a dot.
    const auto area = button.getActiveArea();
    g.setColour (juce::Colour (fixedColour::darkPanel));
    g.fillRect (area);

    if (button.getToggleState())
    {
        g.setColour (juce::Colour (fixedColour::accentBlue));
        g.fillRoundedRectangle (area.toFloat(), 5.0f);
        g.setColour (juce::Colour (fixedColour::markWhite));

        const auto dotTestFont = plainFont (juce::jmin (0.6f * (float) button.getHeight(), 15.0f));

        // The dot appears only when the title, measured at up to 15 pixels high, leaves more than
        // 50 pixels of the button free.
        if (juce::GlyphArrangement::getStringWidth (dotTestFont, button.getButtonText())
                < (float) (button.getWidth() - 50))
            g.fillEllipse ((float) (area.getX() + area.getWidth() - 20),
                           (float) (area.getY() + area.getHeight()) * 0.5f - 4.0f, dotSize, dotSize);
    }

    const auto textArea = button.getTextArea();
    // The title font is half the text area's height, underlined while the tab has keyboard focus.
    auto font = plainFont (0.5f * (float) textArea.getHeight());
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AttributedString title;
    title.setText (button.getButtonText().trim());
    title.setFont (font);
    title.setColour (juce::Colour (fixedColour::markWhite));
    title.setJustification (juce::Justification::centred);
    title.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // Laid out at the text area's width, a long title wraps by word onto more lines instead of
    // shrinking.
    layout.createLayout (title, (float) textArea.getWidth());
    layout.draw (g, juce::Rectangle<int> (textArea.getWidth(), textArea.getHeight()).toFloat());
}

void IosLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (header.findColour (juce::TableHeaderComponent::backgroundColourId));
    g.setColour (header.findColour (juce::TableHeaderComponent::outlineColourId));

    // Counts down over visible columns and fills a one-pixel line at each right edge; a zero-width
    // column gets no line.
    for (auto i = header.getNumColumns (true); --i >= 0;)
    {
        const auto column = header.getColumnPosition (i);
        const auto lineWidth = juce::jmin (1, column.getWidth());
        g.fillRect (column.getRight() - lineWidth, 0, lineWidth, header.getHeight());
    }
}

void IosLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                            const juce::String& columnName, int, int width, int height,
                                            bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);

    // Pressed fills the full highlight colour, hover a weaker alpha of it, and neither leaves the
    // column clear.
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    juce::Rectangle<int> area (4, 0, juce::jmax (width - 8, 0), height);
    const auto sortedForwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const auto sortedBackwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (sortedForwards || sortedBackwards)
    {
        juce::Path arrow;
        // A flat-based triangle pointing up for forwards and down for backwards; it is scaled into
        // the strip, so only its direction matters.
        arrow.addTriangle (0.0f, 0.0f, 0.5f, sortedForwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        // The arrow strip takes up to half the header height from the right of the text area,
        // inset 2 pixels, and the column name fits in what remains.
        const auto strip = area.removeFromRight (juce::jmin (height / 2, area.getWidth())).reduced (2).toFloat();
        g.setColour (juce::Colour (fixedColour::sortArrow));
        g.fillPath (arrow, arrow.getTransformToScaleToFit (strip, true));
    }

    g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    g.setFont (plainFont (0.5f * (float) height));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}

void IosLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                     int width, int height)
{
    // An open section joins the properties below it, so its bottom corners are square.
    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 10.0f, 10.0f,
                               true, true, ! isOpen, ! isOpen);
    g.setColour (juce::Colour (fixedColour::sectionFill));
    g.fillPath (shape);

    g.setColour (juce::Colour (fixedColour::sectionText));
    // The title is 70% of the header height, capped at 18, and starts 20 pixels in, stopping 20
    // before the right edge.
    g.setFont (juce::jmin (18.0f, 0.7f * (float) height));
    g.drawText (name, 20, 0, width - 40, height, juce::Justification::centredLeft, true);

    const auto w = (float) width;
    const auto h = (float) height;
    g.setColour (juce::Colour (fixedColour::softGrey));

    // An open section shows a downward chevron centred on the header's middle; a closed one shows
    // a right-pointing chevron placed from the bottom edge, which centres it when the header is 50
    // high.
    if (isOpen)
    {
        g.drawLine (w - 28.0f, h * 0.5f - 5.0f, w - 20.0f, h * 0.5f + 3.0f);
        g.drawLine (w - 12.0f, h * 0.5f - 5.0f, w - 20.0f, h * 0.5f + 3.0f);
    }
    else
    {
        g.drawLine (w - 28.0f, h - 33.0f, w - 20.0f, h - 25.0f);
        g.drawLine (w - 28.0f, h - 17.0f, w - 20.0f, h - 25.0f);
    }
}

int IosLookAndFeel::getPropertyPanelSectionHeaderHeight (const juce::String& sectionTitle)
{
    // An untitled section gets no header at all; every titled one is 50 pixels high, the height
    // the closed chevron's placement fits.
    return sectionTitle.isEmpty() ? 0 : 50;
}
