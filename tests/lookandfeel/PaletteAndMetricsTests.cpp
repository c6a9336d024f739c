// The look and feel's colours, fonts and size-only overrides, checked by value.
#include "LookAndFeelTestSupport.h"
#include "lookandfeel/IosLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // One row of the palette table: the name is streamed only into the failure message, and the
    // expected colour is packed as 0xAARRGGBB, the same layout that getARGB returns.
    struct ColourCase
    {
        const char* name;
        int colourId;
        // Compared as the whole packed word, so alpha counts: 0xe6353535 passes only with that
        // exact partial transparency, and 0x00000000 must be fully transparent.
        juce::uint32 argb;
    };

    // The constructor's eight colours, then the dark-scheme defaults that the drawing reads.
    const ColourCase colourCases[] = {
        { "PopupMenu::highlightedBackground", juce::PopupMenu::highlightedBackgroundColourId, 0xffdcdcdc },
        { "PopupMenu::highlightedText",       juce::PopupMenu::highlightedTextColourId,       0xe6353535 },
        { "PopupMenu::background",            juce::PopupMenu::backgroundColourId,            0xe6353535 },
        { "PopupMenu::text",                  juce::PopupMenu::textColourId,                  0xffdcdcdc },
        { "TextButton::buttonOn",             juce::TextButton::buttonOnColourId,             0xff2d5bc1 },
        { "TextEditor::highlight",            juce::TextEditor::highlightColourId,            0xff555555 },
        { "TextEditor::highlightedText",      juce::TextEditor::highlightedTextColourId,      0xffffffff },
        { "TextEditor::text",                 juce::TextEditor::textColourId,                 0xffffffff },
        { "TextButton::button",               juce::TextButton::buttonColourId,               0xff263238 },
        { "TextButton::textColourOff",        juce::TextButton::textColourOffId,              0xffffffff },
        { "TextButton::textColourOn",         juce::TextButton::textColourOnId,               0xffffffff },
        { "ToggleButton::tick",               juce::ToggleButton::tickColourId,               0xffffffff },
        { "ToggleButton::tickDisabled",       juce::ToggleButton::tickDisabledColourId,       0x80ffffff },
        { "ComboBox::background",             juce::ComboBox::backgroundColourId,             0xff263238 },
        { "ComboBox::text",                   juce::ComboBox::textColourId,                   0xffffffff },
        { "Label::background",                juce::Label::backgroundColourId,                0x00000000 },
        { "Label::text",                      juce::Label::textColourId,                      0xffffffff },
        { "Label::outline",                   juce::Label::outlineColourId,                   0x00000000 },
        { "Slider::thumb",                    juce::Slider::thumbColourId,                    0xff42a2c8 },
        { "Slider::track",                    juce::Slider::trackColourId,                    0xff181f22 },
        { "Slider::rotaryFill",               juce::Slider::rotarySliderFillColourId,         0xff181f22 },
        { "Slider::rotaryOutline",            juce::Slider::rotarySliderOutlineColourId,      0xff263238 },
        { "an id nobody set",                 0x7fff1234,                                     0xff000000 },
    };
}

// Each row is checked on its own, and a mismatch names the row, so one run reports every wrong
// colour. The last row uses an id that neither the constructor nor the dark scheme sets, and
// expects opaque black.
TEST (IosLookAndFeelPalette, ResolvesEveryColourTheDrawingReads)
{
    IosLookAndFeel lf;

    for (const auto& c : colourCases)
        EXPECT_EQ (lf.findColour (c.colourId).getARGB(), c.argb) << c.name;
}

// The scheme is compared with the stock LookAndFeel_V4 dark scheme as a whole. The three metric
// members are public and are read directly as plain values: 7, -1 and 14.
TEST (IosLookAndFeelPalette, KeepsTheDarkSchemeAndItsMetricMembers)
{
    IosLookAndFeel lf;

    EXPECT_TRUE (lf.getCurrentColourScheme() == juce::LookAndFeel_V4::getDarkColourScheme());
    EXPECT_EQ (lf.cornerSize, 7);
    EXPECT_EQ (lf.comboBoxCornerSize, -1);
    EXPECT_EQ (lf.fontHeight, 14);
}

