// Drawing of popup menus, menu bars, combo boxes, sliders, tabs, table headers
// and property-panel section headers, checked on fills and geometry.
#include "LookAndFeelTestSupport.h"
#include "lookandfeel/IosLookAndFeel.h"

#include <gtest/gtest.h>

using lftest::pixelIs;

namespace
{
    // Colours the look and feel is expected to produce; pixelIs compares un-premultiplied
    // channels, so the translucent ones are matched on alpha as well as colour.
    const juce::Colour menuBackground { 0xe6353535 };
    const juce::Colour accent { 0xff2d5bc1 };
    const juce::Colour white { 0xffffffff };
    const juce::Colour transparent { 0x00000000 };

}

//==============================================================================
TEST (PopupMenuDrawing, BackgroundLeavesTheTopRowsClear)
{
    IosLookAndFeel lf;

    struct Case
    {
        int height;
        int firstFullRow; // -1: nothing drawn
    };

    // The three shortest heights draw nothing at all; from height 10 upward the first fully
    // covered row is row 3.
    const Case cases[] = { { 1, -1 }, { 2, -1 }, { 3, -1 }, { 10, 3 }, { 40, 3 } };

    for (const auto& c : cases)
    {
        const auto image = lftest::render (100, c.height, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuBackground (g, 100, c.height);
        }).image;

        if (c.firstFullRow < 0)
        {
            EXPECT_TRUE (lftest::isFullyTransparent (image)) << c.height;
            continue;
        }

        // Rows 0 and 1 must stay exactly clear at every height that draws anything.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_TRUE (pixelIs (image, x, y, transparent, 0)) << c.height;

        // Half-pixel insets: the first drawn row and the outer columns are half covered.
        EXPECT_TRUE (pixelIs (image, 50, 2, menuBackground.withMultipliedAlpha (0.5f), 3)) << c.height;
        EXPECT_TRUE (pixelIs (image, 50, c.firstFullRow, menuBackground, 2)) << c.height;
        // Column 1 half-way down lies inside the half-pixel side inset yet is expected fully
        // covered: for height 10 this is pixel (1, 6), for height 40 pixel (1, 21).
        EXPECT_TRUE (pixelIs (image, 1, c.height / 2 + 1, menuBackground, 2)) << c.height;
        // The last row is only half covered, mirroring the half-covered first drawn row at y 2.
        EXPECT_TRUE (pixelIs (image, 50, c.height - 1, menuBackground.withMultipliedAlpha (0.5f), 3)) << c.height;
        // At the first drawn row the rounded corner leaves column 0 untouched.
        EXPECT_TRUE (pixelIs (image, 0, 2, transparent, 0)) << "rounded corner, height " << c.height;
    }
}

TEST (PopupMenuDrawing, SeparatorIsATranslucentLineThroughTheMiddle)
{
    IosLookAndFeel lf;

    for (const auto height : { 7, 8, 10 })
    {
        const juce::Rectangle<int> area (0, 20, 100, height);
        const auto image = lftest::render (100, 40, [&] (juce::Graphics& g)
        {
            // Every other flag and both strings are set to show that a separator ignores them; the
            // ink bounds below leave room for nothing but the line.
            lf.drawPopupMenuItem (g, area, true, true, true, true, true, "ignored", "Ctrl+X", nullptr, nullptr);
        }).image;

        // A 1-pixel line centred on y + h / 2 covers the half rows either side of it.
        const auto lineY = 20 + height / 2;
        const auto ink = lftest::inkBounds (image);
        // The line runs from x 10 to x 90, 10 pixels short of each side of the 100-pixel item.
        EXPECT_EQ (ink, juce::Rectangle<int> (10, lineY - 1, 80, 2)) << height;
        // Un-premultiplying so faint a pixel loses a few levels of grey.
        EXPECT_TRUE (pixelIs (image, 50, lineY, juce::Colour (0xffdcdcdc).withAlpha ((juce::uint8) 0x26), 8));
        EXPECT_TRUE (pixelIs (image, 50, lineY - 1, juce::Colour (0xffdcdcdc).withAlpha ((juce::uint8) 0x26), 8));
    }
}

TEST (PopupMenuDrawing, HighlightOnlyForActiveHighlightedItems)
{
    IosLookAndFeel lf;

    struct Case
    {
        bool active, highlighted, filled;
    };

    // Only the first case, active and highlighted, is expected to fill anything.
    const Case cases[] = { { true, true, true }, { false, true, false }, { true, false, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        const auto image = lftest::render (100, 24, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, 0, 100, 24 }, false, c.active, c.highlighted, false, false, {}, {},
                                  nullptr, nullptr);
        }).image;

        if (c.filled)
        {
            // The fully opaque pixels form the item less 3 pixels on every side: 100 by 24 becomes
            // (3, 3, 94, 18).
            EXPECT_EQ (lftest::inkBounds (image, (juce::uint8) 0xff), juce::Rectangle<int> (3, 3, 94, 18));
            EXPECT_TRUE (pixelIs (image, 50, 12, accent, 0));
            EXPECT_TRUE (pixelIs (image, 2, 12, transparent, 0));
        }
        else
        {
            EXPECT_TRUE (lftest::isFullyTransparent (image)) << c.active << c.highlighted;
        }
    }
}

