// Drawing of button backgrounds, tick boxes, text editors, labels, tooltips
// and window parts, checked on fills and geometry in a software-rendered image.
#include "LookAndFeelTestSupport.h"
#include "lookandfeel/IosLookAndFeel.h"

#include <gtest/gtest.h>

using lftest::pixelIs;

namespace
{
    // The one colour every button-background render is given, and what filled pixels are compared
    // against in the tests below.
    const juce::Colour fill { 0xff808080 };

    // Renders drawButtonBackground alone into an image the size of the button. Highlight and press
    // come in as arguments, while enablement and connected edges are read from the button passed
    // in.
    juce::Image buttonBackground (IosLookAndFeel& lf, juce::Button& button, bool highlighted, bool down)
    {
        return lftest::render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
        {
            lf.drawButtonBackground (g, button, fill, highlighted, down);
        }).image;
    }
}

//==============================================================================
TEST (ButtonBackground, MouseFlagsFocusAndEnablementLeaveThePixelsUnchanged)
{
    IosLookAndFeel lf;
    juce::TextButton button ("b");
    button.setSize (80, 30);

    // The plain, enabled render is the baseline. Each flag combination, and later the disabled
    // button, must match it exactly.
    const auto reference = buttonBackground (lf, button, false, false);

    EXPECT_TRUE (lftest::sameImages (reference, buttonBackground (lf, button, true, false))) << "highlighted";
    EXPECT_TRUE (lftest::sameImages (reference, buttonBackground (lf, button, false, true))) << "pressed";
    EXPECT_TRUE (lftest::sameImages (reference, buttonBackground (lf, button, true, true))) << "both";

    // Disabling comes after the three flag checks, so the last comparison differs from the
    // reference only in enablement.
    button.setEnabled (false);
    EXPECT_TRUE (lftest::sameImages (reference, buttonBackground (lf, button, false, false))) << "disabled";
}

TEST (ButtonBackground, FillsTheWholeButtonWithTheColourAndNoOutline)
{
    IosLookAndFeel lf;
    juce::TextButton button ("b");
    button.setSize (80, 30);
    const auto image = buttonBackground (lf, button, false, false);

    // Edge midpoints are the fill itself: no inset, no outline. (The rasteriser
    // may leave the last column a hair short of opaque, hence the tolerance.)
    for (const auto& p : { juce::Point<int> (40, 0), juce::Point<int> (40, 29), juce::Point<int> (0, 15),
                           juce::Point<int> (79, 15), juce::Point<int> (40, 15) })
        EXPECT_TRUE (pixelIs (image, p.x, p.y, fill, 2));

    // Only the rounded corners are anti-aliased: every partly covered pixel lies within 7 pixels of a corner.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // The corner zones are 7×7 squares at each corner of the 80×30 button: x < 7 or x ≥ 73
            // (80 − 7), and y < 7 or y ≥ 23 (30 − 7). Outside them every pixel must be the fill.
            const auto nearCorner = (x < 7 || x >= 73) && (y < 7 || y >= 23);

            // Each channel may differ by up to 2, the same tolerance as the edge midpoints above.
            if (! nearCorner && lftest::channelDistance (pixel, fill) > 2)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixel.toDisplayString (true);
        }

    // The outermost corner pixel must be exactly transparent, so the corners are rounded rather
    // than square. Pixel (7,7), just past the corner zone, must be exactly the fill.
    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colours::transparentBlack, 0));
    EXPECT_TRUE (pixelIs (image, 7, 7, fill, 0));
}

