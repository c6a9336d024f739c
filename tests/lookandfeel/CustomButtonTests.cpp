// The tinting text button and the title-bar button, drawn through the look and feel.
#include "LookAndFeelTestSupport.h"
#include "editor/VNX_DocumentWindowButton.h"
#include "editor/VnxTextButton.h"
#include "lookandfeel/IosLookAndFeel.h"

#include <gtest/gtest.h>

using lftest::pixelIs;

// Each case pairs a base colour and a mouse state with the single colour the button must show. The
// state is forced through setState rather than by moving a mouse, so no event loop is involved.
TEST (VnxTextButton, TintsItsBackgroundByMouseState)
{
    IosLookAndFeel lf;

    struct Case
    {
        juce::uint32 base;
        bool toggledOn;
        juce::Button::ButtonState state;
        juce::uint32 expected;
    };

    const Case cases[] = {
        // The editor's About button.
        { 0xff464646, false, juce::Button::buttonNormal, 0xff464646 },
        { 0xff464646, false, juce::Button::buttonOver,   0xff545454 },
        { 0xff464646, false, juce::Button::buttonDown,   0xff3f3f3f },
        // Bright colours stay at full brightness under the pointer.
        { 0xffffffff, false, juce::Button::buttonOver,   0xffffffff },
        { 0xffe0e0e0, false, juce::Button::buttonOver,   0xffffffff },
        { 0xffffffff, false, juce::Button::buttonDown,   0xffe5e5e5 },
        // Toggled on: the on colour (the look and feel's blue) is tinted the same way.
        { 0xff2d5bc1, true,  juce::Button::buttonNormal, 0xff2d5bc1 },
        { 0xff2d5bc1, true,  juce::Button::buttonOver,   0xff366de7 },
        { 0xff2d5bc1, true,  juce::Button::buttonDown,   0xff2852ad },
    };

    for (const auto& c : cases)
    {
        // A fresh button per case keeps the toggle and mouse state of one case from leaking into
        // the next.
        VnxTextButton button ("");
        button.setLookAndFeel (&lf);
        button.setSize (100, 30);
        button.setColour (juce::TextButton::buttonColourId, c.toggledOn ? juce::Colours::red : juce::Colour (c.base));
        button.setToggleState (c.toggledOn, juce::dontSendNotification);
        button.setState (c.state);

        // Both probes read the same rendered image: the centre (50, 15) and the top edge (50, 0).
        // A match at row 0 shows there is no inset or border around the fill.
        const auto image = lftest::renderComponent (button).image;
        EXPECT_TRUE (pixelIs (image, 50, 15, juce::Colour (c.expected), 1))
            << "base " << juce::String::toHexString ((juce::int64) c.base) << " state " << (int) c.state;
        // Filled edge to edge, as the look and feel draws it.
        EXPECT_TRUE (pixelIs (image, 50, 0, juce::Colour (c.expected), 1));

        // Detaches the look and feel while both the button and lf are still alive, before the
        // button goes out of scope at the end of the iteration.
        button.setLookAndFeel (nullptr);
    }
}

// Checks the caption's glyphs rather than pixels, so font height and text colour can be compared
// exactly.
TEST (VnxTextButton, DrawsItsCaptionOverTheTint)
{
    IosLookAndFeel lf;
    VnxTextButton button ("About");
    button.setLookAndFeel (&lf);
    button.setSize (80, 24);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff464646));
    button.setState (juce::Button::buttonOver);

    const auto drawn = lftest::renderComponent (button);
    ASSERT_FALSE (drawn.glyphs.empty());
    // The first glyph stands for the caption, so the whole caption is expected at this height and
    // colour.
    EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 14.0f);
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, juce::Colours::white));

    button.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
    // Both helper shapes live in the unit square. The drawing button scales them into its glyph
    // box, which is what the fitting test measures.
    juce::Path cross()
    {
        juce::Path p;
        // Two diagonal strokes, 0.15 units thick, crossing at the centre of the square.
        p.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
        p.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
        return p;
    }

    juce::Path bar()
    {
        juce::Path p;
        // A horizontal band from y 0.4 to 0.6. In a 30x30 button the glyph box spans 9 to 21, so
        // the band covers about 13.8 to 16.2.
        p.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
        return p;
    }

    // Used both to build the buttons and as the colour the tests expect for full-alpha glyph
    // pixels.
    const juce::Colour glyph { 0xffd3d3d3 };
}

