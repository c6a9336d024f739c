#pragma once

#include "editor/AboutComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The About window: a desktop window that the processor creates hidden and
    owns for its whole life, shown by the editor's About button and hidden
    (never deleted) by its close button or the Escape key.

    Where no window can be placed (no display, or a display without a window
    manager, as on render servers), the window is created off the desktop and
    placed when it is first shown, if by then it can be. */
class AboutWindow : public juce::DocumentWindow,
                    public juce::KeyListener
{
public:
    /** The processor's About window, hidden. */
    static std::unique_ptr<AboutWindow> createForProcessor();

    /** placeOnDesktop: put the window on the desktop (hidden) now, rather
        than when it is first shown. */
    explicit AboutWindow (bool placeOnDesktop);
    ~AboutWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void closeButtonPressed() override;
    using juce::DocumentWindow::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    /** Shows or hides the window; the first show places it on the desktop if
        it is not there yet. */
    void setVisible (bool shouldBeVisible) override;

    const AboutComponent& getContent() const noexcept { return content; }

private:
    AboutComponent content;

    void placeOnDesktop();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