TEST (PopupMenuDrawing, ItemTextIsWhiteInTheCappedFont)
{
    IosLookAndFeel lf;
    const juce::Colour red { 0xffff0000 };

    struct Case
    {
        bool active, highlighted;
        const juce::Colour* ownColour;
    };

    // Text stays white whether active or not and highlighted or not, and the last case shows that
    // a red colour passed in is also overridden.
    const Case cases[] = { { true, false, nullptr }, { false, false, nullptr }, { true, true, nullptr },
                           { false, true, nullptr }, { true, false, &red } };

    for (const auto& c : cases)
    {
        const auto drawn = lftest::render (200, 24, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, c.active, c.highlighted, false, false, "Item", {},
                                  nullptr, c.ownColour);
        });

        ASSERT_FALSE (drawn.glyphs.empty());
        EXPECT_NEAR (lftest::leftmostGlyphX (drawn.glyphs), 10.0f, 0.6);

        for (const auto& glyph : drawn.glyphs)
        {
            EXPECT_TRUE (lftest::colourIs (glyph.colour, white)) << c.active << c.highlighted;
            // The item font is held at 14 pixels high in every case.
            EXPECT_FLOAT_EQ (glyph.fontHeight, 14.0f);
        }
    }
}

namespace
{
    // A 12-pixel menu font, below 14, to show that the cap only lowers larger fonts and leaves
    // smaller ones as they are.
    struct SmallMenuFontLookAndFeel : public IosLookAndFeel
    {
        juce::Font getPopupMenuFont() override { return lftest::plainFont (*this, 12.0f); }
    };
}

TEST (PopupMenuDrawing, SmallerMenuFontsAreKept)
{
    SmallMenuFontLookAndFeel lf;
    const auto drawn = lftest::render (200, 24, [&] (juce::Graphics& g)
    {
        lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, false, false, "Item", {}, nullptr, nullptr);
    });

    ASSERT_FALSE (drawn.glyphs.empty());
    EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 12.0f);
}

TEST (PopupMenuDrawing, ShortcutIsSmallerAndEndsThirtyPixelsFromTheRight)
{
    IosLookAndFeel lf;
    const juce::String shortcut ("Ctrl+Q");

    for (const auto y : { 0, 30 })
    {
        const auto drawn = lftest::render (200, 60, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, y, 200, 24 }, false, true, false, false, false, "Quit", shortcut,
                                  nullptr, nullptr);
        });

        std::vector<lftest::DrawnGlyph> shortcutGlyphs;

        // The item text is drawn at 14, so any smaller glyph belongs to the shortcut.
        for (const auto& glyph : drawn.glyphs)
            if (glyph.fontHeight < 14.0f)
                shortcutGlyphs.push_back (glyph);

        ASSERT_FALSE (shortcutGlyphs.empty());
        EXPECT_FLOAT_EQ (shortcutGlyphs.front().fontHeight, 10.5f);
        EXPECT_FLOAT_EQ (shortcutGlyphs.front().horizontalScale, 0.95f);

        auto font = lftest::plainFont (lf, 10.5f);
        font.setHorizontalScale (0.95f);
        // The shortcut's right edge is its leftmost origin plus its width in the same 10.5-pixel,
        // 0.95-scaled font; with the item 200 wide it should end at 170, 30 short of the right,
        // whether the item starts at y 0 or y 30.
        const auto right = lftest::leftmostGlyphX (shortcutGlyphs) + lftest::textWidth (font, shortcut);
        EXPECT_NEAR (right, 170.0f, 0.6) << y;
    }
}

TEST (PopupMenuDrawing, TickDotAndSubMenuArrowPositions)
{
    IosLookAndFeel lf;

    struct Case
    {
        bool ticked, subMenu;
        juce::Rectangle<int> ink;
    };

    // Item 200 by 24: the dot is (180, 8, 8, 8); the arrow spans x 181..190 and y 6..18.
    const Case cases[] = {
        { false, false, {} },
        { true,  false, { 180, 8, 8, 8 } },
        { false, true,  { 181, 6, 9, 12 } },
    };

    for (const auto& c : cases)
    {
        const auto image = lftest::render (200, 24, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, c.ticked, c.subMenu, {}, {},
                                  nullptr, nullptr);
        }).image;

        // The 0x40 alpha threshold drops faint anti-aliased edges so the bounds follow the shape
        // itself.
        const auto ink = lftest::inkBounds (image, (juce::uint8) 0x40);

        if (c.ink.isEmpty())
        {
            EXPECT_TRUE (lftest::isFullyTransparent (image));
            continue;
        }

        // Each edge may differ by one pixel from the expected box, to allow for anti-aliasing.
        EXPECT_NEAR (ink.getX(), c.ink.getX(), 1) << c.ticked << c.subMenu;
        EXPECT_NEAR (ink.getY(), c.ink.getY(), 1) << c.ticked << c.subMenu;
        EXPECT_NEAR (ink.getRight(), c.ink.getRight(), 1) << c.ticked << c.subMenu;
        EXPECT_NEAR (ink.getBottom(), c.ink.getBottom(), 1) << c.ticked << c.subMenu;
        // Three pixels in from the mark's left edge, at the item's vertical middle, lies inside
        // both the dot and the arrow, and must be white.
        EXPECT_TRUE (pixelIs (image, c.ink.getX() + 3, 12, white, 2));
    }
}

