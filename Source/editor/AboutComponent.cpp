/*
 * Builds the About window's content: the About image from embedded data, a title and an info
 * label, and a link button that opens the web site address. paint fills the background and draws
 * the image centred across the width, and resized places the labels and the link at fixed
 * positions. The link's width comes from linkWidth, so a caption wider than the layout allows
 * widens the button rather than being cut.
 */
#include "AboutComponent.h"

#include "lookandfeel/Palette.h"

#include <BinaryData.h>

namespace
{
    juce::Font linkFont()
    {
        return juce::Font (juce::FontOptions (11.0f));
    }

    /** The link's width: the layout's 57 pixels, or more when the caption
        needs it, so that the address is never cut short. */
    int linkWidth (const juce::HyperlinkButton& link)
    {
        constexpr int layoutWidth = 57;
        constexpr int padding = 6; // the button insets its text by a pixel each side
        // For example, a caption 80 pixels wide gives 86 pixels, while one 40 pixels wide still
        // gets the layout's 57.
        return juce::jmax (layoutWidth, juce::GlyphArrangement::getStringWidthInt (linkFont(), link.getButtonText()) + padding);
    }
}

AboutComponent::AboutComponent()
{
    aboutImage = juce::ImageCache::getFromMemory (VnxBinaryData::about_png, VnxBinaryData::about_pngSize);

    addLabel (infoLabel, 12.0f, juce::Justification::topLeft,
                "To check for updates, or report bugs/recommendations, visit");
    addLabel (titleLabel, 15.0f, juce::Justification::centredTop,
                "Vennex Ableton Link Plug-In 1.1.0");

    websiteLink = std::make_unique<juce::HyperlinkButton> (websiteAddress, juce::URL (websiteAddress));
    websiteLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffffffff));
    websiteLink->setFont (linkFont(), false, juce::Justification::horizontallyCentred);
    addAndMakeVisible (*websiteLink);

    // This must follow the link's creation: setSize runs resized, which dereferences websiteLink.
    setSize (500, 400);
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::addLabel (juce::Label& label, float fontHeight, juce::Justification justification, const juce::String& text)
{
    addAndMakeVisible (label);
    label.setFont (juce::Font (juce::FontOptions (fontHeight)));
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setText (text, juce::dontSendNotification);
}

void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::windowBackground));

    // At the width of 500 this gives 150, so the 200-pixel image spans 150 to 350.
    const auto imageX = static_cast<int> (getWidth() * 0.5 - 100.0);
    g.drawImage (aboutImage, juce::Rectangle<int> (imageX, 60, 200, 200).toFloat());
}

void AboutComponent::resized()
{
    // At the width of 500 the 300-pixel title starts at 100, so it sits centred.
    titleLabel.setBounds (static_cast<int> (getWidth() * 0.5 - 150.0), 295, 300, 24);
    infoLabel.setBounds (64, 340, 315, 24);
    // The left edge stays at 375, so a wider caption only grows to the right.
    websiteLink->setBounds (375, 337, linkWidth (*websiteLink), 20);
}