TEST (ButtonBackground, ConnectedEdgesSquareTheirCorners)
{
    IosLookAndFeel lf;
    constexpr int left = juce::Button::ConnectedOnLeft, right = juce::Button::ConnectedOnRight,
                  top = juce::Button::ConnectedOnTop, bottom = juce::Button::ConnectedOnBottom;

    struct Case
    {
        int edges;
        bool topLeftSquare, topRightSquare, bottomLeftSquare, bottomRightSquare;
    };

    // A corner is square when either edge that meets at it is connected. For example, left | top
    // squares top-left, top-right and bottom-left, while bottom-right stays rounded.
    const Case cases[] = {
        { 0,                           false, false, false, false },
        { left,                        true,  false, true,  false },
        { right,                       false, true,  false, true },
        { left | right,                true,  true,  true,  true },
        { top,                         true,  true,  false, false },
        { bottom,                      false, false, true,  true },
        { left | top,                  true,  true,  true,  false },
        { left | right | top | bottom, true,  true,  true,  true },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button ("b");
        button.setSize (60, 24);
        button.setConnectedEdges (c.edges);
        const auto image = buttonBackground (lf, button, false, false);

        // A square corner pixel must be the fill and a rounded one transparent, each within 2 per
        // channel.
        const auto cornerIs = [&] (int x, int y, bool square)
        {
            return pixelIs (image, x, y, square ? fill : juce::Colours::transparentBlack, 2);
        };

        EXPECT_TRUE (cornerIs (0, 0, c.topLeftSquare)) << "edges " << c.edges;
        EXPECT_TRUE (cornerIs (59, 0, c.topRightSquare)) << "edges " << c.edges;
        EXPECT_TRUE (cornerIs (0, 23, c.bottomLeftSquare)) << "edges " << c.edges;
        EXPECT_TRUE (cornerIs (59, 23, c.bottomRightSquare)) << "edges " << c.edges;
        // The top-edge midpoint is filled in every case, so connecting edges never takes away fill
        // from the straight edges.
        EXPECT_TRUE (pixelIs (image, 30, 0, fill, 2)) << "edges " << c.edges;
    }
}

TEST (ButtonText, UsesTheFourteenPixelFontInTheTextColour)
{
    IosLookAndFeel lf;
    juce::TextButton button ("About");
    // Attaching lf makes renderComponent paint the button through IosLookAndFeel rather than the
    // default look.
    button.setLookAndFeel (&lf);
    button.setSize (90, 40);

    const auto drawn = lftest::renderComponent (button);
    ASSERT_FALSE (drawn.glyphs.empty());

    for (const auto& glyph : drawn.glyphs)
    {
        // Every glyph, not just the first, must be 14 pixels high and white.
        EXPECT_FLOAT_EQ (glyph.fontHeight, 14.0f);
        EXPECT_TRUE (lftest::colourIs (glyph.colour, juce::Colours::white));
    }

    // Detaches lf so the button keeps no pointer to it once this test's objects are destroyed.
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (TickBox, OutlineAlwaysAndTickOnlyWhenTickedWhateverTheFlags)
{
    IosLookAndFeel lf;
    juce::ToggleButton toggle ("t");
    const juce::Colour outline { 0xffff0000 }, tick { 0xff00ff00 };
    // Outline and tick get distinct colours, and only the tick has a green channel. That lets the
    // green tests below pick out the tick alone.
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, outline);
    toggle.setColour (juce::ToggleButton::tickColourId, tick);

    const auto draw = [&] (bool ticked, bool enabled, bool highlighted, bool down)
    {
        return lftest::render (24, 24, [&] (juce::Graphics& g)
        {
            // The box spans 2.5 to 21.5 on each axis. A 1-pixel outline centred on those edges
            // therefore covers pixel columns and rows 2 and 21 exactly.
            lf.drawTickBox (g, toggle, 2.5f, 2.5f, 19.0f, 19.0f, ticked, enabled, highlighted, down);
        }).image;
    };

    const auto empty = draw (false, true, false, false);
    const auto ticked = draw (true, true, false, false);

    // A 1-pixel outline on the box edge, corner radius 4: the middle of each side is solid.
    for (const auto* image : { &empty, &ticked })
    {
        EXPECT_TRUE (pixelIs (*image, 2, 12, outline, 0));
        EXPECT_TRUE (pixelIs (*image, 21, 12, outline, 0));
        EXPECT_TRUE (pixelIs (*image, 12, 2, outline, 0));
        // Pixel (2,2) lies outside the radius-4 arc. The loose tolerance of 0x80 allows partial
        // coverage there.
        EXPECT_TRUE (pixelIs (*image, 2, 2, juce::Colours::transparentBlack, 0x80));
    }

    // The unticked box has no pixel with any green, so no trace of the tick.
    EXPECT_EQ (lftest::countPixels (empty, [&] (juce::Colour c) { return c.getGreen() > 0; }), 0);

    // The tick is stretched over the box reduced by 4 left and right, 5 top and bottom.
    const auto tickBounds = lftest::inkBounds (ticked, [&] (juce::Colour c) { return c.getGreen() > 0x40; });
    // Expected tick ink, from the 2.5–21.5 box: 2.5 + 4 = 6.5 and 21.5 − 4 = 17.5 across, 2.5 + 5
    // = 7.5 and 21.5 − 5 = 16.5 down. Each bound has one pixel of slack.
    EXPECT_NEAR (tickBounds.getX(), 6.5, 1.0);
    EXPECT_NEAR (tickBounds.getRight(), 17.5, 1.0);
    EXPECT_NEAR (tickBounds.getY(), 7.5, 1.0);
    EXPECT_NEAR (tickBounds.getBottom(), 16.5, 1.0);

    // A ticked box drawn disabled, highlighted and pressed matches the plain ticked one. The
    // unticked box likewise ignores these flags.
    EXPECT_TRUE (lftest::sameImages (ticked, draw (true, false, true, true)));
    EXPECT_TRUE (lftest::sameImages (empty, draw (false, false, true, false)));
}