TEST (PopupMenuDrawing, ItemsTenPixelsWideOrLessHaveNoText)
{
    IosLookAndFeel lf;

    // An item 10 pixels wide or narrower draws no text at all, even with a non-empty string.
    for (const auto width : { 0, 5, 10 })
    {
        const auto drawn = lftest::render (20, 24, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, 0, width, 24 }, false, true, false, false, false, "Item", {},
                                  nullptr, nullptr);
        });

        EXPECT_TRUE (drawn.glyphs.empty()) << width;
    }
}

//==============================================================================
TEST (MenuBarDrawing, BackgroundIsEmptyAndItemsFollowTheirState)
{
    IosLookAndFeel lf;
    juce::MenuBarComponent bar;
    bar.setLookAndFeel (&lf);
    bar.setSize (300, 24);

    // The menu bar background is expected to draw nothing at all.
    EXPECT_TRUE (lftest::isFullyTransparent (lftest::render (300, 24, [&] (juce::Graphics& g)
    {
        lf.drawMenuBarBackground (g, 300, 24, true, bar);
    }).image));

    struct Case
    {
        bool enabled, over, open, filled;
        float textAlpha;
    };

    // Hover or an open menu fills the item only while the bar is enabled; a disabled bar keeps the
    // fill off and draws its text at half alpha.
    const Case cases[] = {
        { true,  false, false, false, 1.0f },
        { true,  true,  false, true,  1.0f },
        { true,  false, true,  true,  1.0f },
        { false, true,  true,  false, 0.5f },
    };

    for (const auto& c : cases)
    {
        // The drawing reads the enabled state from the bar passed in, so each case changes the bar
        // rather than an argument.
        bar.setEnabled (c.enabled);
        const auto drawn = lftest::render (60, 24, [&] (juce::Graphics& g)
        {
            lf.drawMenuBarItem (g, 60, 24, 0, "File", c.over, c.open, true, bar);
        });

        // Pixel (1, 1) is either exactly the accent or exactly clear, so the fill reaches the
        // item's corner with no rounding or inset.
        EXPECT_TRUE (pixelIs (drawn.image, 1, 1, c.filled ? accent : transparent, 0));
        ASSERT_FALSE (drawn.glyphs.empty());
        EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 17.0f);
        EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, white.withAlpha (c.textAlpha)));
    }

    bar.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
    // Item 1 has a one-letter name and item 2 a name far wider than the box, for the dot and
    // no-dot cases below.
    struct ComboFixture : public testing::Test
    {
        ComboFixture()
        {
            box.addItem ("A", 1);
            box.addItem ("An entry far too long for the box", 2);
            box.setSize (120, 24);
        }

        juce::Image draw()
        {
            return lftest::render (120, 24, [&] (juce::Graphics& g)
            {
                // The button area is the right-hand 30 pixels, (90, 0, 30, 24), with the button
                // not pressed.
                lf.drawComboBox (g, 120, 24, false, 90, 0, 30, 24, box);
            }).image;
        }

        IosLookAndFeel lf;
        juce::ComboBox box;
    };
}

TEST_F (ComboFixture, NothingSelectedAndNoColourOfItsOwnDrawsNothing)
{
    EXPECT_TRUE (lftest::isFullyTransparent (draw()));
}

TEST_F (ComboFixture, ShortSelectionShowsOnlyTheTranslucentDot)
{
    box.setSelectedId (1, juce::dontSendNotification);
    const auto image = draw();

    // The whole ink is an 8 by 8 dot at (100, 8), inside the button area, with nothing drawn
    // behind it.
    EXPECT_EQ (lftest::inkBounds (image), juce::Rectangle<int> (100, 8, 8, 8));
    EXPECT_TRUE (pixelIs (image, 104, 12, juce::Colour (0x80ffffff), 2));
}

TEST_F (ComboFixture, LongSelectionHasNoDot)
{
    box.setSelectedId (2, juce::dontSendNotification);
    EXPECT_TRUE (lftest::isFullyTransparent (draw()));
}

