// The editor window open on the display, on a processor whose published
// values the tests set: colours and geometry from painted pixels, texts from
// the strings the editor computes, the switch and the hover from pointer
// events delivered through the window, repaints counted as the editor asks
// for them (what the window system paints, and when, is its own business).
#include "EditorHarness.h"
#include "editor/AboutWindow.h"
#include "hardening/HostSimulation.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <limits>

using namespace vnxtest;

namespace
{
    // Colours the window paints, as ARGB values.
    constexpr juce::uint32 grey = 0xff555555;
    constexpr juce::uint32 green = 0xff008214;
    constexpr juce::uint32 purple = 0xff800080;
    constexpr juce::uint32 plainBand = 0xff323232;
    constexpr juce::uint32 background = 0xff282828;
    constexpr juce::uint32 outline = 0xff646464;

    constexpr int tolerance = 3; // rounding in the renderer's blends

    void expectColourNear (const juce::Image& image, juce::Point<int> p, juce::Colour expected)
    {
        const auto actual = image.getPixelAt (p.x, p.y);
        EXPECT_LE (channelDistance (actual, expected), tolerance)
            << "at " << p.toString() << ": " << actual.toDisplayString (false) << " expected " << expected.toDisplayString (false);
    }
}

//==============================================================================
TEST (EditorPanel, ColourShowsTheSwitchAndTheTransport)
{
    struct Case { const char* name; bool enabled; bool playing; juce::uint32 colour; };
    const Case cases[] = {
        { "disabled, stopped", false, false, grey },
        { "disabled, playing", false, true, grey },
        { "enabled, stopped", true, false, purple },
        { "enabled, playing", true, true, green },
    };

    OpenEditor open;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open.setLinkSwitch (c.enabled);
        open.publish (c.playing, 120.0, 0.5); // off the beat: the band is plain
        open.tick();

        const auto image = open.snapshot();
        for (const auto p : { layout::inSwitchZone, layout::inLowerPanel, juce::Point<int> (300, 165) })
            expectColourNear (image, p, underSheen (juce::Colour (c.colour), p.y));
        expectColourNear (image, layout::inBand, underSheen (juce::Colour (plainBand), layout::inBand.y));
    }
}

TEST (EditorPanel, GeometryAtTheFixedSize)
{
    OpenEditor open; // enabled and stopped: purple
    EXPECT_EQ (open.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 340, 190));

    const auto image = open.snapshot();

    // Outside the panel (15, 50, 310, 125): the window's background.
    for (const auto p : { juce::Point<int> (5, 112), juce::Point<int> (335, 112), juce::Point<int> (170, 45),
                          juce::Point<int> (170, 180), juce::Point<int> (100, 20) })
        expectColourNear (image, p, juce::Colour (background));

    // The outline, 2 pixels wide, straddles the panel's edges.
    for (const auto p : { juce::Point<int> (15, 140), juce::Point<int> (324, 140), juce::Point<int> (170, 50),
                          juce::Point<int> (170, 174) })
        expectColourNear (image, p, juce::Colour (outline));

    // Down the left of the panel: switch zone to y 100, band to 137.5, then
    // the lower panel.
    for (const int y : { 60, 99 })
        expectColourNear (image, { 25, y }, underSheen (juce::Colour (purple), y));
    for (const int y : { 100, 136 })
        expectColourNear (image, { 25, y }, underSheen (juce::Colour (plainBand), y));
    for (const int y : { 139, 170 })
        expectColourNear (image, { 25, y }, underSheen (juce::Colour (purple), y));

    // The About button, the window's only child.
    ASSERT_EQ (open.editor->getNumChildComponents(), 1);
    auto* about = dynamic_cast<juce::TextButton*> (open.editor->getChildComponent (0));
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getBounds(), juce::Rectangle<int> (250, 12, 80, 24));
    EXPECT_EQ (about->getButtonText(), "About");
    EXPECT_EQ (about->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff464646));
    EXPECT_EQ (&about->getLookAndFeel(), &open.editor->getLookAndFeel());
    EXPECT_NE (dynamic_cast<IosLookAndFeel*> (&open.editor->getLookAndFeel()), nullptr);
}

