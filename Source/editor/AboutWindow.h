#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The About window: created hidden with the processor, shown by the editor. */
class AboutWindow : public juce::DocumentWindow
{
public:
    /** The processor's About window. */
    static std::unique_ptr<AboutWindow> createForProcessor();

    AboutWindow();
    ~AboutWindow() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