// The requested button height does not matter. Heights 10, 30 and 100 all give the same 14-pixel
// font, neither bold nor italic.
TEST (IosLookAndFeelMetrics, TextButtonFontIsFourteenWhateverTheButtonHeight)
{
    IosLookAndFeel lf;
    juce::TextButton button ("b");

    for (const auto height : { 10, 30, 100 })
    {
        const auto font = lf.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f) << height;
        EXPECT_FALSE (font.isBold());
        EXPECT_FALSE (font.isItalic());
    }
}

// The rows show two rules. A separator is always 50 wide, and its height depends on
// standardHeight: 0 gives 10, 25 gives 2, and 9 gives 0. A normal item's height is standardHeight,
// or 22 when standardHeight is zero or negative. Its width is the text's width in a plain font
// plus twice that height.
TEST (IosLookAndFeelMetrics, IdealPopupMenuItemSizes)
{
    IosLookAndFeel lf;

    struct Case
    {
        juce::String text;
        bool separator;
        int standardHeight;
        float fontHeight; // the font the width is measured in
        int height;
    };

    // Worked example: the "Open File" row with standard height 13 expects height 13 and a font of
    // 13 / 1.3 = 10 pixels. Its width is therefore the text's width at 10 pixels plus 26.
    const Case cases[] = {
        { "",          true,  0,  0.0f,         10 },
        { "",          true,  25, 0.0f,         2 },
        { "",          true,  9,  0.0f,         0 },
        { "",          false, 0,  17.0f,        22 },
        { "",          false, -3, 17.0f,        22 },
        { "Open File", false, 0,  17.0f,        22 },
        { "Open File", false, 40, 17.0f,        40 },         // tall rows keep the 17-pixel font
        { "Open File", false, 13, 13.0f / 1.3f, 13 },         // short rows shrink it to fit
    };

    // Both outputs start at -1, so an output the call leaves unwritten shows up as a mismatch
    // rather than passing by chance.
    for (const auto& c : cases)
    {
        int width = -1, height = -1;
        lf.getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, width, height);

        // The expected width is worked out here rather than fixed in the table, because the text's
        // width depends on the font's measurements. The test support helper builds a plain font of
        // the row's height for this.
        const auto expectedWidth = c.separator
                                     ? 50
                                     : juce::GlyphArrangement::getStringWidthInt (lftest::plainFont (lf, c.fontHeight), c.text)
                                           + 2 * c.height;

        EXPECT_EQ (height, c.height) << c.text << " standard " << c.standardHeight;
        EXPECT_EQ (width, expectedWidth) << c.text << " standard " << c.standardHeight;
    }

    // An empty label with the default height leaves only the padding: no text width, plus 2 × 22 =
    // 44.
    int emptyWidth = 0, emptyHeight = 0;
    lf.getIdealPopupMenuItemSize ({}, false, 0, emptyWidth, emptyHeight);
    EXPECT_EQ (emptyWidth, 44);
}

// Each row fits one rule: the radius is half the slider's thickness, cut down to an integer and
// capped at 12. For LinearHorizontal, LinearBar and TwoValueHorizontal the thickness is the
// height; for every other style it is the width. So 11 high gives 5, 60 wide gives 12, and
// RotaryVerticalDrag at 100 × 14 gives 12 from its width.
TEST (IosLookAndFeelMetrics, SliderThumbRadiusFollowsTheSliderThickness)
{
    IosLookAndFeel lf;

    struct Case
    {
        juce::Slider::SliderStyle style;
        int width, height, radius;
    };

    const Case cases[] = {
        { juce::Slider::LinearHorizontal,     200, 40,  12 },
        { juce::Slider::LinearHorizontal,     200, 10,  5 },
        { juce::Slider::LinearHorizontal,     200, 11,  5 },  // truncated, not rounded
        { juce::Slider::LinearBar,            200, 16,  8 },
        { juce::Slider::TwoValueHorizontal,   200, 18,  9 },
        { juce::Slider::LinearVertical,       10,  200, 5 },
        { juce::Slider::LinearVertical,       60,  200, 12 },
        { juce::Slider::Rotary,               14,  100, 7 },  // not horizontal: its width counts
        { juce::Slider::RotaryVerticalDrag,   100, 14,  12 },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        slider.setSize (c.width, c.height);
        EXPECT_EQ (lf.getSliderThumbRadius (slider), c.radius) << c.width << "x" << c.height;
    }
}