TEST_F (ComboFixture, OwnBackgroundColourIsFilledWithSevenPixelCorners)
{
    const juce::Colour background { 0xff204060 };
    box.setColour (juce::ComboBox::backgroundColourId, background);
    const auto image = draw();

    EXPECT_TRUE (pixelIs (image, 60, 0, background, 0));
    EXPECT_TRUE (pixelIs (image, 60, 23, background, 0));
    EXPECT_TRUE (pixelIs (image, 0, 12, background, 0));
    // Pixel (1, 1) is nearly clear only because the corner radius is large; a small radius would
    // already cover it.
    EXPECT_TRUE (pixelIs (image, 1, 1, transparent, 0x10)) << "corner radius 7, not a small one";
    EXPECT_TRUE (pixelIs (image, 3, 3, background, 0x20));
    // (104, 12) is the centre of the dot's place, so a plain background there shows no dot without
    // a selection.
    EXPECT_TRUE (pixelIs (image, 104, 12, background, 0)) << "nothing selected, no dot";
}

TEST_F (ComboFixture, TextLabelSpansTheBoxInTheFourteenPixelFont)
{
    for (const auto height : { 20, 24, 40 })
    {
        // Installing the look and feel and then resizing makes the box lay out its label child
        // under lf, so the bounds checked below come from lf at each height.
        box.setLookAndFeel (&lf);
        box.setSize (150, height);

        const juce::Label* label = nullptr;

        for (auto* child : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                label = l;

        ASSERT_NE (label, nullptr);
        // The label spans the full width, starting one pixel down and reaching the bottom: for
        // height 24, (0, 1, 150, 23).
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 150, height - 1));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);
        box.setLookAndFeel (nullptr);
    }
}

TEST_F (ComboFixture, TextWhenNothingSelectedIsDarkenedAndInset)
{
    box.setTextWhenNothingSelected ("Choose");
    box.setJustificationType (juce::Justification::centredLeft);
    juce::Label label;

    const auto drawn = lftest::render (120, 24, [&] (juce::Graphics& g)
    {
        lf.drawComboBoxTextWhenNothingSelected (g, box, label);
    });

    ASSERT_FALSE (drawn.glyphs.empty());
    // The placeholder text starts 4 pixels in from the left edge.
    EXPECT_NEAR (lftest::leftmostGlyphX (drawn.glyphs), 4.0f, 0.6);
    EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 14.0f);
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, juce::Colour (0xffb6b6b6)));
}

//==============================================================================
namespace
{
    const juce::Colour backgroundTrack { 0xff121212 };
    const juce::Colour valueTrack { 0xff202020 };
    const juce::Colour thumb { 0xff42a2c8 };

    // Renders at the slider's own size and passes the area's edges separately, together with the
    // slider's own style, as drawLinearSlider expects.
    juce::Image drawLinear (IosLookAndFeel& lf, juce::Slider& slider, juce::Rectangle<int> area,
                            float pos, float minPos, float maxPos)
    {
        return lftest::render (slider.getWidth(), slider.getHeight(), [&] (juce::Graphics& g)
        {
            lf.drawLinearSlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                 pos, minPos, maxPos, slider.getSliderStyle(), slider);
        }).image;
    }
}

TEST (LinearSliderDrawing, HorizontalTracksAreAsThickAsTheSliderWithRoundEnds)
{
    IosLookAndFeel lf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (220, 20);

    // Travel runs from x 10 to x 190 with the value at 100; the zero minimum and maximum positions
    // matter only to range styles.
    const auto image = drawLinear (lf, slider, { 10, 0, 180, 20 }, 100.0f, 0.0f, 0.0f);

    // Round caps reach 10 pixels past both ends of the travel.
    EXPECT_EQ (lftest::inkBounds (image, (juce::uint8) 0x20), juce::Rectangle<int> (0, 0, 200, 20));

    for (const auto y : { 0, 10, 19 })
    {
        // At every row of the 20-pixel slider the left of the value shows the value track and the
        // right shows the background track, so each track is as thick as the slider.
        EXPECT_TRUE (pixelIs (image, 60, y, valueTrack, 0)) << y;
        EXPECT_TRUE (pixelIs (image, 150, y, backgroundTrack, 0)) << y;
    }

    // x 2 and x 197 lie outside the travel but inside the round caps, each keeping its own track
    // colour.
    EXPECT_TRUE (pixelIs (image, 2, 10, valueTrack, 0));
    EXPECT_TRUE (pixelIs (image, 197, 10, backgroundTrack, 0));

    // The thumb: a dot whose diameter is the thumb radius (10 here), on the value point.
    const auto dot = lftest::inkBounds (image, [] (juce::Colour c) { return c.getBlue() > 0x80; });
    // The 10 by 10 dot is centred on (100, 10): the value position across, the middle of the track
    // down.
    EXPECT_EQ (dot, juce::Rectangle<int> (95, 5, 10, 10));
    EXPECT_TRUE (pixelIs (image, 100, 10, thumb, 0));
}

