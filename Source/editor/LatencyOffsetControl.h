#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** The output-latency offset as an item of the settings menu: a caption, a
    slider from -50 to +100 ms in steps of 0.1 ms (a double-click returns it
    to 0) and the value, which a click lets the musician type. Drawn by the
    look and feel of the menu that holds it. */
class LatencyOffsetControl : public juce::PopupMenu::CustomComponent
{
public:
    explicit LatencyOffsetControl (double initialMs);
    ~LatencyOffsetControl() override = default;

    /** Called with every new offset, in milliseconds, on the 0.1 ms grid. */
    std::function<void (double)> onChange;

    static constexpr const char* caption = "Output latency offset";
    static constexpr int idealWidth = 250;
    static constexpr int idealHeight = 50;

    /** The offset as the panel and the menu show it: "+12.5 ms", "-5.0 ms". */
    static juce::String textFor (double ms);
    /** A typed offset ("12.5", "+12.5 ms", "-5"), limited to the range;
        nothing when the text is not a number. */
    static std::optional<double> parseTyped (const juce::String& text);

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }

    void getIdealSize (int& width, int& height) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Slider slider;
    juce::Label valueLabel;

    void showValue();
    void takeTypedValue();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatencyOffsetControl)
};