//==============================================================================
TEST (TextEditorDrawing, HasNeitherBackgroundNorOutline)
{
    IosLookAndFeel lf;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (120, 26);

    // An empty editor must leave every pixel of its 120×26 image transparent.
    EXPECT_TRUE (lftest::isFullyTransparent (lftest::renderComponent (editor).image));

    editor.setText ("Some text");
    const auto withText = lftest::renderComponent (editor);
    ASSERT_FALSE (withText.glyphs.empty());
    EXPECT_TRUE (lftest::colourIs (withText.glyphs.front().colour, juce::Colours::white));

    // The top row (0) and bottom row (25) stay transparent even with text, so no outline or
    // underline is drawn.
    for (int x = 0; x < 120; ++x)
    {
        EXPECT_TRUE (pixelIs (withText.image, x, 0, juce::Colours::transparentBlack, 0));
        EXPECT_TRUE (pixelIs (withText.image, x, 25, juce::Colours::transparentBlack, 0));
    }

    editor.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
    struct LabelFixture : public testing::Test
    {
        LabelFixture()
        {
            label.setSize (200, 30);
            // The fixture's label uses a 15-pixel plain font; individual tests change font, size
            // and border from here.
            label.setFont (lftest::plainFont (lf, 15.0f));
        }

        // Calls drawLabel directly into an image of the label's current size. The label is never
        // put in a window for this.
        lftest::Rendering draw()
        {
            return lftest::render (label.getWidth(), label.getHeight(),
                                   [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
        }

        IosLookAndFeel lf;
        juce::Label label { "label", "Tempo" };
    };
}

TEST_F (LabelFixture, InsetsTextSevenPixelsLeftAndRightWhateverItsBorder)
{
    const auto width = lftest::textWidth (label.getFont(), label.getText());

    struct Case
    {
        juce::Justification justification;
        float expectedLeft;
    };

    // The text area is 200 − 7 − 7 = 186 wide. Right-justified text starts at 200 − 7 − width, and
    // centred text at 7 + (186 − width) / 2. For a width of 40 that gives 153 and 80.
    const Case cases[] = {
        { juce::Justification::centredLeft,  7.0f },
        { juce::Justification::centredRight, 200.0f - 7.0f - width },
        { juce::Justification::centred,      7.0f + (186.0f - width) * 0.5f },
    };

    // The second border insets 25 left and right. Both borders share the same expected positions,
    // so the label's border size must not move the text.
    for (const auto border : { juce::BorderSize<int>(), juce::BorderSize<int> (10, 25, 10, 25) })
        for (const auto& c : cases)
        {
            label.setBorderSize (border);
            label.setJustificationType (c.justification);
            const auto drawn = draw();

            ASSERT_FALSE (drawn.glyphs.empty());
            // Allows 0.6 of a pixel between the leftmost glyph and the computed start.
            EXPECT_NEAR (lftest::leftmostGlyphX (drawn.glyphs), c.expectedLeft, 0.6)
                << "justification " << c.justification.getFlags() << " border " << border.getLeft();
        }

    // No inset at the top: a top-justified line sits on the font's ascent.
    label.setJustificationType (juce::Justification::topLeft);
    // A top-justified first line has its baseline at exactly the font's ascent, so there is no top
    // inset.
    EXPECT_NEAR (draw().glyphs.front().origin.y, label.getFont().getAscent(), 0.6);
}

TEST_F (LabelFixture, AllowsAsManyLinesAsWholeFontHeightsFit)
{
    struct Case
    {
        int height;
        float fontHeight;
        size_t lines;
    };

    // Lines allowed = whole font heights that fit, but never fewer than one. So 20/15 → 1, 20/9 →
    // 2, 20/21 → 1 (the font is taller than the label), and 30/9 → 3.
    const Case cases[] = { { 20, 15.0f, 1 }, { 20, 9.0f, 2 }, { 20, 21.0f, 1 }, { 30, 9.0f, 3 } };

    // The expected counts are reached with this long text at width 80, so each count is set by the
    // height.
    label.setText ("one two three four five six seven eight nine ten eleven twelve", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);

    for (const auto& c : cases)
    {
        label.setSize (80, c.height);
        label.setFont (lftest::plainFont (lf, c.fontHeight));
        EXPECT_EQ (lftest::lineCount (draw().glyphs), c.lines) << c.height << " / " << c.fontHeight;
    }
}

TEST_F (LabelFixture, ColoursForEnabledDisabledAndEditedStates)
{
    const juce::Colour background { 0xff102030 }, text { 0xffff8000 }, outline { 0xff00ff00 };
    label.setColour (juce::Label::backgroundColourId, background);
    label.setColour (juce::Label::textColourId, text);

    // The default outline colour is transparent: the frame shows the background.
    auto drawn = draw();
    // The default outline is transparent, so the leftmost column at mid-height shows the
    // background colour.
    EXPECT_TRUE (pixelIs (drawn.image, 0, 15, background, 0));
    ASSERT_FALSE (drawn.glyphs.empty());
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, text));

    label.setColour (juce::Label::outlineColourId, outline);
    drawn = draw();
    // With an outline colour set, the left column and the bottom row carry it. Pixel 3 is already
    // background, so the frame is less than 3 pixels wide.
    EXPECT_TRUE (pixelIs (drawn.image, 0, 15, outline, 0));
    EXPECT_TRUE (pixelIs (drawn.image, 100, 29, outline, 0));
    EXPECT_TRUE (pixelIs (drawn.image, 3, 15, background, 0));

    label.setEnabled (false);
    drawn = draw();
    ASSERT_FALSE (drawn.glyphs.empty());
    // Disabling halves the text's alpha.
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, text.withAlpha (0.5f)));
    // The disabled frame shows as the outline at half alpha over the background. That is the even
    // mix of the two, within 2 per channel.
    EXPECT_TRUE (pixelIs (drawn.image, 0, 15, background.interpolatedWith (outline, 0.5f), 2));

    // Being edited: background and frame only, no text of its own. The
    // editor takes the keyboard focus, so the label sits in a real window.
    juce::Component window;
    window.setSize (200, 30);
    // Putting the window on the desktop gives the editor a real peer to take keyboard focus in,
    // which showEditor needs for isBeingEdited to hold.
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (label);
    label.setEnabled (true);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    drawn = draw();
    // While the editor is open, the label draws no glyphs of its own; only background and frame
    // remain.
    EXPECT_TRUE (drawn.glyphs.empty());
    EXPECT_TRUE (pixelIs (drawn.image, 0, 15, outline, 0));
    EXPECT_TRUE (pixelIs (drawn.image, 100, 15, background, 0));
    // Closes the editor, then takes the label out of the local window before that window is
    // destroyed at the end of the test.
    label.hideEditor (true);
    window.removeChildComponent (&label);
}