TEST (LinearSliderDrawing, VerticalThumbSitsOnTheValue)
{
    IosLookAndFeel lf;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setSize (20, 200);

    // Travel runs from y 10 to y 190 with the value at y 60.
    const auto image = drawLinear (lf, slider, { 0, 10, 20, 180 }, 60.0f, 0.0f, 0.0f);

    const auto dot = lftest::inkBounds (image, [] (juce::Colour c) { return c.getBlue() > 0x80; });
    // The dot is centred on (10, 60), the value position.
    EXPECT_EQ (dot, juce::Rectangle<int> (5, 55, 10, 10));
    EXPECT_TRUE (pixelIs (image, 10, 150, valueTrack, 0)) << "value track runs up from the bottom";
    EXPECT_TRUE (pixelIs (image, 10, 70, valueTrack, 0));
}

TEST (LinearSliderDrawing, BarsFillFromTheStartWithTheTrackColourAndNoTrack)
{
    IosLookAndFeel lf;
    const juce::Colour fill { 0xff00c000 };

    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    bar.setColour (juce::Slider::trackColourId, fill);
    bar.setSize (200, 20);
    // The bar's area is inset by 1 within the 200 by 20 slider, with the value at x 80.
    auto image = drawLinear (lf, bar, { 1, 1, 198, 18 }, 80.0f, 0.0f, 0.0f);

    EXPECT_TRUE (pixelIs (image, 40, 10, fill, 0));
    EXPECT_TRUE (pixelIs (image, 40, 1, fill.withAlpha (0.5f), 2)) << "half-pixel inset at the top";
    // The fill ends at the value: x 79 is filled and x 81 is clear, and no track colour appears
    // anywhere.
    EXPECT_TRUE (pixelIs (image, 79, 10, fill, 0));
    EXPECT_TRUE (pixelIs (image, 81, 10, transparent, 0));
    EXPECT_EQ (lftest::countPixels (image, [] (juce::Colour c) { return c == backgroundTrack || c == valueTrack; }), 0);

    juce::Slider vertical (juce::Slider::LinearBarVertical, juce::Slider::TextBoxLeft);
    vertical.setColour (juce::Slider::trackColourId, fill);
    vertical.setSize (20, 200);
    // For the vertical bar the value is y 120 and the fill runs from there to the bottom of the
    // area, so y 198 is filled and y 118 is clear.
    image = drawLinear (lf, vertical, { 1, 1, 18, 198 }, 120.0f, 0.0f, 0.0f);

    EXPECT_TRUE (pixelIs (image, 10, 150, fill, 0));
    EXPECT_TRUE (pixelIs (image, 10, 198, fill, 0));
    EXPECT_TRUE (pixelIs (image, 10, 118, transparent, 0));
    EXPECT_TRUE (pixelIs (image, 1, 150, fill.withAlpha (0.5f), 2));
}

TEST (LinearSliderDrawing, BarWithoutTextBoxGetsTheInheritedOutline)
{
    IosLookAndFeel lf;
    const juce::Colour outline { 0xffff0000 };
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setColour (juce::Slider::textBoxOutlineColourId, outline);
    bar.setSize (200, 20);

    const auto image = drawLinear (lf, bar, { 1, 1, 198, 18 }, 80.0f, 0.0f, 0.0f);
    // Row 0 and column 199 lie outside the 1-pixel-inset area, so ink there can only be the
    // outline drawn around it.
    EXPECT_TRUE (pixelIs (image, 150, 0, outline, 0));
    EXPECT_TRUE (pixelIs (image, 199, 10, outline, 0));
}

TEST (LinearSliderDrawing, RangeSlidersSpanTheirValueTrackBetweenTheThumbs)
{
    IosLookAndFeel lf;

    struct Case
    {
        juce::Slider::SliderStyle style;
        bool middleThumb;
    };

    for (const auto& c : { Case { juce::Slider::TwoValueHorizontal, false },
                           Case { juce::Slider::ThreeValueHorizontal, true } })
    {
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        slider.setSize (220, 20);
        // Value 100, minimum 60 and maximum 150 along travel from x 10 to x 190.
        const auto image = drawLinear (lf, slider, { 10, 0, 180, 20 }, 100.0f, 60.0f, 150.0f);

        EXPECT_TRUE (pixelIs (image, 30, 10, backgroundTrack, 0)) << "before the minimum";
        EXPECT_TRUE (pixelIs (image, 180, 10, backgroundTrack, 0)) << "after the maximum";
        EXPECT_TRUE (pixelIs (image, 80, 2, valueTrack, 0));
        EXPECT_TRUE (pixelIs (image, 130, 2, valueTrack, 0));
        EXPECT_TRUE (pixelIs (image, 60, 10, thumb, 0));
        EXPECT_TRUE (pixelIs (image, 150, 10, thumb, 0));
        // Between the thumbs the value track shows, except where a three-value slider draws its
        // white middle thumb at 100.
        EXPECT_TRUE (pixelIs (image, 100, 10, c.middleThumb ? white : valueTrack, 0));
    }

    juce::Slider vertical (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox);
    vertical.setSize (20, 220);
    // The vertical minimum sits at y 150 and the maximum at y 60, higher on screen, with the value
    // track between them.
    const auto image = drawLinear (lf, vertical, { 0, 10, 20, 180 }, 100.0f, 150.0f, 60.0f);
    EXPECT_TRUE (pixelIs (image, 10, 150, thumb, 0));
    EXPECT_TRUE (pixelIs (image, 10, 60, thumb, 0));
    EXPECT_TRUE (pixelIs (image, 2, 100, valueTrack, 0));
    EXPECT_TRUE (pixelIs (image, 2, 30, backgroundTrack, 0));
}

