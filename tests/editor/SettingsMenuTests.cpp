// The settings menu of the editor, used as a musician uses it: a press on the
// panel's lower rows opens it, its item turns start/stop with the host on and
// off, its slider and its typed value set the output-latency offset, which
// the panel then shows beside the tempo. Pictures of the panel and of the
// menu go to <build>/screenshots (and to VNX_SHOTS_DIR when that is set).
#include "EditorHarness.h"
#include "editor/LatencyOffsetControl.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vnxtest;

namespace
{
    constexpr int patienceMs = 30000;
    // A menu ignores the release of a click that comes this soon after it
    // opened (the release of the press that opened it).
    constexpr int menuSettleMs = 300;

    void savePicture (const juce::Image& image, const juce::String& name)
    {
        juce::Array<juce::File> folders { juce::File (VNX_SCREENSHOT_DIR) };

        if (const auto* extra = std::getenv ("VNX_SHOTS_DIR"))
            folders.add (juce::File (extra));

        for (auto& folder : folders)
        {
            folder.createDirectory();
            const auto file = folder.getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    /** The pixels in which two pictures of the same size differ. */
    juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> area;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
    }

    /** Whether every pixel was painted: the editor fills its whole area, so a
        pixel left transparent is one that nothing drew. */
    bool everyPixelPainted (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0xff)
                    return false;

        return true;
    }

    /** Whether the menu's body looks in the window as the menu
        alone does: nothing of the panel under it shows through. (Its top
        rows and rounded corners are left to what lies behind. A few levels
        of difference are the edges of shapes drawn on another surface; the
        panel's text through the menus' translucent fill is 20 or more.) */
    bool hidesThePanel (juce::Component& menu, const juce::Image& window)
    {
        const auto alone = menu.createComponentSnapshot (menu.getLocalBounds());
        const auto body = menu.getLocalBounds().reduced (8);
        const auto origin = menu.getPosition();
        int differing = 0;

        for (int y = body.getY(); y < body.getBottom(); ++y)
            for (int x = body.getX(); x < body.getRight(); ++x)
                differing += channelDistance (window.getPixelAt (origin.x + x, origin.y + y), alone.getPixelAt (x, y)) > 8 ? 1 : 0;

        return differing == 0;
    }

    template <typename Type>
    Type* findInside (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child))
                return found;

            if (auto* found = findInside<Type> (*child))
                return found;
        }

        return nullptr;
    }

    class SettingsMenu : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            parkedPointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
            open.publishHostBpm (120.0);
            open.publish (false, 120.0, 0.5);
            open.tick();
            open.settle();
        }

        void TearDown() override
        {
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (parkedPointer);
        }

        /** The pointer at a point of the window, with the buttons given. A
            menu follows the display's pointer and the buttons the window
            system last reported as well as the events, so all three are set,
            as the window system sets them for a real hand. */
        void pointer (juce::Point<int> p, juce::ModifierKeys buttons = {})
        {
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (open.editor->localPointToGlobal (p).toFloat());
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                                       .withFlags (buttons.getRawFlags());
            open.pointer (p, buttons);
        }

        /** The open menu: a child of the editor, so that it stays inside the window. */
        juce::Component* menu() const
        {
            for (auto* child : open.editor->getChildren())
                if (child->getName() == "menu" && child->isVisible())
                    return child;

            return nullptr;
        }

        juce::Point<int> centreOf (juce::Component& c) const
        {
            return open.editor->getLocalArea (&c, c.getLocalBounds()).getCentre();
        }

        /** Presses with the given button at a point and lets go. */
        void clickWith (juce::Point<int> p, juce::ModifierKeys button)
        {
            pointer (p);
            pointer (p, button);
            pointer (p);
            pumpMessages (20);
        }

        /** Opens the menu with a click on the lower rows and moves the
            pointer onto it, as a musician's hand goes to it. */
        juce::Component& openMenu (juce::Point<int> at = layout::inLowerPanel)
        {
            clickWith (at, juce::ModifierKeys::leftButtonModifier);
            auto* shown = menu();

            if (shown == nullptr)
                throw std::runtime_error ("no menu after a click on the lower rows");

            pointer (centreOf (*shown));
            pumpMessages (menuSettleMs);
            return *shown;
        }

        void closeMenu()
        {
            if (menu() != nullptr)
                clickWith ({ 5, 5 }, juce::ModifierKeys::leftButtonModifier); // outside it

            ASSERT_TRUE (pumpUntil ([this] { return menu() == nullptr; }, patienceMs));
        }

        /** The start/stop item: the menu's first item. */
        juce::Component& startStopItem (juce::Component& shown)
        {
            return *shown.getChildComponent (0);
        }

        LatencyOffsetControl& offsetControl (juce::Component& shown)
        {
            auto* control = findInside<LatencyOffsetControl> (shown);

            if (control == nullptr)
                throw std::runtime_error ("no offset control in the menu");

            return *control;
        }

        /** Where the slider's thumb sits for a value, in the editor. */
        juce::Point<int> thumbAt (juce::Slider& slider, double value)
        {
            const auto x = juce::roundToInt (slider.getPositionOfValue (value));
            return open.editor->getLocalPoint (&slider, juce::Point<int> (x, slider.getHeight() / 2));
        }

        OpenEditor open;
        juce::Point<float> parkedPointer;
    };
}