//==============================================================================
TEST (EditorBeatFlash, BandFlashesOverTheFirstFifteenHundredthsOfABeat)
{
    struct Case { bool playing; double fraction; float level; };
    const Case cases[] = {
        { true, 0.0, 1.0f },
        { true, 0.075, 0.5f },
        { true, 0.15, 0.0f },
        { true, 0.6, 0.0f },
        { false, 0.0, 0.0f }, // stopped: plain whatever the fraction
        { false, 0.05, 0.0f },
    };

    OpenEditor open;
    std::vector<juce::Colour> band;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "playing " << c.playing << ", fraction " << c.fraction);
        open.publish (c.playing, 120.0, c.fraction);
        open.tick();
        EXPECT_NEAR (open.editor->getBeatFlashLevel(), c.level, 1e-6f);
        band.push_back (open.pixel (layout::inBand));
    }

    const auto plain = underSheen (juce::Colour (plainBand), layout::inBand.y);
    for (const auto i : { 2, 3, 4, 5 })
        EXPECT_LE (channelDistance (band[(size_t) i], plain), tolerance) << "case " << i;

    // Full flash, half flash, then plain, each clearly brighter than the next.
    EXPECT_GT (brightness (band[0]), brightness (band[1]) + 30.0f);
    EXPECT_GT (brightness (band[1]), brightness (plain) + 30.0f);
}

//==============================================================================
TEST (EditorHover, TintAppearsInTheSwitchZoneAndGoes)
{
    OpenEditor open; // purple
    open.pointerAway();
    open.settle();

    const auto plainZone = open.pixel (layout::inSwitchZone);
    const auto plainLower = open.pixel (layout::inLowerPanel);
    ASSERT_FALSE (open.editor->isSwitchHovered());

    // From outside the window straight into the switch zone.
    EXPECT_EQ (open.repaintsFor ([&] { open.pointer ({ 100, 70 }); }), 1);
    EXPECT_TRUE (open.editor->isSwitchHovered());

    const auto tinted = open.pixel (layout::inSwitchZone);
    EXPECT_GT (brightness (tinted), brightness (plainZone) + 20.0f); // 7 % towards white
    EXPECT_LE (channelDistance (open.pixel (layout::inLowerPanel), plainLower), 1);

    // Moving within the zone changes nothing.
    EXPECT_EQ (open.repaintsFor ([&] { open.pointer ({ 200, 80 }); open.pointer ({ 30, 55 }); }), 0);

    // Onto the band: the tint goes.
    EXPECT_EQ (open.repaintsFor ([&] { open.pointer ({ 100, 120 }); }), 1);
    EXPECT_FALSE (open.editor->isSwitchHovered());
    EXPECT_LE (channelDistance (open.pixel (layout::inSwitchZone), plainZone), 1);

    // Back in, then out of the window: the exit clears it.
    open.pointer ({ 100, 70 });
    ASSERT_TRUE (open.editor->isSwitchHovered());
    EXPECT_EQ (open.repaintsFor ([&] { open.pointerAway(); }), 1);
    EXPECT_FALSE (open.editor->isSwitchHovered());
}

//==============================================================================
TEST (EditorTexts, TempoShowsTheHostBpmWithOneDecimal)
{
    struct Case { std::optional<double> bpm; const char* text; };
    const Case cases[] = {
        { 120.0, "120.0" },
        { 98.5, "98.5" },
        { 60.04, "60.0" },
        { std::nullopt, "---" },
    };

    OpenEditor open;

    for (const auto& c : cases)
    {
        open.publishHostBpm (c.bpm);
        EXPECT_EQ (open.editor->getTempoText(), c.text);
    }
}

