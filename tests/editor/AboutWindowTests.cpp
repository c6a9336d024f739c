// The About window: created hidden by the processor, shown by the editor's
// About button, hidden by its close button and by Escape, independent of the
// editor and gone with the processor.
#include "EditorHarness.h"
#include "editor/AboutWindow.h"

#include <gtest/gtest.h>

using namespace vnxtest;

namespace
{
    int aboutWindowsOnDesktop()
    {
        auto& desktop = juce::Desktop::getInstance();
        int count = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += dynamic_cast<AboutWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;

        return count;
    }

    // Bound on waits for the window system (mapping, focus): far beyond what
    // it takes even on a busy machine.
    constexpr int patienceMs = 30000;

    bool isBackground (juce::Colour c)
    {
        return channelDistance (c, juce::Colour (0xff282828)) <= 2;
    }
}

TEST (AboutWindow, ProcessorCreatesItHiddenCentredAndOnTopAtFirst)
{
    TimeCodeGeneratorAudioProcessor processor;
    auto* window = processor.aboutWindow.get();
    ASSERT_NE (window, nullptr);

    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop()); // a display and a window manager are here
    EXPECT_EQ (aboutWindowsOnDesktop(), 1);
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff282828));

    const auto flags = window->getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);

    EXPECT_EQ (window->getContentComponent(), &window->getContent());
    EXPECT_EQ (window->getContent().getBounds(), juce::Rectangle<int> (0, 0, 500, 400));
    EXPECT_EQ (window->getWidth(), 500);
    EXPECT_EQ (window->getHeight(), 400);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (display->userArea.getCentre()), 1);

    // On top while it first appears, then an ordinary window.
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (pumpUntil ([window] { return ! window->isAlwaysOnTop(); }, patienceMs));
}

TEST (AboutComponent, TextsLinkAndLayout)
{
    const AboutComponent content;

    const auto& title = content.getTitleLabel();
    EXPECT_EQ (title.getText(), "Vennex Ableton Link Plug-In 1.1.0");
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 15.0f);
    EXPECT_EQ (title.getJustificationType(), juce::Justification::centredTop);
    EXPECT_FALSE (title.isEditable());

    const auto& info = content.getInfoLabel();
    EXPECT_EQ (info.getText(), "To check for updates, or report bugs/recommendations, visit");
    EXPECT_FLOAT_EQ (info.getFont().getHeight(), 12.0f);
    EXPECT_EQ (info.getJustificationType(), juce::Justification::topLeft);
    EXPECT_FALSE (info.isEditable());

    // Default look: white label text.
    EXPECT_EQ (info.findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colours::white);

    const auto& link = content.getWebsiteLink();
    EXPECT_EQ (link.getURL().toString (false), "https://vennex.audio");
    EXPECT_EQ (link.getButtonText(), "https://vennex.audio");
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xffffffff));

    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 500, 400));
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (100, 295, 300, 24));
    EXPECT_EQ (info.getBounds(), juce::Rectangle<int> (64, 340, 315, 24));
    // Right of the info line, at least 57 wide, and wide enough for the whole address.
    EXPECT_EQ (link.getBounds().withWidth (57), juce::Rectangle<int> (375, 337, 57, 20));
    EXPECT_GE (link.getWidth(), juce::GlyphArrangement::getStringWidthInt (juce::Font (juce::FontOptions (11.0f)), link.getButtonText()) + 2);
    EXPECT_LE (link.getRight(), content.getWidth());
}

