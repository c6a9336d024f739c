/*
 * Wraps the JUCE software renderer so a test can paint into a fresh transparent ARGB image and get
 * back both the pixels and every glyph drawn, with its font state and colour. render builds the
 * image, installs a GlyphRecordingRenderer, runs the drawing function through a scoped Graphics
 * and then copies out the recorded glyphs; renderComponent sends a component's whole paint through
 * it. The other helpers only read a Rendering: per-channel colour comparison with a tolerance,
 * bounding boxes and counts of matching pixels, exact image equality, and measurements over the
 * recorded glyph list.
 */
#pragma once

// Rendering helpers for the look-and-feel tests: draw into a software image,
// read back pixels, and note every glyph drawn so that text placement and
// fonts can be checked without depending on how glyphs rasterise.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace lftest
{
    /** One glyph as drawn: its origin on the baseline (in image pixels) and the state it was drawn with. */
    struct DrawnGlyph
    {
        juce::Point<float> origin;
        float fontHeight = 0.0f;
        float horizontalScale = 1.0f;
        bool bold = false;
        bool underlined = false;
        juce::Colour colour;
    };

    /** The software renderer, noting each glyph before drawing it. */
    class GlyphRecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        explicit GlyphRecordingRenderer (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

        // Each position is mapped first by the call's own transform and then by the context's
        // current transform, so origins land in image pixels even when the Graphics has been
        // translated or scaled. The font and fill colour are read as they stand at this call, and
        // recording happens before the base class draws.
        void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions,
                         const juce::AffineTransform& transform) override
        {
            const auto& font = getFont();
            const auto toImage = stack->transform.getTransform();

            for (const auto& position : positions)
                drawn.push_back ({ position.transformedBy (transform).transformedBy (toImage),
                                   font.getHeight(), font.getHorizontalScale(), font.isBold(), font.isUnderlined(),
                                   stack->fillType.colour });

            LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);
        }

        // Grows with every drawGlyphs call over the renderer's lifetime, in drawing order; render
        // copies it once the drawing function has returned.
        std::vector<DrawnGlyph> drawn;
    };

    struct Rendering
    {
        juce::Image image;
        std::vector<DrawnGlyph> glyphs;
    };

    inline juce::Image blankImage (int width, int height)
    {
        // The true argument clears the image, so every pixel starts fully transparent and any ink
        // found later came from the drawing under test.
        return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }

    inline Rendering render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
    {
        Rendering result { blankImage (width, height), {} };
        GlyphRecordingRenderer renderer (result.image);

        {
            // This Graphics lives only inside the block, so it is gone before the glyph list is
            // copied and the image handed back.
            juce::Graphics g (renderer);
            draw (g);
        }

        result.glyphs = renderer.drawn;
        return result;
    }

    inline Rendering renderComponent (juce::Component& component)
    {
        // The image takes the component's current size, so the component must be sized first.
        // paintEntireComponent also paints children, and its true argument makes it ignore the
        // component's alpha level.
        return render (component.getWidth(), component.getHeight(),
                       [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
    }

    inline int channelDistance (juce::Colour a, juce::Colour b)
    {
        // Largest absolute difference over the four 0..255 channels, not a sum: colours differing
        // by 3 in one channel and 1 in another give a distance of 3.
        return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                           std::abs ((int) a.getRed() - (int) b.getRed()),
                           std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()));
    }

    /** Compares a pixel with a colour, channel by channel (un-premultiplied);
        for a transparent expectation only the alpha counts. */
    inline testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                             int tolerance = 2)
    {
        const auto actual = image.getPixelAt (x, y);
        // A clear pixel's colour channels carry no meaning, so against a transparent expectation
        // the distance is just the actual alpha; a pixel of alpha 2 passes the default tolerance
        // whatever its colour.
        const auto distance = expected.getAlpha() == 0 ? (int) actual.getAlpha()
                                                       : channelDistance (actual, expected);

        if (distance <= tolerance)
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x"
                                           << actual.toDisplayString (true) << ", expected 0x"
                                           << expected.toDisplayString (true) << " within " << tolerance;
    }

    inline testing::AssertionResult colourIs (juce::Colour actual, juce::Colour expected, int tolerance = 1)
    {
        if (channelDistance (actual, expected) <= tolerance)
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << "colour is 0x" << actual.toDisplayString (true) << ", expected 0x"
                                           << expected.toDisplayString (true);
    }

    inline bool isOpaqueColour (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // The expected alpha is forced to full before comparing, and the actual alpha must be
        // exactly full as well, so the tolerance never lets a pixel of alpha 0xfe through.
        return channelDistance (actual, expected.withAlpha ((juce::uint8) 0xff)) <= tolerance
               && actual.getAlpha() == 0xff;
    }

    /** The smallest rectangle holding every pixel that matches. */
    inline juce::Rectangle<int> inkBounds (const juce::Image& image,
                                           const std::function<bool (juce::Colour)>& matches)
    {
        juce::Rectangle<int> bounds;
        auto found = false;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (matches (image.getPixelAt (x, y)))
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    // The first match seeds the box rather than being joined to the empty default
                    // rectangle at the origin, which would stretch the result to (0, 0). With no
                    // match the result stays empty, which isFullyTransparent and inkBoundsWithin
                    // rely on.
                    bounds = found ? bounds.getUnion (pixel) : pixel;
                    found = true;
                }

        return bounds;
    }

    inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::uint8 minimumAlpha = 1)
    {
        // With the default threshold of 1, any pixel that is not fully transparent counts as ink.
        return inkBounds (image, [=] (juce::Colour c) { return c.getAlpha() >= minimumAlpha; });
    }

    /** inkBounds restricted to one area of the image, in image coordinates. */
    inline juce::Rectangle<int> inkBoundsWithin (const juce::Image& image, juce::Rectangle<int> area,
                                                 const std::function<bool (juce::Colour)>& matches)
    {
        // The clipped image counts from its own top-left, so a found box is moved back by the
        // area's position; an empty result stays empty rather than being moved to that position.
        const auto found = inkBounds (image.getClippedImage (area), matches);
        return found.isEmpty() ? juce::Rectangle<int>() : found + area.getPosition();
    }

    inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& matches)
    {
        auto count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (matches (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    inline bool isFullyTransparent (const juce::Image& image)
    {
        // One pixel of alpha 1 anywhere in the image is enough to make this false.
        return inkBounds (image).isEmpty();
    }

    inline bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        // Images of different sizes never compare equal; otherwise every pixel must match exactly,
        // with no tolerance.
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    /** Distinct baselines among the drawn glyphs: the number of text lines. */
    inline size_t lineCount (const std::vector<DrawnGlyph>& glyphs)
    {
        std::set<int> baselines;

        // Baselines are rounded to whole pixels, so glyphs of one line that share a y value are
        // counted once.
        for (const auto& glyph : glyphs)
            baselines.insert (juce::roundToInt (glyph.origin.y));

        return baselines.size();
    }

    inline float leftmostGlyphX (const std::vector<DrawnGlyph>& glyphs)
    {
        // An empty glyph list gives the largest float, which is why callers assert that glyphs
        // were drawn before using this.
        auto left = std::numeric_limits<float>::max();

        for (const auto& glyph : glyphs)
            left = juce::jmin (left, glyph.origin.x);

        return left;
    }

    /** A plain font of the default typeface with the look and feel's metrics. */
    inline juce::Font plainFont (const juce::LookAndFeel& lf, float height)
    {
        // withDefaultMetrics applies the look and feel's font metrics to the options, so widths
        // measured with this font match the look and feel's own text.
        return juce::Font (lf.withDefaultMetrics (juce::FontOptions { height }));
    }

    inline float textWidth (const juce::Font& font, const juce::String& text)
    {
        // Measures the string as laid out in this font, including its horizontal scale.
        return juce::GlyphArrangement::getStringWidth (font, text);
    }
}