// Worked case 40x30: a 30-pixel square centred at x 5, inset 9 on every side, gives the box (14,
// 9, 12, 12). Case 20x40 shows the square may be wider than the button: a 40-pixel square at x
// −10, inset 12, gives (2, 12, 16, 16).
TEST (VnxDocumentWindowButton, FitsItsGlyphIntoTheCentredSquare)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> glyphBox;
    };

    // Square of the button's height, centred, inset by 30% of the height on every side.
    const Case cases[] = {
        { 40, 30, { 14, 9, 12, 12 } },
        { 30, 30, { 9, 9, 12, 12 } },
        { 60, 20, { 26, 6, 8, 8 } },
        { 20, 40, { 2, 12, 16, 16 } },
        { 101, 50, { 40, 15, 20, 20 } },
    };

    for (const auto& c : cases)
    {
        VNX_DocumentWindowButton button ("close", glyph, cross(), cross());
        button.setSize (c.width, c.height);

        // The ink bounds are taken with an alpha threshold of 0x20, so faint anti-aliased fringes
        // do not widen the box. Each edge then still gets a one-pixel allowance.
        const auto box = lftest::inkBounds (lftest::renderComponent (button).image, (juce::uint8) 0x20);
        EXPECT_NEAR (box.getX(), c.glyphBox.getX(), 1) << c.width << "x" << c.height;
        EXPECT_NEAR (box.getY(), c.glyphBox.getY(), 1) << c.width << "x" << c.height;
        EXPECT_NEAR (box.getRight(), c.glyphBox.getRight(), 1) << c.width << "x" << c.height;
        EXPECT_NEAR (box.getBottom(), c.glyphBox.getBottom(), 1) << c.width << "x" << c.height;
    }
}

// Each row gives the expected glyph alpha and whether a translucent wash fills the background.
// Alpha is dimmed both when the button is pressed and when it or any parent is disabled.
TEST (VnxDocumentWindowButton, GlyphAlphaAndHoverWashByState)
{
    struct Case
    {
        const char* name;
        bool enabled, parentEnabled, highlighted, down;
        juce::uint8 glyphAlpha;
        bool wash;
    };

    const Case cases[] = {
        { "normal",             true,  true,  false, false, 0xff, false },
        { "under the pointer",  true,  true,  true,  false, 0xff, true },
        { "held down",          true,  true,  false, true,  0x99, false },
        { "down and over",      true,  true,  true,  true,  0x99, true },
        { "disabled",           false, true,  false, false, 0x99, false },
        { "in a disabled parent", true, false, false, false, 0x99, false },
    };

    for (const auto& c : cases)
    {
        // The button sits inside a real parent, so that disabling the parent alone makes the
        // button report itself as disabled.
        juce::Component parent;
        parent.setSize (40, 30);
        VNX_DocumentWindowButton button ("close", glyph, cross(), cross());
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 40, 30);
        button.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);

        const auto image = lftest::render (40, 30, [&] (juce::Graphics& g)
        {
            // Calls paintButton directly with the highlighted and down flags, bypassing the
            // button's real mouse state.
            button.paintButton (g, c.highlighted, c.down);
        }).image;

        // When the pointer is over the button, the whole button is washed with a faint white;
        // otherwise its background stays transparent.
        const auto background = c.wash ? juce::Colour (0x1affffff) : juce::Colours::transparentBlack;
        // The expected glyph pixel is the glyph colour, at the case's alpha, composited over that
        // background.
        const auto expectedGlyph = background.overlaidWith (glyph.withAlpha (c.glyphAlpha));

        // (19, 14) is wholly inside the cross where its bars meet; (2, 2) is outside the glyph box.
        EXPECT_TRUE (pixelIs (image, 19, 14, expectedGlyph, 3)) << c.name;
        EXPECT_TRUE (pixelIs (image, 2, 2, background, 1)) << c.name;
        // The far corner (39, 29) checks that the wash, when present, fills the button right to
        // its last pixel.
        EXPECT_TRUE (pixelIs (image, 39, 29, background, 1)) << c.name;
    }
}