TEST (EditorTexts, StatusNamesThePeersOrTheSwitch)
{
    struct Case { bool enabled; int peers; const char* text; };
    const Case cases[] = {
        { false, 0, "Disabled" },
        { false, 3, "Disabled" },
        { true, 0, "Waiting for Links" },
        { true, 1, "1 Link" },
        { true, 2, "2 Links" },
        { true, 11, "11 Links" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TimeCodeGeneratorAudioProcessorEditor::statusTextFor (c.enabled, c.peers), c.text)
            << c.enabled << ", " << c.peers;
}

TEST (EditorStatus, CountsRealLinkPeersAndRepaintsWhenTheCountChanges)
{
    OpenEditor open;
    open.setLinkSwitch (true);
    open.tick();
    open.settle();
    EXPECT_EQ (open.editor->getStatusText(), "Waiting for Links");

    const auto waitForPeers = [&] (std::size_t n)
    {
        return pumpUntil ([&] { return open.processor.link.numPeers() == n; }, 15000);
    };

    ableton::Link first (120.0);
    first.enable (true);
    ASSERT_TRUE (waitForPeers (1));
    EXPECT_EQ (open.editor->getStatusText(), "1 Link");
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);

    ableton::Link second (120.0);
    second.enable (true);
    ASSERT_TRUE (waitForPeers (2));
    EXPECT_EQ (open.editor->getStatusText(), "2 Links");
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);

    // Switched off: "Disabled" whatever the peers, and no repaint from the count.
    open.pointer ({ 20, 60 });
    EXPECT_EQ (open.repaintsFor ([&] { open.click ({ 20, 60 }); }), 1); // the pointer was there already
    EXPECT_EQ (open.editor->getStatusText(), "Disabled");
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); open.tick(); }), 0);

    // Switched on again with peers about: the count is news again.
    open.click ({ 20, 60 });
    ASSERT_TRUE (waitForPeers (2));
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
}

//==============================================================================
TEST (EditorSwitch, PressInTheUpperPanelTogglesLinkAtOnce)
{
    OpenEditor open;
    open.setLinkSwitch (true);

    const auto expectSwitch = [&] (bool on)
    {
        EXPECT_EQ (open.processor.linkEnabled.load(), on);
        EXPECT_EQ (open.processor.link.isEnabled(), on); // not waiting for the processor's tick
    };

    open.click ({ 15, 50 });
    expectSwitch (false);
    EXPECT_EQ (open.editor->getStatusText(), "Disabled");
    open.click ({ 15, 50 });
    expectSwitch (true);

    // The zone's last pixel inside, the next ones outside.
    open.click ({ 324, 99 });
    expectSwitch (false);
    open.click ({ 324, 99 });
    expectSwitch (true);

    const juce::Point<int> misses[] = {
        { 325, 50 }, { 15, 100 }, { 14, 60 }, { 100, 120 }, // right of the zone, the band, left of the panel
        { 35, 150 }, { 170, 170 }, { 170, 30 }, { 5, 5 },   // texts, lower panel, above the panel
    };

    for (const auto p : misses)
    {
        open.click (p);
        SCOPED_TRACE (p.toString());
        expectSwitch (true);
    }
}

TEST (EditorSwitch, TogglesOnPressAndRepaints)
{
    OpenEditor open;
    open.setLinkSwitch (true);
    open.tick(); // takes the transport and the peers as they are
    open.pointer ({ 20, 60 });
    open.settle();

    EXPECT_EQ (open.repaintsFor ([&] { open.pointer ({ 20, 60 }, juce::ModifierKeys::leftButtonModifier); }), 1);
    EXPECT_FALSE (open.processor.linkEnabled.load()); // before the release
    EXPECT_EQ (open.repaintsFor ([&] { open.pointer ({ 20, 60 }); }), 0);
    EXPECT_FALSE (open.processor.linkEnabled.load()); // the release does nothing
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0); // the click has shown the switch already

    const auto image = open.snapshot();
    expectColourNear (image, layout::inLowerPanel, underSheen (juce::Colour (grey), layout::inLowerPanel.y));
}

