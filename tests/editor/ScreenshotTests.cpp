// Grabs the windows from the X display itself (ImageMagick's import), the way
// a user would see them, into <build>/screenshots/, and checks in each grab
// that the panel shows the state's colour.
#include "EditorHarness.h"
#include "editor/AboutWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace vnxtest;

namespace
{
    juce::File screenshotFolder()
    {
        const juce::File folder (VNX_SCREENSHOT_DIR);
        folder.createDirectory();
        return folder;
    }

    /** The window as the X server has it on screen, written as a PNG and read back. */
    juce::Image grabFromDisplay (juce::Component& window, const juce::String& name, bool withFrame)
    {
        const auto file = screenshotFolder().getChildFile (name + ".png");
        file.deleteFile();

        const auto windowId = (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
        juce::StringArray command { "import", "-window", juce::String (windowId) };
        if (withFrame)
            command.add ("-frame");
        command.add (file.getFullPathName());

        juce::ChildProcess grabber;
        if (! grabber.start (command, juce::ChildProcess::wantStdErr) || ! grabber.waitForProcessToFinish (20000))
            return {};

        return juce::ImageFileFormat::loadFrom (file);
    }

    /** Has the editor repainted, and waits until the window system has
        painted it. */
    void repaintNow (OpenEditor& open)
    {
        open.editor->paints = 0;
        open.editor->repaint();
        ASSERT_TRUE (pumpUntil ([&] { return open.editor->paints > 0; }, 30000)) << "the window was never painted";
    }

    /** Grabs the window from the display until a grab passes the check: the
        X server and the window manager put a window and its paints on screen
        in their own time. Returns the last grab; an invalid image if none
        was written. */
    juce::Image grabUntil (juce::Component& window, const juce::String& name, bool withFrame,
                           const std::function<bool (const juce::Image&)>& looksRight)
    {
        constexpr int patienceMs = 30000;
        const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;
        juce::Image grab;

        do
        {
            pumpMessages (50);
            grab = grabFromDisplay (window, name, withFrame);
        } while (grab.isValid() && ! looksRight (grab) && juce::Time::getMillisecondCounterHiRes() < end);

        return grab;
    }

    /** Pixels of the About window's background and of its mark's light strokes. */
    std::pair<int, int> aboutPixels (const juce::Image& grab)
    {
        int backgroundPixels = 0, lightPixels = 0;
        for (int y = 0; y < grab.getHeight(); ++y)
            for (int x = 0; x < grab.getWidth(); ++x)
            {
                const auto c = grab.getPixelAt (x, y);
                backgroundPixels += channelDistance (c, juce::Colour (0xff282828)) <= 2 ? 1 : 0;
                lightPixels += c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230 ? 1 : 0;
            }
        return { backgroundPixels, lightPixels };
    }

    constexpr int aboutBackgroundMinimum = 500 * 400 / 2;
    constexpr int aboutLightMinimum = 2000;
}

TEST (Screenshots, EditorStatesAndAboutWindowAsTheDisplayShowsThem)
{
    struct Case { const char* name; bool enabled; bool playing; double fraction; juce::Colour panel; };
    const Case cases[] = {
        { "editor-disabled", false, false, 0.5, juce::Colour (0xff555555) },
        { "editor-enabled-stopped", true, false, 0.5, juce::Colour (0xff800080) },
        { "editor-enabled-playing-beat-start", true, true, 0.0, juce::Colour (0xff008214) },
    };

    OpenEditor open;
    open.publishHostBpm (120.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open.setLinkSwitch (c.enabled);
        open.publish (c.playing, 120.0, c.fraction);
        open.tick();
        repaintNow (open);

        const auto p = layout::inLowerPanel;
        const auto panel = underSheen (c.panel, p.y);
        const auto grab = grabUntil (*open.editor, c.name, false, [&] (const juce::Image& image)
        {
            return image.getBounds().contains (p) && channelDistance (image.getPixelAt (p.x, p.y), panel) <= 3;
        });
        ASSERT_TRUE (grab.isValid()) << "no grab written for " << c.name;
        EXPECT_EQ (grab.getWidth(), 340);
        EXPECT_EQ (grab.getHeight(), 190);

        EXPECT_LE (channelDistance (grab.getPixelAt (p.x, p.y), panel), 3);

        const auto band = grab.getPixelAt (layout::inBand.x, layout::inBand.y);
        const auto plain = underSheen (juce::Colour (0xff323232), layout::inBand.y);
        if (c.playing)
            EXPECT_GT (brightness (band), brightness (plain) + 60.0f); // lit on the beat
        else
            EXPECT_LE (channelDistance (band, plain), 3);
    }

    auto* window = open.processor.aboutWindow.get();
    open.click (layout::aboutButtonCentre);
    ASSERT_TRUE (pumpUntil ([window] { return window->isShowing() && window->getPeer() != nullptr; }, 30000));
    window->repaint();

    // The content's background fills most of the grab, the mark's light
    // strokes a fair part of the image.
    const auto grab = grabUntil (*window, "about-window", true, [] (const juce::Image& image)
    {
        const auto [backgroundPixels, lightPixels] = aboutPixels (image);
        return backgroundPixels > aboutBackgroundMinimum && lightPixels > aboutLightMinimum;
    });
    ASSERT_TRUE (grab.isValid());
    EXPECT_GE (grab.getWidth(), 500);
    EXPECT_GT (grab.getHeight(), 400); // with the window manager's title bar

    const auto [backgroundPixels, lightPixels] = aboutPixels (grab);
    EXPECT_GT (backgroundPixels, aboutBackgroundMinimum);
    EXPECT_GT (lightPixels, aboutLightMinimum);

    window->setVisible (false);
}