TEST_F (LabelFixture, NarrowLabelHasNoRoomForText)
{
    // The 7-pixel insets on both sides take 14 pixels, so at width 14 or less nothing is left for
    // text and no glyph is drawn.
    for (const auto width : { 1, 10, 14 })
    {
        label.setSize (width, 30);
        EXPECT_TRUE (draw().glyphs.empty()) << width;
    }
}

//==============================================================================
TEST (TooltipDrawing, TranslucentFillGreyOutlineWhiteCentredText)
{
    IosLookAndFeel lf;
    const auto drawn = lftest::render (120, 30, [&] (juce::Graphics& g) { lf.drawTooltip (g, "Tip", 120, 30); });

    // The translucent fill shows just inside the edge at (4,15). The grey outline sits on the
    // left, top and right edges, and the corner stays mostly transparent, so the shape is rounded.
    EXPECT_TRUE (pixelIs (drawn.image, 4, 15, juce::Colour (0xcc1e1e1e), 2));
    EXPECT_TRUE (pixelIs (drawn.image, 0, 15, juce::Colour (0xff969696), 2));
    EXPECT_TRUE (pixelIs (drawn.image, 60, 0, juce::Colour (0xff969696), 2));
    EXPECT_TRUE (pixelIs (drawn.image, 119, 15, juce::Colour (0xff969696), 2));
    EXPECT_TRUE (pixelIs (drawn.image, 0, 0, juce::Colours::transparentBlack, 0x40));

    ASSERT_FALSE (drawn.glyphs.empty());
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, juce::Colours::white));
    const auto textLeft = lftest::leftmostGlyphX (drawn.glyphs);
    // The text is measured in the default font and centred across the full 120 pixels, with no
    // inset.
    const auto width = lftest::textWidth (juce::Font (juce::FontOptions {}), "Tip");
    EXPECT_NEAR (textLeft, (120.0f - width) * 0.5f, 0.6);
}