TEST (EditorSwitch, PointerEventsBeforeTheFirstPaintDoNothing)
{
    TimeCodeGeneratorAudioProcessor processor;
    TimeCodeGeneratorAudioProcessorEditor editor (processor); // never shown, never painted

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 60.0f },
                                  juce::ModifierKeys::leftButtonModifier,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &editor, &editor, now, { 20.0f, 60.0f }, now, 1, false);
    editor.mouseEnter (press);
    editor.mouseDown (press);

    EXPECT_TRUE (processor.linkEnabled.load());
    EXPECT_FALSE (editor.isSwitchHovered());
}

//==============================================================================
TEST (EditorTimer, TicksEvery40MsAndRepaintsOnlyOnChange)
{
    OpenEditor open;
    EXPECT_TRUE (open.timerRanAt40Ms);

    open.publish (false, 120.0, 0.0);
    open.publishHostBpm (120.0);
    open.tick(); // takes the peer count and the transport as they are

    const auto repaintsOverTicks = [&] (int ticks)
    {
        return open.repaintsFor ([&] { for (int i = 0; i < ticks; ++i) open.tick(); });
    };

    // Stopped and unchanged: nothing.
    EXPECT_EQ (repaintsOverTicks (10), 0);

    // A new tempo while stopped: one repaint, then quiet again.
    open.publish (false, 130.0, 0.0);
    open.publishHostBpm (130.0);
    EXPECT_EQ (repaintsOverTicks (1), 1);
    EXPECT_EQ (repaintsOverTicks (5), 0);

    // A tempo that is no number never compares equal: every tick repaints.
    open.publish (false, std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_EQ (repaintsOverTicks (1), 1);
    EXPECT_EQ (repaintsOverTicks (1), 1);
    open.publish (false, 130.0, 0.0);
    EXPECT_EQ (repaintsOverTicks (1), 1);
    EXPECT_EQ (repaintsOverTicks (1), 0);

    // Playing: one repaint on every tick, that is 25 a second at 40 ms, also
    // on the tick that sees the start (one request covers both reasons).
    open.publish (true, 130.0, 0.3);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (repaintsOverTicks (1), 1) << "tick " << i;

    // Stopping: one repaint for the change, then none.
    open.publish (false, 130.0, 0.3);
    EXPECT_EQ (repaintsOverTicks (1), 1);
    EXPECT_EQ (repaintsOverTicks (5), 0);

    // With its own timer running again and nothing changing, still none,
    // however many ticks the message loop gets to run.
    open.editor->startTimer (OpenEditor::timerIntervalMs);
    EXPECT_EQ (open.repaintsFor ([] { pumpMessages (250); }), 0);
}

TEST (EditorTimer, RepaintsWhenTheTempoTextChangesThoughHostTempoDoesNot)
{
    // A stopped host that stops sending a tempo, or sends one that is no
    // tempo: the published hostTempo keeps its fallback of 120, the text
    // turns to "---".
    struct Case { const char* name; std::optional<double> bpm; const char* text; };
    const Case cases[] = {
        { "no tempo", std::nullopt, "---" },
        { "a tempo again", 120.0, "120.0" },
        { "a tempo of 0", 0.0, "0.0" },
        { "120 again", 120.0, "120.0" },
        { "a negative tempo", -3.0, "-3.0" },
    };

    OpenEditor open;
    open.publish (false, 120.0, 0.0);
    open.publishHostBpm (120.0);
    open.tick();
    ASSERT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open.publishHostBpm (c.bpm);
        EXPECT_EQ (open.editor->getTempoText(), c.text);
        EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
        EXPECT_EQ (open.repaintsFor ([&] { open.tick(); open.tick(); }), 0);
    }
}

