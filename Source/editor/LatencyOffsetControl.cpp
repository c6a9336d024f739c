/*
 * A settings-menu item that pairs a slider with an editable value label for the latency offset.
 * Each slider change refreshes the label and passes the validated value to onChange. Typed text
 * goes through parseTyped, which tidies and limits it and then sets the slider with a synchronous
 * notification, so typed values reach onChange by the same path. textFor formats values for both
 * the label and the panel.
 */
#include "LatencyOffsetControl.h"

#include "processor/LatencyOffset.h"
#include "processor/NumberText.h"

#include <cmath>
#include <string>

namespace
{
    constexpr int inset = 8; // with the menu's border, the items' text indent of 10
    constexpr int captionHeight = 22;
    constexpr int sliderHeight = 16;
    constexpr int valueWidth = 76;
    constexpr int valueHeight = 22;
    constexpr float textHeight = 14.0f; // the look and feel's cap on menu text
}

LatencyOffsetControl::LatencyOffsetControl (double initialMs)
    : juce::PopupMenu::CustomComponent (false) // dragging the slider must not close the menu
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (LatencyOffset::minimumMs, LatencyOffset::maximumMs, LatencyOffset::stepMs);
    slider.setDoubleClickReturnValue (true, LatencyOffset::defaultMs);
    // No notification here, so construction reports nothing through onChange.
    slider.setValue (initialMs, juce::dontSendNotification);
    slider.setTitle (caption);
    slider.onValueChange = [this]
    {
        showValue();

        if (onChange)
            onChange (LatencyOffset::validated (slider.getValue()).value_or (LatencyOffset::defaultMs));
    };
    addAndMakeVisible (slider);

    valueLabel.setFont (juce::FontOptions (textHeight));
    valueLabel.setJustificationType (juce::Justification::centredRight);
    valueLabel.setEditable (true, false, false);
    valueLabel.setTitle (caption);
    valueLabel.onTextChange = [this] { takeTypedValue(); };
    addAndMakeVisible (valueLabel);

    // Needed because the initial setValue sent no notification to fill the label.
    showValue();
}

juce::String LatencyOffsetControl::textFor (double ms)
{
    const auto offset = LatencyOffset::validated (ms).value_or (LatencyOffset::defaultMs);
    // For example, 12.5 gives "+12.5 ms", -5 gives "-5.0 ms", and 0 gives "0.0 ms" with no sign.
    return (offset > 0.0 ? "+" : "") + juce::String (offset, 1) + " ms";
}

std::optional<double> LatencyOffsetControl::parseTyped (const juce::String& text)
{
    auto typed = text.trim();

    // For example, "12.5 ms" and "12.5ms" both become "12.5".
    if (typed.endsWithIgnoreCase ("ms"))
        typed = typed.dropLastCharacters (2).trimEnd();

    // Commas become points, so "12,5" parses as 12.5.
    typed = typed.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").replaceCharacter (',', '.');

    if (typed.startsWithChar ('+'))
        typed = typed.substring (1);

    const auto value = NumberText::parse (typed.toStdString());

    if (! value)
        return std::nullopt;

    // Out-of-range numbers are limited first, so a typed 250 becomes maximumMs rather than being
    // rejected.
    return LatencyOffset::validated (juce::jlimit (LatencyOffset::minimumMs, LatencyOffset::maximumMs, *value));
}

void LatencyOffsetControl::getIdealSize (int& width, int& height)
{
    width = idealWidth;
    height = idealHeight;
}

void LatencyOffsetControl::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white); // as every menu item's text
    g.setFont (juce::FontOptions (textHeight));
    g.drawText (caption, juce::Rectangle<int> (inset + 2, 0, getWidth() - 2 * inset, captionHeight),
                juce::Justification::centredLeft, true);
}

void LatencyOffsetControl::resized()
{
    // At the ideal 250 by 50 pixels, the row is 234 by 28. The label takes the right 76 pixels,
    // and the slider takes the remaining 158, centred 16 pixels tall.
    auto row = getLocalBounds().withTrimmedTop (captionHeight).reduced (inset, 0);
    valueLabel.setBounds (row.removeFromRight (valueWidth).withSizeKeepingCentre (valueWidth, valueHeight));
    slider.setBounds (row.withSizeKeepingCentre (row.getWidth(), sliderHeight));
}

void LatencyOffsetControl::showValue()
{
    valueLabel.setText (textFor (slider.getValue()), juce::dontSendNotification);
}

void LatencyOffsetControl::takeTypedValue()
{
    // The synchronous notification runs onValueChange at once, so onChange hears the typed value
    // before this returns.
    if (const auto typed = parseTyped (valueLabel.getText()))
        slider.setValue (*typed, juce::sendNotificationSync);

    showValue(); // a text that is no number gives way to the value
}
