#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The About window's content: the About image, the product's name and
    version, and a line pointing to the maker's web site with a link to it.
    Drawn with the framework's default look. */
class AboutComponent : public juce::Component
{
public:
    static constexpr const char* websiteAddress = "https://vennex.audio";

    AboutComponent();
    ~AboutComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getInfoLabel() const noexcept { return infoLabel; }
    const juce::HyperlinkButton& getWebsiteLink() const noexcept { return *websiteLink; }

private:
    juce::Image aboutImage;
    juce::Label infoLabel;
    juce::Label titleLabel;
    std::unique_ptr<juce::HyperlinkButton> websiteLink;

    void addLabel (juce::Label& label, float fontHeight, juce::Justification justification, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