TEST (RotarySliderDrawing, ValueArcOnlyWhenEnabledThumbAlways)
{
    IosLookAndFeel lf;
    const juce::Colour outline { 0xff00ff00 }, fill { 0xffff0000 };

    for (const auto enabled : { true, false })
    {
        juce::Slider slider (juce::Slider::Rotary, juce::Slider::NoTextBox);
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, outline);
        slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
        slider.setSize (100, 100);
        slider.setEnabled (enabled);

        const auto image = lftest::render (100, 100, [&] (juce::Graphics& g)
        {
            // Position 0.5 half-way between angles -2.5 and 2.5 puts the value at angle 0.
            lf.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, -2.5f, 2.5f, slider);
        }).image;

        // Centre (50, 50), arc radius 36, line 8; angle 0 points up.
        const auto onArc = [] (float angle)
        {
            // Subtracting half a pixel before rounding picks the pixel whose centre lies nearest
            // the point on the arc.
            return juce::Point<int> (juce::roundToInt (50.0f + 36.0f * std::sin (angle) - 0.5f),
                                     juce::roundToInt (50.0f - 36.0f * std::cos (angle) - 0.5f));
        };

        // Angle -1.25 lies between the start and the value and 1.25 between the value and the end.
        const auto before = onArc (-1.25f), after = onArc (1.25f);
        // When enabled the part up to the value takes the fill colour; when disabled the whole arc
        // takes the outline colour.
        EXPECT_TRUE (pixelIs (image, before.x, before.y, enabled ? fill : outline, 0)) << enabled;
        EXPECT_TRUE (pixelIs (image, after.x, after.y, outline, 0)) << enabled;
        EXPECT_TRUE (pixelIs (image, 50, 50, transparent, 0));

        const auto dot = lftest::inkBounds (image, [] (juce::Colour c) { return c.getBlue() > 0x80; });
        // A 16 by 16 dot centred on (50, 14), which is 36 pixels straight above the centre, on the
        // arc at angle 0.
        EXPECT_EQ (dot, juce::Rectangle<int> (42, 6, 16, 16)) << enabled;
    }
}

//==============================================================================
namespace
{
    struct TabFixture : public testing::Test
    {
        TabFixture()
        {
            // Tab 0 is made current, so it is the front tab and tab 1 a back tab.
            bar.setLookAndFeel (&lf);
            bar.addTab ("One", juce::Colours::black, -1);
            bar.addTab ("Two", juce::Colours::black, -1);
            bar.setCurrentTabIndex (0, false);
        }

        ~TabFixture() override { bar.setLookAndFeel (nullptr); }

        lftest::Rendering draw (int index, int width, int height)
        {
            auto& tab = *bar.getTabButton (index);
            tab.setSize (width, height);
            // Draws with the mouse neither over nor down, so only the front or back state and the
            // text change the result.
            return lftest::render (width, height, [&] (juce::Graphics& g) { lf.drawTabButton (tab, g, false, false); });
        }

        IosLookAndFeel lf;
        juce::TabbedButtonBar bar { juce::TabbedButtonBar::TabsAtTop };
    };
}

TEST_F (TabFixture, OnlyTheFrontTabIsBlueAndGetsADotWhenItsTextIsShort)
{
    const auto front = draw (0, 120, 30).image;
    EXPECT_TRUE (pixelIs (front, 60, 1, accent, 0));
    EXPECT_TRUE (pixelIs (front, 0, 0, juce::Colour (0xff323232), 0)) << "the grey shows at the rounded corner";
    // (104, 15) is the middle of the dot placed at (100, 11).
    EXPECT_TRUE (pixelIs (front, 104, 15, white, 2)) << "dot at (100, 11)";

    const auto back = draw (1, 120, 30).image;
    EXPECT_TRUE (pixelIs (back, 60, 1, juce::Colour (0xff323232), 0));
    EXPECT_TRUE (pixelIs (back, 0, 0, juce::Colour (0xff323232), 0));
    EXPECT_EQ (lftest::countPixels (back, [] (juce::Colour c) { return c == accent; }), 0);
    EXPECT_TRUE (pixelIs (back, 104, 15, juce::Colour (0xff323232), 0)) << "no dot on a back tab";

    // Only the title changes, so the missing dot below depends on the text width alone.
    bar.setTabName (0, "A much longer front tab title");
    const auto wide = draw (0, 120, 30).image;
    EXPECT_TRUE (pixelIs (wide, 104, 15, accent, 0)) << "no dot when the text is wide";
}