TEST (VnxDocumentWindowButton, ToggleStateChoosesTheShape)
{
    // The third shape argument is drawn while the toggle is off and the fourth while it is on.
    VNX_DocumentWindowButton button ("maximise", glyph, bar(), cross());
    button.setSize (30, 30);

    const auto normal = lftest::renderComponent (button).image;
    EXPECT_TRUE (pixelIs (normal, 15, 15, glyph, 2));
    // (10, 10) lies above the bar's band but would sit on a stroke of the cross, so it must be
    // empty now and inked once toggled.
    EXPECT_TRUE (pixelIs (normal, 10, 10, juce::Colours::transparentBlack, 0));
    // (15, 12) lies just above the bar's top edge at about 13.8, so it must stay clear.
    EXPECT_TRUE (pixelIs (normal, 15, 12, juce::Colours::transparentBlack, 0));

    button.setToggleState (true, juce::dontSendNotification);
    const auto toggled = lftest::renderComponent (button).image;
    EXPECT_TRUE (pixelIs (toggled, 10, 10, glyph, 2));
    EXPECT_FALSE (lftest::sameImages (normal, toggled));
}

TEST (VnxDocumentWindowButton, DrawsNothingWithAnEmptyShapeOrNoHeight)
{
    // Default-constructed, empty paths must produce no pixels at all, not even a wash.
    VNX_DocumentWindowButton empty ("close", glyph, {}, {});
    empty.setSize (40, 30);
    EXPECT_TRUE (lftest::isFullyTransparent (lftest::renderComponent (empty).image));

    VNX_DocumentWindowButton flat ("close", glyph, cross(), cross());
    flat.setSize (40, 0);
    // A zero-height button is painted into a 4-pixel-high image by hand, so any stray drawing
    // would have room to show up.
    const auto image = lftest::render (40, 4, [&] (juce::Graphics& g) { flat.paintButton (g, false, false); }).image;
    EXPECT_TRUE (lftest::isFullyTransparent (image));
}

//==============================================================================
TEST (DocumentWindowTitleBar, UsesTheLookAndFeelsButtons)
{
    IosLookAndFeel lf;
    // The window is created off the desktop (last argument false), so the test runs without a
    // native window.
    juce::DocumentWindow window ("Window", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // With the native title bar off, the window builds its own title-bar buttons from the look and
    // feel, which is what this test checks.
    window.setUsingNativeTitleBar (false);
    // Setting the look and feel after construction makes the window rebuild its buttons through
    // lf.
    window.setLookAndFeel (&lf);
    window.setSize (300, 200);

    const std::pair<juce::Button*, const char*> buttons[] = {
        { window.getCloseButton(), "close" },
        { window.getMinimiseButton(), "minimise" },
        { window.getMaximiseButton(), "maximise" },
    };

    for (const auto& [button, name] : buttons)
    {
        ASSERT_NE (button, nullptr) << name;
        // The look and feel must hand back its own button type for every one of the three
        // title-bar buttons.
        EXPECT_NE (dynamic_cast<VNX_DocumentWindowButton*> (button), nullptr) << name;
        EXPECT_EQ (button->getName(), name);
        EXPECT_TRUE (button->isVisible()) << name;
    }

    window.setLookAndFeel (nullptr);
}