TEST (EditorTimer, RepaintsOnceAfterAStateRestore)
{
    OpenEditor open;
    open.tick();

    open.processor.stateRestored.store (true);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
    EXPECT_EQ (open.repaintsFor ([&] { for (int i = 0; i < 5; ++i) open.tick(); }), 0);
}

TEST (EditorTimer, RepaintsWhenTheSwitchChangesBehindItsBack)
{
    // The host stopped, the editor open: restores (a preset, an undo) switch
    // Link off and on again after the first restore's repaint was made.
    OpenEditor open;
    open.publish (false, 120.0, 0.0);
    open.tick();

    const auto restore = [&] (bool enabled)
    {
        const auto blob = stateWithLink (enabled);
        open.processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    };

    restore (true);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1); // the restore's own repaint
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);

    restore (false);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
    EXPECT_EQ (open.editor->getStatusText(), "Disabled");
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); open.tick(); }), 0);
    expectColourNear (open.snapshot(), layout::inLowerPanel, underSheen (juce::Colour (grey), layout::inLowerPanel.y));

    restore (true);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);

    // Set directly, as any other writer of the switch would.
    open.processor.linkEnabled.store (false);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);
}

//==============================================================================
TEST (EditorLogo, HalfOpacityEveryTimeTheWindowOpens)
{
    OpenEditor open; // purple: the logo's light strokes show in the green channel
    const auto logoOf = [&] { return open.snapshot().getClippedImage (layout::logoArea()).createCopy(); };
    const auto first = logoOf();

    // The brightest stroke: a light grey at half opacity over purple, not at full.
    int maxGreen = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            maxGreen = juce::jmax (maxGreen, (int) first.getPixelAt (x, y).getGreen());
    EXPECT_GT (maxGreen, 100);
    EXPECT_LT (maxGreen, 160);

    for (int cycle = 0; cycle < 4; ++cycle)
    {
        open.close();
        open.open();
        const auto again = logoOf();

        int differing = 0;
        for (int y = 0; y < first.getHeight(); ++y)
            for (int x = 0; x < first.getWidth(); ++x)
                differing += first.getPixelAt (x, y) != again.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "cycle " << cycle;
    }

    // The shared decoded logo keeps its full opacity.
    const auto shared = juce::ImageCache::getFromMemory (VnxBinaryData::logo_png, VnxBinaryData::logo_pngSize);
    ASSERT_TRUE (shared.isValid());
    EXPECT_EQ (shared.getWidth(), 60);
    int maxAlpha = 0;
    for (int y = 0; y < shared.getHeight(); ++y)
        for (int x = 0; x < shared.getWidth(); ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) shared.getPixelAt (x, y).getAlpha());
    EXPECT_EQ (maxAlpha, 255);
}

//==============================================================================
TEST (EditorAboutButton, TintedByThePointer)
{
    OpenEditor open;
    const juce::Point<int> offText { 258, 24 };

    // Each look follows its pointer event with no turn of the message loop
    // between. A button re-reads its state whenever the window system tells
    // it something (focus gained or lost when the window manager activates
    // a window, on its own schedule), and then asks where the display's real
    // pointer is: far from the events this test hands the window. A turn of
    // the loop between the event and the look lets such news overwrite the
    // state the event set; the snapshot paints at once, so none is needed.
    open.pointerAway();
    pumpMessages (50);
    expectColourNear (open.snapshot(), offText, juce::Colour (0xff464646));

    open.pointer (layout::aboutButtonCentre);
    expectColourNear (open.snapshot(), offText, juce::Colour (0xff545454));

    open.pointer (layout::aboutButtonCentre, juce::ModifierKeys::leftButtonModifier);
    expectColourNear (open.snapshot(), offText, juce::Colour (0xff3f3f3f));

    open.pointer (layout::aboutButtonCentre);
    open.pointerAway();
    open.processor.aboutWindow->setVisible (false);
}