TEST_F (TabFixture, TextIsWhiteAtHalfTheTextAreaHeightUnderlinedWithFocus)
{
    const auto drawn = draw (1, 120, 30);
    const auto textArea = bar.getTabButton (1)->getTextArea();

    ASSERT_FALSE (drawn.glyphs.empty());
    // The tab has no keyboard focus here, so the test checks the font height and colour and that
    // no underline is drawn.
    EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 0.5f * (float) textArea.getHeight());
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, white));
    EXPECT_FALSE (drawn.glyphs.front().underlined);
}

//==============================================================================
namespace
{
    struct HeaderFixture : public testing::Test
    {
        HeaderFixture()
        {
            // Four distinct colours, so each pixel checked shows which part of the header drew it.
            header.setColour (juce::TableHeaderComponent::backgroundColourId, background);
            header.setColour (juce::TableHeaderComponent::outlineColourId, outline);
            header.setColour (juce::TableHeaderComponent::highlightColourId, highlight);
            header.setColour (juce::TableHeaderComponent::textColourId, text);
            header.setSize (300, 24);
        }

        lftest::Rendering drawColumn (int flags, bool over, bool down)
        {
            return lftest::render (100, 24, [&] (juce::Graphics& g)
            {
                // Draws column id 1, 100 by 24, with the hover, press and sort flags given by each
                // test.
                lf.drawTableHeaderColumn (g, header, "Name", 1, 100, 24, over, down, flags);
            });
        }

        const juce::Colour background { 0xff000080 }, outline { 0xffff0000 }, highlight { 0xff00ff00 },
                           text { 0xffffff00 };
        IosLookAndFeel lf;
        juce::TableHeaderComponent header;
    };
}

TEST_F (HeaderFixture, BackgroundWithALineAtTheRightOfEachVisibleColumn)
{
    header.addColumn ("A", 1, 100);
    header.addColumn ("B", 2, 80);
    header.addColumn ("C", 3, 60);
    header.addColumn ("D", 4, 40);
    // Column 4 is hidden, so only the three visible columns get a line.
    header.setColumnVisible (4, false);

    const auto image = lftest::render (300, 24, [&] (juce::Graphics& g) { lf.drawTableHeaderBackground (g, header); }).image;

    // The lines sit in the last pixel of each visible column: widths 100, 80 and 60 end at x 99,
    // 179 and 239.
    for (const auto x : { 99, 179, 239 })
        for (const auto y : { 0, 12, 23 })
            EXPECT_TRUE (pixelIs (image, x, y, outline, 0)) << x << ", " << y;

    const auto outlinePixels = lftest::countPixels (image, [&] (juce::Colour c) { return c == outline; });
    // Three lines of 24 rows each give exactly 72 outline pixels.
    EXPECT_EQ (outlinePixels, 3 * 24) << "no line along the bottom, none for hidden columns";
    EXPECT_TRUE (pixelIs (image, 50, 23, background, 0));
    EXPECT_TRUE (pixelIs (image, 280, 12, background, 0));
}

TEST_F (HeaderFixture, WithoutColumnsOnlyTheBackground)
{
    const auto image = lftest::render (300, 24, [&] (juce::Graphics& g) { lf.drawTableHeaderBackground (g, header); }).image;
    // With no columns every one of the 300 by 24 pixels is the background colour.
    EXPECT_EQ (lftest::countPixels (image, [&] (juce::Colour c) { return c == background; }), 300 * 24);
}

