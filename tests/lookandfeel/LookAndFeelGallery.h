#pragma once

#include "editor/VnxTextButton.h"
#include "lookandfeel/IosLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** One panel showing every control family under IosLookAndFeel: buttons in
    each state and connection, tick boxes, labels, text editors, a tooltip, a
    popup menu, a menu bar, combo boxes, sliders, tabs, a table header, a
    property panel, a resizer bar and a document window with a drawn title
    bar. Controls that only look a certain way while the mouse is on them
    (menus, tooltips, highlighted items) are drawn through the look and feel
    directly. */
class LookAndFeelGallery : public juce::Component
{
public:
    LookAndFeelGallery();
    ~LookAndFeelGallery() override;

    void paint (juce::Graphics& g) override;

    /** Renders the gallery with the software renderer. */
    juce::Image renderToImage();

    static constexpr int width = 1000;
    static constexpr int height = 760;

private:
    /** A component painted by a drawing function, for states a mouse would produce. */
    class Sketch : public juce::Component
    {
    public:
        explicit Sketch (std::function<void (juce::Graphics&, Sketch&)> drawFunction);
        void paint (juce::Graphics& g) override;

    private:
        std::function<void (juce::Graphics&, Sketch&)> draw;
    };

    template <typename ComponentType, typename... Args>
    ComponentType& add (juce::Rectangle<int> bounds, Args&&... args);

    void caption (const juce::String& text, int x, int y);

    void addButtons();
    void addTickBoxesAndLabels();
    void addTextEditorsAndTooltip();
    void addMenus();
    void addComboBoxes();
    void addSliders();
    void addTabsHeaderAndPanel();
    void addWindowAndResizer();
    void addTitleBarButtons();

    IosLookAndFeel lookAndFeel;
    juce::MenuBarComponent menuBarForColours;
    std::vector<std::unique_ptr<juce::Component>> parts;
    juce::TabbedButtonBar* wideTabBar = nullptr;   // one of the parts
    juce::PropertyPanel* propertyPanel = nullptr;  // one of the parts

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelGallery)
};
