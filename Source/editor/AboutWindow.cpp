#include "AboutWindow.h"

#include "editor/DesktopAvailability.h"
#include "lookandfeel/Palette.h"

namespace
{
    constexpr auto windowTitle = "About Vennex Ableton Link";
}

std::unique_ptr<AboutWindow> AboutWindow::createForProcessor()
{
    return std::make_unique<AboutWindow> (DesktopAvailability::canPlaceWindows());
}

AboutWindow::AboutWindow (bool placeOnDesktopNow)
    : DocumentWindow (windowTitle, juce::Colour (Palette::windowBackground), juce::DocumentWindow::closeButton, placeOnDesktopNow)
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (&content, true);
    addKeyListener (this);

    // On top while it first appears, then an ordinary window again.
    setAlwaysOnTop (true);
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<AboutWindow> (this)]
    {
        if (window != nullptr)
            window->setAlwaysOnTop (false);
    });

    if (placeOnDesktopNow)
        centreWithSize (getWidth(), getHeight());
}

AboutWindow::~AboutWindow()
{
    removeKeyListener (this);
    clearContentComponent(); // the content is a member: the window must not hold it when it goes
}

void AboutWindow::paint (juce::Graphics&)
{
}

void AboutWindow::resized()
{
}

void AboutWindow::closeButtonPressed()
{
    setVisible (false);
}

bool AboutWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    setVisible (false);
    return true;
}

void AboutWindow::setVisible (bool shouldBeVisible)
{
    if (shouldBeVisible && ! isOnDesktop())
    {
        // Nowhere to show it (no display, or no window manager): stay hidden.
        if (! DesktopAvailability::canPlaceWindows())
            return;

        placeOnDesktop();
    }

    DocumentWindow::setVisible (shouldBeVisible);
}

void AboutWindow::placeOnDesktop()
{
    addToDesktop();
    centreWithSize (getWidth(), getHeight());
}