TEST_F (HeaderFixture, ColumnFillFollowsTheMouse)
{
    struct Case
    {
        bool over, down;
        juce::Colour expected;
    };

    // Hover alone draws the highlight at 0.625 of its alpha; any press draws it in full, with or
    // without hover.
    const Case cases[] = {
        { false, false, transparent },
        { true,  false, highlight.withMultipliedAlpha (0.625f) },
        { false, true,  highlight },
        { true,  true,  highlight },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (pixelIs (drawColumn (0, c.over, c.down).image, 2, 2, c.expected, 3)) << c.over << c.down;
}

TEST_F (HeaderFixture, SortArrowPointsTheSortDirectionInTheRightStrip)
{
    const auto isArrow = [] (juce::Colour c) { return c.getAlpha() > 0x30; };

    for (const auto forwards : { true, false })
    {
        const auto image = drawColumn (forwards ? juce::TableHeaderComponent::sortedForwards
                                                : juce::TableHeaderComponent::sortedBackwards,
                                       false, false).image;

        // Strip (84, 0, 12, 24) less 2 all round: the 1 by 0.8 triangle is 8 wide and 6.4 high, centred.
        const auto arrow = lftest::inkBoundsWithin (image, { 60, 0, 40, 24 }, isArrow);
        // Each edge may be off by one pixel from the triangle worked out above.
        EXPECT_NEAR (arrow.getX(), 86, 1);
        EXPECT_NEAR (arrow.getRight(), 94, 1);
        EXPECT_NEAR (arrow.getY(), 8.8, 1);
        EXPECT_NEAR (arrow.getBottom(), 15.2, 1);
        // The triangle's middle at (90, 12) is translucent black whatever the header's colours.
        EXPECT_TRUE (pixelIs (image, 90, 12, juce::Colour (0x99000000), 2));

        const auto widthOfRow = [&] (int y)
        {
            auto n = 0;
            for (int x = 80; x < 100; ++x)
                n += isArrow (image.getPixelAt (x, y)) ? 1 : 0;
            return n;
        };

        // A row just inside the top is compared with one just inside the bottom; a wider bottom
        // means the tip is at the top, which is what a forward sort draws.
        const auto topWidth = widthOfRow (arrow.getY() + 1), bottomWidth = widthOfRow (arrow.getBottom() - 2);
        EXPECT_EQ (topWidth < bottomWidth, forwards) << "forwards points up";
    }

    // Without a sort flag the right-hand strip stays clear of any arrow.
    EXPECT_TRUE (lftest::inkBoundsWithin (drawColumn (0, false, false).image, { 60, 0, 40, 24 }, isArrow).isEmpty());
}

TEST_F (HeaderFixture, ColumnTitleIsPlainHalfHeightAndInset)
{
    const auto drawn = drawColumn (juce::TableHeaderComponent::sortedForwards, false, false);

    ASSERT_FALSE (drawn.glyphs.empty());
    // The title starts 4 pixels in, and its 12-pixel height is half the 24-pixel column.
    EXPECT_NEAR (lftest::leftmostGlyphX (drawn.glyphs), 4.0f, 0.6);
    EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 12.0f);
    EXPECT_FALSE (drawn.glyphs.front().bold);
    EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, text));
}

//==============================================================================
TEST (PropertySectionHeader, ShapeChevronAndTitle)
{
    IosLookAndFeel lf;
    const juce::Colour fill { 0xff0a0a0a }, chevron { 0xff969696 };

    struct Case
    {
        bool open;
        juce::Rectangle<float> chevronBox;
    };

    // 300 by 50: open points down from x 272..288, y 20..28; closed points right, x 272..280, y 17..33.
    const Case cases[] = { { true, { 272.0f, 20.0f, 16.0f, 8.0f } }, { false, { 272.0f, 17.0f, 8.0f, 16.0f } } };

    for (const auto& c : cases)
    {
        const auto drawn = lftest::render (300, 50, [&] (juce::Graphics& g)
        {
            lf.drawPropertyPanelSectionHeader (g, "Section", c.open, 300, 50);
        });
        const auto& image = drawn.image;

        // The shape is filled at (10, 25), while both top corners are rounded and stay clear.
        EXPECT_TRUE (pixelIs (image, 10, 25, fill, 0));
        EXPECT_TRUE (pixelIs (image, 0, 0, transparent, 0));
        EXPECT_TRUE (pixelIs (image, 299, 0, transparent, 0));
        // The bottom corners are square and filled only when the section is open; a closed section
        // rounds them too.
        EXPECT_TRUE (pixelIs (image, 0, 49, c.open ? fill : transparent, 2)) << "bottom corners square only when open";
        EXPECT_TRUE (pixelIs (image, 299, 49, c.open ? fill : transparent, 2));

        // The chevron is searched for only in the right-hand 100 pixels, using a red-channel
        // threshold.
        const auto box = lftest::inkBoundsWithin (image, { 200, 0, 100, 50 },
                                                  [] (juce::Colour p) { return p.getRed() > 0x30; });
        EXPECT_NEAR (box.getX(), c.chevronBox.getX(), 1) << c.open;
        EXPECT_NEAR (box.getRight(), c.chevronBox.getRight(), 1) << c.open;
        EXPECT_NEAR (box.getY(), c.chevronBox.getY(), 1) << c.open;
        EXPECT_NEAR (box.getBottom(), c.chevronBox.getBottom(), 1) << c.open;
        // Some pixel must come close to the chevron colour, so the chevron is drawn in that colour
        // and not only in anti-aliased edges.
        EXPECT_GT (lftest::countPixels (image, [&] (juce::Colour p) { return lftest::channelDistance (p, chevron) < 0x20; }), 0);

        // The title: left at 20, height min(18, 0.7 * 50).
        ASSERT_FALSE (drawn.glyphs.empty());
        EXPECT_NEAR (lftest::leftmostGlyphX (drawn.glyphs), 20.0f, 0.6);
        // For a 50-pixel header, 0.7 times 50 is 35, so the 18-pixel cap sets the height.
        EXPECT_FLOAT_EQ (drawn.glyphs.front().fontHeight, 18.0f);
        EXPECT_TRUE (lftest::colourIs (drawn.glyphs.front().colour, juce::Colour (0xffc8c8c8)));
    }
}