TEST (TooltipDrawing, OnePixelWideTooltipIsStillFilled)
{
    IosLookAndFeel lf;
    // A 1×12 tooltip still draws, with an empty text.
    const auto drawn = lftest::render (1, 12, [&] (juce::Graphics& g) { lf.drawTooltip (g, {}, 1, 12); });

    // The outline has no width left; the fill alone covers the column.
    EXPECT_TRUE (pixelIs (drawn.image, 0, 6, juce::Colour (0xcc1e1e1e), 3));
}

//==============================================================================
TEST (WindowParts, ResizableFrameDrawsNothing)
{
    IosLookAndFeel lf;
    const auto drawn = lftest::render (100, 80, [&] (juce::Graphics& g)
    {
        lf.drawResizableFrame (g, 100, 80, juce::BorderSize<int> (4));
    });

    // A 4-pixel border is passed in, yet not a single pixel may change.
    EXPECT_TRUE (lftest::isFullyTransparent (drawn.image));
}

TEST (WindowParts, ResizerBarIsFilledOnlyUnderTheMouse)
{
    IosLookAndFeel lf;

    struct Case
    {
        bool vertical, over, dragging, filled;
    };

    // The bar fills when the mouse is over it or it is being dragged, in either orientation, and
    // stays empty otherwise.
    const Case cases[] = {
        { true, false, false, false }, { true, true, false, true }, { true, false, true, true },
        { false, false, false, false }, { false, true, true, true },
    };

    for (const auto& c : cases)
    {
        const auto drawn = lftest::render (8, 60, [&] (juce::Graphics& g)
        {
            lf.drawStretchableLayoutResizerBar (g, 8, 60, c.vertical, c.over, c.dragging);
        });

        if (c.filled)
        {
            // When filled, all 8 × 60 = 480 pixels are the one bar colour.
            EXPECT_EQ (lftest::countPixels (drawn.image, [] (juce::Colour p) { return p == juce::Colour (0xff323232); }),
                       8 * 60);
        }
        else
        {
            EXPECT_TRUE (lftest::isFullyTransparent (drawn.image));
        }
    }
}