// For the linear styles, the track is inset by the thumb radius at both ends. For example, at 200
// × 40 with an 80 × 20 box on the left, the box is centred vertically at y 10 and the track runs
// from 80 + 12 = 92 for 200 − 80 − 24 = 96 pixels.
TEST (IosLookAndFeelMetrics, SliderLayoutPlacesTextBoxAndTrack)
{
    IosLookAndFeel lf;
    using R = juce::Rectangle<int>;

    struct Case
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition position;
        int boxWidth, boxHeight, width, height;
        R textBox, track;
    };

    // The table shows several other rules. A side box leaves at least 30 pixels free, and a box
    // above or below leaves at least 15. Widths and heights that would go negative become 0. A
    // bar's box covers the whole slider while its track is inset by 1. A rotary slider keeps its
    // full width with no thumb inset.
    const Case cases[] = {
        { "no text box",            juce::Slider::LinearHorizontal, juce::Slider::NoTextBox,    80, 20, 200, 40, {},                 { 12, 0, 176, 40 } },
        { "text box left",          juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft,  80, 20, 200, 40, { 0, 10, 80, 20 },  { 92, 0, 96, 40 } },
        { "text box right",         juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 80, 20, 200, 40, { 120, 10, 80, 20 }, { 12, 0, 96, 40 } },
        { "left box keeps 30 free", juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft,  80, 20, 100, 40, { 0, 10, 70, 20 },  { 82, 0, 6, 40 } },
        { "left box, narrow slider", juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 80, 20, 20,  40, { 0, 10, 0, 20 },   { 12, 0, 0, 40 } },
        { "text box below",         juce::Slider::LinearVertical,   juce::Slider::TextBoxBelow, 30, 20, 40,  200, { 5, 180, 30, 20 }, { 0, 12, 40, 156 } },
        { "text box above",         juce::Slider::LinearVertical,   juce::Slider::TextBoxAbove, 30, 20, 40,  200, { 5, 0, 30, 20 },   { 0, 32, 40, 156 } },
        { "below box keeps 15 free", juce::Slider::LinearVertical,  juce::Slider::TextBoxBelow, 30, 40, 40,  50,  { 5, 15, 30, 35 },  { 0, 12, 40, 0 } },
        { "bar with a text box",    juce::Slider::LinearBar,        juce::Slider::TextBoxLeft,  80, 20, 200, 30, { 0, 0, 200, 30 },  { 1, 1, 198, 28 } },
        { "bar without a text box", juce::Slider::LinearBar,        juce::Slider::NoTextBox,    80, 20, 200, 30, {},                 { 1, 1, 198, 28 } },
        { "rotary keeps its width", juce::Slider::Rotary,           juce::Slider::TextBoxBelow, 60, 20, 100, 120, { 20, 100, 60, 20 }, { 0, 0, 100, 100 } },
        { "too narrow for the thumb", juce::Slider::LinearHorizontal, juce::Slider::NoTextBox,  80, 20, 20,  40, {},                 { 12, 0, 0, 40 } },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, c.position);
        slider.setTextBoxStyle (c.position, false, c.boxWidth, c.boxHeight);
        slider.setSize (c.width, c.height);

        const auto layout = lf.getSliderLayout (slider);

        // An expected box that is empty is checked only for emptiness, not for position. This
        // includes the narrow-slider row, whose {0, 10, 0, 20} has zero width.
        if (c.textBox.isEmpty())
            EXPECT_TRUE (layout.textBoxBounds.isEmpty()) << c.name << ": " << layout.textBoxBounds.toString();
        else
            EXPECT_EQ (layout.textBoxBounds, c.textBox) << c.name << ": " << layout.textBoxBounds.toString();

        EXPECT_EQ (layout.sliderBounds, c.track) << c.name << ": " << layout.sliderBounds.toString();
    }
}

// The tab width stays 30 however long the title or deep the bar is. The section header is 0 high
// only for an empty name; any other name, even a single space, gets 50.
TEST (IosLookAndFeelMetrics, TabWidthAndSectionHeaderHeightAreFixed)
{
    IosLookAndFeel lf;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("A rather long tab title", juce::Colours::black, -1);
    auto& tab = *bar.getTabButton (0);

    for (const auto depth : { 0, 25, 1000 })
        EXPECT_EQ (lf.getTabButtonBestWidth (tab, depth), 30) << depth;

    EXPECT_EQ (lf.getPropertyPanelSectionHeaderHeight (""), 0);
    EXPECT_EQ (lf.getPropertyPanelSectionHeaderHeight ("Audio"), 50);
    EXPECT_EQ (lf.getPropertyPanelSectionHeaderHeight (" "), 50);
}