//==============================================================================
TEST_F (SettingsMenu, PanelShowsANonZeroOffsetBesideTheTempoAndNothingElseChanges)
{
    const auto atDefaults = open.snapshot();
    savePicture (atDefaults, "settings-panel-defaults");
    EXPECT_EQ (open.editor->getLatencyOffsetText(), "");

    struct Case { double ms; const char* text; };

    for (const auto c : { Case { 12.5, "+12.5 ms" }, Case { -5.0, "-5.0 ms" }, Case { 100.0, "+100.0 ms" }, Case { 0.1, "+0.1 ms" } })
    {
        SCOPED_TRACE (c.text);
        open.processor.latencyOffsetMs = c.ms; // a restore, or the menu
        EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 1);
        EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);
        EXPECT_EQ (open.editor->getLatencyOffsetText(), c.text);

        // Only the row beside the tempo changes.
        const auto withOffset = open.snapshot();
        const auto changed = differingArea (atDefaults, withOffset);
        EXPECT_FALSE (changed.isEmpty());
        EXPECT_TRUE (juce::Rectangle<int> (115, 108, 120, 23).contains (changed)) << changed.toString();

        if (c.ms == 12.5)
            savePicture (withOffset, "settings-panel-offset");
    }

    open.processor.latencyOffsetMs = 0.0;
    open.tick();
    EXPECT_TRUE (differingArea (atDefaults, open.snapshot()).isEmpty()) << "back at 0, the panel is as before";

    // Start/stop with the host does not show on the panel.
    open.processor.startStopSync = true;
    EXPECT_EQ (open.repaintsFor ([&] { open.tick(); }), 0);
    EXPECT_TRUE (differingArea (atDefaults, open.snapshot()).isEmpty());
}

