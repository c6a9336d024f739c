/*
 * Restyles JUCE's standard controls by overriding LookAndFeel_V4's drawing and sizing hooks,
 * grouped by widget: buttons and tick boxes, text editors, popup menus and menu bars, combo boxes,
 * labels, sliders, tooltips and window parts, tabs, table headers and property panels. JUCE calls
 * these hooks itself whenever a component using this object paints or lays itself out. The class
 * declares no state of its own besides three fixed sizes chosen at construction. Private helpers
 * cover bar, single-value and range linear sliders, and menu separators.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's flat, dark look: rounded 7-pixel fills, one blue accent,
    translucent dark menus, white text, no outlines on buttons and editors. */
class IosLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The three const sizes can only be set here, in the initialiser list, and never change
    // afterwards.
    IosLookAndFeel();
    // JUCE expects every component that uses this look and feel to be switched away from it before
    // it is destroyed.
    ~IosLookAndFeel() override = default;

    // Buttons
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Receives the button's height so the returned font can be sized to fit it.
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                      bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Text editors
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    // Popup menus and menu bars
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    // textColour is a pointer because JUCE passes null when the item has no colour of its own.
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    // The result comes back through the two reference arguments, not a return value.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent& menuBar) override;
    void drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent& menuBar) override;

    // Combo boxes
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    // Labels
    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    // Sliders
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    // JUCE's Slider uses this radius to leave room for the thumb at both ends of the track.
    int getSliderThumbRadius (juce::Slider& slider) override;
    // Decides where the slider's text box and track sit within the slider's bounds.
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

    // Tooltips and windows
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    void drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border) override;
    // buttonType is one of DocumentWindow's button kinds; the window takes ownership of the button
    // returned.
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool isVerticalBar,
                                          bool isMouseOver, bool isMouseDragging) override;

    // Tabs, table headers and property panels
    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    // Paints the whole tab from the TabBarButton's own state, with mouse-over and mouse-down
    // passed in.
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    void drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                         int width, int height) override;
    // The height is asked per section title, so different sections could get different header
    // heights.
    int getPropertyPanelSectionHeaderHeight (const juce::String& sectionTitle) override;

    // Public and const so other components can read the same rounding and text height; const
    // members also make the class non-assignable.
    const int cornerSize;
    const int comboBoxCornerSize;
    const int fontHeight;

private:
    // Const helper that builds a font of the given height.
    juce::Font plainFont (float height) const;
    float comboBoxCornerRadius() const;

    // Takes a style so it can tell bar orientations apart.
    void drawBarSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        juce::Slider::SliderStyle style, juce::Slider& slider);
    void drawSingleValueSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                juce::Slider& slider);
    // Takes the minimum and maximum thumb positions as well as the current one, for the styles
    // with more than one thumb.
    void drawRangeSlider (juce::Graphics& g, int x, int y, int width, int height,
                          float sliderPos, float minSliderPos, float maxSliderPos,
                          juce::Slider::SliderStyle style, juce::Slider& slider);

    // Receives only the item's area, since a separator has no text, icon or state.
    void drawPopupMenuSeparator (juce::Graphics& g, const juce::Rectangle<int>& area);

    // Deletes the copy constructor and copy assignment, and counts live instances so that a leaked
    // one is reported in debug builds.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IosLookAndFeel)
};