TEST (AboutComponent, ImageScaledTo200SquareAtHalfTheWidthLessAHundred)
{
    struct Case { int width; int left; };
    const Case cases[] = { { 500, 150 }, { 701, 250 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        AboutComponent content;
        content.setSize (c.width, 400);
        EXPECT_EQ (content.getTitleLabel().getX(), (int) (c.width * 0.5 - 150.0));

        const auto image = content.createComponentSnapshot (content.getLocalBounds(), false, 1.0f);

        // The About image's tile is inset by 8 of its 512 pixels (3 at 200)
        // and is opaque: background just outside the 200 square, tile inside.
        EXPECT_TRUE (isBackground (image.getPixelAt (c.left - 2, 160)));
        EXPECT_FALSE (isBackground (image.getPixelAt (c.left + 5, 160)));
        EXPECT_FALSE (isBackground (image.getPixelAt (c.left + 195, 160)));
        EXPECT_TRUE (isBackground (image.getPixelAt (c.left + 202, 160)));
        EXPECT_TRUE (isBackground (image.getPixelAt (c.left + 100, 58)));
        EXPECT_FALSE (isBackground (image.getPixelAt (c.left + 100, 66)));
        EXPECT_FALSE (isBackground (image.getPixelAt (c.left + 100, 254)));
        EXPECT_TRUE (isBackground (image.getPixelAt (c.left + 100, 262)));
    }
}

TEST (AboutWindow, AboutButtonShowsTheOneWindowWhereItWasLastShown)
{
    OpenEditor open;
    auto* window = open.processor.aboutWindow.get();
    ASSERT_NE (window, nullptr);

    open.click (layout::aboutButtonCentre);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (pumpUntil ([window] { return window->isShowing() && window->getPeer() != nullptr; }, patienceMs));

    open.click (layout::aboutButtonCentre);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (aboutWindowsOnDesktop(), 1);

    // Moved, closed and shown again with no turn of the message loop between:
    // the place is then the window's own, not yet the window manager's. A
    // window mapped again is the manager's to place, and openbox on a busy
    // machine may set it down one frame border off (its title bar's height
    // lower): the plug-in's part is to keep the window and ask for no place.
    window->setTopLeftPosition (600, 300);
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (open.processor.aboutWindow.get(), window); // hidden, not deleted

    open.clickNow (layout::aboutButtonCentre);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getScreenPosition(), juce::Point<int> (600, 300));
    EXPECT_EQ (aboutWindowsOnDesktop(), 1);

    // Closed, left while the window system hides it (which may move it to
    // where its frame was), and shown again: still the one window, and the
    // show moves it nowhere.
    window->closeButtonPressed();
    open.settle();
    const auto hiddenAt = window->getScreenPosition();
    open.clickNow (layout::aboutButtonCentre);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getScreenPosition(), hiddenAt);
    EXPECT_EQ (aboutWindowsOnDesktop(), 1);

    window->setVisible (false);
}

TEST (AboutWindow, EscapeClosesItOtherKeysDoNot)
{
    OpenEditor open;
    auto* window = open.processor.aboutWindow.get();
    open.click (layout::aboutButtonCentre);
    ASSERT_TRUE (pumpUntil ([window] { return window->getPeer() != nullptr && window->isShowing(); }, patienceMs));

    // The user's keys go to the window they are in: make it the active one.
    window->toFront (true);
    ASSERT_TRUE (pumpUntil ([window] { return window->hasKeyboardFocus (true); }, patienceMs));

    // Through the window's peer, as the window system delivers keys, so that
    // the window's registration as its own key listener is what is tested.
    auto* peer = window->getPeer();
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress ('a')));
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (window->isVisible());

    EXPECT_EQ (juce::KeyPress::escapeKey, 27);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (window->isVisible());
}

TEST (AboutWindow, OutlivesTheEditorButNotTheProcessor)
{
    auto processor = std::make_unique<TimeCodeGeneratorAudioProcessor>();
    juce::Component::SafePointer<AboutWindow> window (processor->aboutWindow.get());

    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor());
    ASSERT_NE (dynamic_cast<TimeCodeGeneratorAudioProcessorEditor*> (editor.get()), nullptr);
    auto* aboutButton = dynamic_cast<juce::Button*> (editor->getChildComponent (0));
    ASSERT_NE (aboutButton, nullptr);
    aboutButton->triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return window->isVisible(); }, patienceMs));

    editor = nullptr;
    pumpMessages (100);
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_TRUE (window->isVisible());

    // A second editor of the same processor shows the same window.
    editor.reset (processor->createEditor());
    window->setVisible (false);
    dynamic_cast<juce::Button*> (editor->getChildComponent (0))->triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return window->isVisible(); }, patienceMs));
    EXPECT_EQ (aboutWindowsOnDesktop(), 1);
    editor = nullptr;

    processor = nullptr;
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_EQ (aboutWindowsOnDesktop(), 0);
    pumpMessages (50); // the window's pending "not on top any more" finds it gone
}

TEST (AboutWindow, ButtonWithoutAWindowDoesNothing)
{
    OpenEditor open;
    auto owned = std::move (open.processor.aboutWindow);
    ASSERT_EQ (open.processor.aboutWindow, nullptr);

    open.click (layout::aboutButtonCentre);
    EXPECT_FALSE (owned->isVisible());
    EXPECT_EQ (aboutWindowsOnDesktop(), 1); // only the one taken away
}
