// Hosts that create the plug-in where no window can be placed: with no
// display at all (DISPLAY unset) or on a display without a window manager
// (render servers, build machines). The suite runs this binary once in each
// of those environments (see CMakeLists.txt): the processor, its About window
// and an editor must come and go there without a crash or an abort, and the
// About window must stay off the desktop.
#include "editor/AboutWindow.h"
#include "editor/DesktopAvailability.h"
#include "editor/TimeCodeGeneratorAudioProcessorEditor.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
    // Bound on waits for timers and the window manager: far beyond what they
    // take even on a busy machine.
    constexpr int patienceMs = 30000;

    bool displayIsSet()
    {
        const auto* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != '\0';
    }
}

TEST (HeadlessHost, SeesWhetherWindowsCanBePlaced)
{
    EXPECT_EQ (DesktopAvailability::hasDisplay(), displayIsSet());
    EXPECT_FALSE (DesktopAvailability::hasWindowManager());
    EXPECT_FALSE (DesktopAvailability::canPlaceWindows());
}

TEST (HeadlessHost, ProcessorAboutWindowAndEditorComeAndGo)
{
    for (int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE (instance);
        TimeCodeGeneratorAudioProcessor processor;
        auto* window = processor.aboutWindow.get();
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isVisible());
        EXPECT_FALSE (window->isOnDesktop());
        EXPECT_EQ (window->getContent().getTitleLabel().getText(), "Vennex Ableton Link Plug-In 1.1.0");

        // The window's pending "not on top any more" and the processor's first
        // tick (which enables Link) run, in their own time on a busy machine.
        EXPECT_TRUE (vnxtest::pumpUntil ([&] { return ! window->isAlwaysOnTop() && processor.link.isEnabled(); },
                                         patienceMs));
        EXPECT_FALSE (window->isAlwaysOnTop());
        EXPECT_TRUE (processor.link.isEnabled());

        // Showing it, as the About button does, finds nowhere to put it.
        window->setVisible (true);
        EXPECT_FALSE (window->isOnDesktop());
        EXPECT_FALSE (window->isVisible());

        // An editor can still be made and painted off screen, and its About
        // button pressed.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 340);
        EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff282828));

        auto* aboutButton = dynamic_cast<juce::Button*> (editor->getChildComponent (0));
        ASSERT_NE (aboutButton, nullptr);
        aboutButton->triggerClick();
        vnxtest::pumpMessages (100);
        EXPECT_FALSE (window->isOnDesktop());

        editor = nullptr;
        vnxtest::pumpMessages (50);
    }
}

// A window manager that starts after the host opened the display: the
// framework has already looked up the window-manager atoms, found none, and
// would name window properties by the missing atoms. The About window must
// still stay off the desktop. Runs only where a bare display was given.
TEST (HeadlessHost, WindowManagerStartedAfterTheDisplayOpened)
{
    if (! displayIsSet())
        GTEST_SKIP() << "needs a display";

    ASSERT_TRUE (DesktopAvailability::hasDisplay()); // opens it, with no window manager yet
    ASSERT_FALSE (DesktopAvailability::hasWindowManager());

    juce::ChildProcess windowManager;
    ASSERT_TRUE (windowManager.start (juce::StringArray { "openbox", "--sm-disable" }, 0));
    ASSERT_TRUE (vnxtest::pumpUntil ([] { return DesktopAvailability::hasWindowManager(); }, patienceMs));
    EXPECT_FALSE (DesktopAvailability::canPlaceWindows());

    {
        TimeCodeGeneratorAudioProcessor processor;
        auto* window = processor.aboutWindow.get();
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isOnDesktop());

        window->setVisible (true);
        EXPECT_FALSE (window->isOnDesktop());
        vnxtest::pumpMessages (100);
    }

    windowManager.kill();
}