TEST (WindowParts, DocumentWindowButtonsByType)
{
    IosLookAndFeel lf;

    struct Case
    {
        int type;
        const char* name;
        bool toggledLooksTheSame;
    };

    const Case cases[] = {
        { juce::DocumentWindow::minimiseButton, "minimise", true },
        { juce::DocumentWindow::maximiseButton, "maximise", false },
        { juce::DocumentWindow::closeButton,    "close",    true },
    };

    for (const auto& c : cases)
    {
        // The caller owns what createDocumentWindowButton returns, so it is held in a unique_ptr.
        std::unique_ptr<juce::Button> button (lf.createDocumentWindowButton (c.type));
        ASSERT_NE (button, nullptr) << c.name;
        EXPECT_EQ (button->getName(), c.name);
        button->setSize (60, 60);

        const auto normal = lftest::renderComponent (*button).image;
        button->setToggleState (true, juce::dontSendNotification);
        const auto toggled = lftest::renderComponent (*button).image;

        // Only the maximise button changes its look with the toggle state; minimise and close
        // render the same.
        EXPECT_EQ (lftest::sameImages (normal, toggled), c.toggledLooksTheSame) << c.name;

        // Light grey glyphs, nothing else.
        for (const auto* image : { &normal, &toggled })
            EXPECT_GT (lftest::countPixels (*image, [] (juce::Colour p)
                       { return lftest::isOpaqueColour (p, juce::Colours::lightgrey); }), 0) << c.name;
    }

    // These type values give no button at all, and the null result is checked through the
    // unique_ptr.
    for (const auto type : { 0, 3, 5, 8 })
        EXPECT_EQ (std::unique_ptr<juce::Button> (lf.createDocumentWindowButton (type)), nullptr) << type;
}

TEST (WindowParts, MaximiseButtonShowsASquareThenTheFullScreenShape)
{
    IosLookAndFeel lf;
    std::unique_ptr<juce::Button> button (lf.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
    // On a 100×100 button the glyph box is 40 pixels, centred, so it runs from 30 to 70 on each
    // axis.
    button->setSize (100, 100);
    // Pixels more than half opaque count as glyph ink.
    const auto isGlyph = [] (juce::Colour p) { return p.getAlpha() > 0x80; };

    // The square outline fills the 40-pixel glyph box; its middle is empty.
    const auto square = lftest::renderComponent (*button).image;
    const auto squareBounds = lftest::inkBounds (square, isGlyph);
    EXPECT_NEAR (squareBounds.getX(), 30, 1);
    EXPECT_NEAR (squareBounds.getY(), 30, 1);
    EXPECT_NEAR (squareBounds.getRight(), 70, 1);
    EXPECT_NEAR (squareBounds.getBottom(), 70, 1);
    EXPECT_TRUE (pixelIs (square, 50, 50, juce::Colours::transparentBlack, 0));
    // Pixel (31,50) is on the square's left side, while the centre (50,50) is empty.
    EXPECT_TRUE (pixelIs (square, 31, 50, juce::Colours::lightgrey, 2));

    // Full screen: an open corner frame at the top left behind a square frame
    // at the bottom right, so the top-right corner of the box stays empty.
    button->setToggleState (true, juce::dontSendNotification);
    const auto fullScreen = lftest::renderComponent (*button).image;
    const auto bounds = lftest::inkBounds (fullScreen, isGlyph);
    EXPECT_NEAR (bounds.getWidth(), 40, 1);
    EXPECT_NEAR (bounds.getHeight(), 40, 1);
    // The full-screen shape still spans 40×40. Its top-left and bottom-right corners carry ink,
    // while its top-right corner is exactly transparent.
    EXPECT_TRUE (pixelIs (fullScreen, bounds.getX() + 1, bounds.getY() + 1, juce::Colours::lightgrey, 2));
    EXPECT_TRUE (pixelIs (fullScreen, bounds.getRight() - 2, bounds.getBottom() - 2, juce::Colours::lightgrey, 2));
    EXPECT_TRUE (pixelIs (fullScreen, bounds.getRight() - 1, bounds.getY(), juce::Colours::transparentBlack, 0));
}