TEST_F (SettingsMenu, LowerRowsOpenItWithAnyButtonTheSwitchZoneStaysTheSwitch)
{
    open.setLinkSwitch (true);

    struct Case { const char* what; juce::Point<int> at; juce::ModifierKeys button; bool opens; bool toggles; };

    const Case cases[] = {
        { "left on the band", layout::inBand, juce::ModifierKeys::leftButtonModifier, true, false },
        { "left on the lower panel", layout::inLowerPanel, juce::ModifierKeys::leftButtonModifier, true, false },
        { "right on the tempo", { 40, 120 }, juce::ModifierKeys::rightButtonModifier, true, false },
        { "middle on the status", { 40, 156 }, juce::ModifierKeys::middleButtonModifier, true, false },
        { "right above the panel", { 100, 30 }, juce::ModifierKeys::rightButtonModifier, true, false },
        { "left above the panel", { 100, 30 }, juce::ModifierKeys::leftButtonModifier, false, false },
        { "right in the switch zone", layout::inSwitchZone, juce::ModifierKeys::rightButtonModifier, false, true },
        { "middle in the switch zone", layout::inSwitchZone, juce::ModifierKeys::middleButtonModifier, false, true },
        { "left in the switch zone", layout::inSwitchZone, juce::ModifierKeys::leftButtonModifier, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = open.processor.linkEnabled.load();
        clickWith (c.at, c.button);

        EXPECT_EQ (menu() != nullptr, c.opens);
        EXPECT_EQ (open.processor.linkEnabled.load(), c.toggles ? ! before : before);

        if (auto* shown = menu())
        {
            EXPECT_NE (dynamic_cast<IosLookAndFeel*> (&shown->getLookAndFeel()), nullptr);
        }

        closeMenu();
    }
}

TEST_F (SettingsMenu, MusicianTurnsStartStopOnAndOff)
{
    ASSERT_FALSE (open.processor.startStopSync.load());

    for (const auto expected : { true, false })
    {
        SCOPED_TRACE (expected ? "turning it on" : "turning it off");
        auto& shown = openMenu();
        auto& item = startStopItem (shown);
        const auto at = centreOf (item);

        // The item under the pointer is highlighted in the accent colour.
        pointer (at);
        pumpMessages (menuSettleMs);
        const auto highlighted = open.snapshot().getPixelAt (at.x - item.getWidth() / 2 + 6, at.y); // left of the text
        EXPECT_LE (channelDistance (highlighted, juce::Colour (0xff2d5bc1)), 3) << highlighted.toDisplayString (true);

        if (! expected)
            savePicture (open.snapshot(), "settings-menu-start-stop-ticked");

        clickWith (at, juce::ModifierKeys::leftButtonModifier);
        ASSERT_TRUE (pumpUntil ([this] { return menu() == nullptr; }, patienceMs)) << "the item closes the menu";

        EXPECT_TRUE (pumpUntil ([&] { return open.processor.startStopSync.load() == expected; }, patienceMs));
        EXPECT_EQ (open.processor.link.isStartStopSyncEnabled(), expected); // at once, not at the next tick
    }
}

TEST_F (SettingsMenu, MusicianDragsTypesAndResetsTheOffset)
{
    auto& shown = openMenu();
    const auto picture = open.snapshot();
    savePicture (picture, "settings-menu");
    EXPECT_TRUE (everyPixelPainted (picture)) << "the panel shows around the menu's corners";
    EXPECT_TRUE (hidesThePanel (shown, picture)) << "the panel's text shows through the menu";

    auto& control = offsetControl (shown);
    auto& slider = control.getSlider();
    EXPECT_EQ (control.getValueLabel().getText(), "0.0 ms");

    // A drag from the thumb to where +20 ms sits.
    const auto from = thumbAt (slider, 0.0);
    const auto to = thumbAt (slider, 20.0);
    pointer (from);
    pointer (from, juce::ModifierKeys::leftButtonModifier);
    pointer (to, juce::ModifierKeys::leftButtonModifier);
    pointer (to);
    pumpMessages (50);

    const auto dragged = open.processor.latencyOffsetMs.load();
    EXPECT_NEAR (dragged, 20.0, 1.0); // a pixel of the slider is most of a millisecond
    EXPECT_EQ (LatencyOffset::validated (dragged), dragged);
    EXPECT_EQ (dragged, LatencyOffset::validated (slider.getValue())); // on the 0.1 ms grid
    EXPECT_EQ (control.getValueLabel().getText(), LatencyOffsetControl::textFor (dragged));
    EXPECT_EQ (open.editor->getLatencyOffsetText(), LatencyOffsetControl::textFor (dragged));
    EXPECT_NE (menu(), nullptr) << "dragging keeps the menu open";
    savePicture (open.snapshot(), "settings-menu-offset-dragged");

    // A click on the value lets the musician type it exactly.
    struct Typed { const char* keys; double ms; };

    for (const auto t : { Typed { "12.5", 12.5 }, Typed { "-5 ms", -5.0 }, Typed { "250", 100.0 }, Typed { "abc", 100.0 },
                          Typed { "+0,3", 0.3 } })
    {
        SCOPED_TRACE (t.keys);
        clickWith (centreOf (control.getValueLabel()), juce::ModifierKeys::leftButtonModifier);
        auto* typing = control.getValueLabel().getCurrentTextEditor();
        ASSERT_NE (typing, nullptr) << "a click on the value edits it";

        typing->selectAll();
        for (const auto* key = t.keys; *key != 0; ++key)
            typing->keyPressed (juce::KeyPress (*key, {}, (juce::juce_wchar) *key));
        typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages (20);

        EXPECT_EQ (open.processor.latencyOffsetMs.load(), t.ms);
        EXPECT_EQ (control.getValueLabel().getText(), LatencyOffsetControl::textFor (t.ms));
    }

    // A double-click on the slider returns it to 0.
    const auto thumb = thumbAt (slider, slider.getValue());
    for (int i = 0; i < 2; ++i)
    {
        pointer (thumb, juce::ModifierKeys::leftButtonModifier);
        pointer (thumb);
    }
    pumpMessages (50);
    EXPECT_EQ (open.processor.latencyOffsetMs.load(), 0.0);
    EXPECT_EQ (open.editor->getLatencyOffsetText(), "");

    closeMenu();
}

TEST (LatencyOffsetText, ShownAndTypedForms)
{
    struct Shown { double ms; const char* text; };

    for (const auto c : { Shown { 0.0, "0.0 ms" }, Shown { 12.5, "+12.5 ms" }, Shown { -5.0, "-5.0 ms" },
                          Shown { 100.0, "+100.0 ms" }, Shown { -50.0, "-50.0 ms" }, Shown { 0.1, "+0.1 ms" } })
        EXPECT_EQ (LatencyOffsetControl::textFor (c.ms), c.text) << c.ms;

    struct Typed { const char* text; std::optional<double> ms; };

    const Typed typed[] = {
        { "12.5", 12.5 }, { "+12.5 ms", 12.5 }, { " -5 MS ", -5.0 }, { "12,34", 12.3 }, { "\xe2\x88\x92" "7.5", -7.5 },
        { "250", 100.0 }, { "-80", -50.0 }, { "0", 0.0 },
        { "", std::nullopt }, { "ms", std::nullopt }, { "abc", std::nullopt }, { "12.5.1", std::nullopt },
        { "nan", std::nullopt }, { "inf", std::nullopt }, { "++1", std::nullopt },
    };

    for (const auto& t : typed)
        EXPECT_EQ (LatencyOffsetControl::parseTyped (juce::CharPointer_UTF8 (t.text)), t.ms) << t.text;
}

TEST_F (SettingsMenu, ClosingTheWindowWithTheMenuOpenTakesTheMenuAlong)
{
    auto& shown = openMenu();
    auto& slider = offsetControl (shown).getSlider();
    const juce::Component::SafePointer<juce::Component> watched (&shown);

    open.close(); // the host closes the window
    EXPECT_TRUE (pumpUntil ([&] { return watched == nullptr; }, patienceMs));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    juce::ignoreUnused (slider);

    // The processor keeps its settings; a new window shows them.
    open.processor.latencyOffsetMs = 12.5;
    open.open();
    EXPECT_EQ (open.editor->getLatencyOffsetText(), "+12.5 ms");
    EXPECT_EQ (menu(), nullptr);
}
