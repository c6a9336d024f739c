/*
 * Builds one fixed-size component that shows every control family, each placed at hard-coded
 * coordinates under the gallery's own look and feel, so that a single render shows the whole
 * style. Real controls are created through add, which hands their ownership to the parts vector.
 * Pieces the look and feel only draws (tooltip, menus, resizer bar) are painted by Sketch children
 * that call its drawing methods directly. The constructor must set the look and feel before the
 * sections are added, and must redo some layouts after sendLookAndFeelChange. The destructor
 * detaches every part from the look and feel before clearing parts. renderToImage paints the whole
 * tree into a software ARGB image.
 */
#include "LookAndFeelGallery.h"

namespace
{
    // Grey used for every caption label, set on each label directly rather than taken from the
    // look and feel.
    const juce::Colour captionColour { 0xff9aa5a9 };
    // Base colour given to each of the gallery's text buttons.
    const juce::Colour aboutButtonColour { 0xff464646 };
}

// A Sketch has no drawing of its own. It paints whatever the stored function draws, so one class
// can host every look-and-feel call that has no standalone component.
LookAndFeelGallery::Sketch::Sketch (std::function<void (juce::Graphics&, Sketch&)> drawFunction)
    : draw (std::move (drawFunction))
{
}

void LookAndFeelGallery::Sketch::paint (juce::Graphics& g)
{
    // Passes itself along, so the function can size its drawing by the sketch's width and height.
    draw (g, *this);
}

//==============================================================================
LookAndFeelGallery::LookAndFeelGallery()
{
    // Set first, so every child added below resolves colours and metrics through this look and
    // feel.
    setLookAndFeel (&lookAndFeel);
    // menuBarForColours is never shown. It only stands in as the menu-bar component the menu-bar
    // drawing calls read colours from, so it needs the same look and feel.
    menuBarForColours.setLookAndFeel (&lookAndFeel);
    setSize (width, height);

    addButtons();
    addTickBoxesAndLabels();
    addTextEditorsAndTooltip();
    addMenus();
    addComboBoxes();
    addSliders();
    addTabsHeaderAndPanel();
    addWindowAndResizer();
    addTitleBarButtons();

    // Parts that build children of their own (property sections, combo-box
    // labels) read their metrics again now that they sit under this look,
    // then the layouts that depend on those metrics are redone.
    sendLookAndFeelChange();
    // The property panel laid out its sections before the look-and-feel change, so it is laid out
    // again with the new metrics.
    propertyPanel->resized();
    // Stretches the single tab button to the bar's full 160-pixel width, which is what the caption
    // "wide enough for its dot" relies on.
    wideTabBar->getTabButton (0)->setBounds (wideTabBar->getLocalBounds());
}

LookAndFeelGallery::~LookAndFeelGallery()
{
    // Children go before the look and feel they were drawn with.
    for (auto& part : parts)
        part->setLookAndFeel (nullptr);

    // Destroying the parts here, while the look and feel member still exists, keeps every child
    // from outliving the look it was drawn with.
    parts.clear();
    // menuBarForColours and the gallery itself are detached last, after all parts are gone.
    menuBarForColours.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void LookAndFeelGallery::paint (juce::Graphics& g)
{
    // Only the backdrop is painted here. Every control paints itself as a child.
    g.fillAll (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
}

juce::Image LookAndFeelGallery::renderToImage()
{
    // The image is cleared on creation and backed by software memory, so transparent areas start
    // empty and tests can read every pixel back.
    juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Paints this component and all of its visible children, in child order, into the one image.
    paintEntireComponent (g, true);
    return image;
}

// Forwards args to the constructor, places and shows the new child, and keeps it owned in parts.
// The returned reference stays valid because moving the unique_ptr into the vector does not move
// the object itself.
template <typename ComponentType, typename... Args>
ComponentType& LookAndFeelGallery::add (juce::Rectangle<int> bounds, Args&&... args)
{
    auto component = std::make_unique<ComponentType> (std::forward<Args> (args)...);
    auto& ref = *component;
    ref.setBounds (bounds);
    addAndMakeVisible (ref);
    parts.push_back (std::move (component));
    return ref;
}

// Each caption is a bold 13-point label, 400 wide and 18 high, starting 7 pixels left of x. The
// same string serves as both the label's name and its text.
void LookAndFeelGallery::caption (const juce::String& text, int x, int y)
{
    // Both the component name and the shown text are set to text.
    auto& label = add<juce::Label> ({ x - 7, y, 400, 18 }, text, text);
    label.setFont (juce::Font (juce::FontOptions { 13.0f, juce::Font::bold }));
    label.setColour (juce::Label::textColourId, captionColour);
}

//==============================================================================
void LookAndFeelGallery::addButtons()
{
    caption ("Buttons: normal, under the pointer, pressed, toggled on, disabled", 20, 10);

    // One row per button: the caption it shows, the forced mouse state, and its toggle and enabled
    // flags.
    struct Shown
    {
        const char* text;
        juce::Button::ButtonState state;
        bool toggled, enabled;
    };

    const Shown shown[] = {
        { "Normal",   juce::Button::buttonNormal, false, true },
        { "Over",     juce::Button::buttonOver,   false, true },
        { "Down",     juce::Button::buttonDown,   false, true },
        { "On",       juce::Button::buttonNormal, true,  true },
        { "Disabled", juce::Button::buttonNormal, false, false },
    };

    auto x = 20;

    for (const auto& s : shown)
    {
        // Buttons are 80 wide with an 8-pixel gap (x steps by 88), so the five buttons span x 20
        // to 460, just left of the connected-edges group at 470.
        auto& button = add<VnxTextButton> ({ x, 32, 80, 28 }, s.text);
        button.setColour (juce::TextButton::buttonColourId, aboutButtonColour);
        button.setToggleState (s.toggled, juce::dontSendNotification);
        button.setEnabled (s.enabled);
        // The state is forced last, after the toggle and enabled flags, and it is what decides the
        // tint each button shows.
        button.setState (s.state);
        x += 88;
    }

    caption ("Connected edges", 470, 10);
    const char* rowNames[] = { "Left", "Middle", "Right" };
    // The left button connects on its right, the middle on both sides and the right on its left,
    // so the three draw as one segmented strip. Only the middle one is toggled on.
    const int rowEdges[] = { juce::Button::ConnectedOnRight,
                             juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                             juce::Button::ConnectedOnLeft };

    for (int i = 0; i < 3; ++i)
    {
        auto& button = add<juce::TextButton> ({ 470 + i * 70, 32, 70, 28 }, rowNames[i]);
        button.setConnectedEdges (rowEdges[i]);
        button.setToggleState (i == 1, juce::dontSendNotification);
    }

    // Top ends at y 44, exactly where Bottom begins, so their connected edges meet with no gap.
    auto& top = add<juce::TextButton> ({ 700, 20, 80, 24 }, "Top");
    top.setConnectedEdges (juce::Button::ConnectedOnBottom);
    auto& bottom = add<juce::TextButton> ({ 700, 44, 80, 24 }, "Bottom");
    bottom.setConnectedEdges (juce::Button::ConnectedOnTop);
}

void LookAndFeelGallery::addTickBoxesAndLabels()
{
    caption ("Tick boxes", 20, 76);
    add<juce::ToggleButton> ({ 20, 96, 90, 24 }, "Off");
    // add returns a reference, so the toggle can be set in the same expression.
    add<juce::ToggleButton> ({ 110, 96, 90, 24 }, "On").setToggleState (true, juce::dontSendNotification);
    auto& disabled = add<juce::ToggleButton> ({ 200, 96, 120, 24 }, "Disabled on");
    disabled.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);

    caption ("Labels: plain, with background, with outline, disabled, two lines", 340, 76);
    add<juce::Label> ({ 340, 96, 110, 24 }, "plain", "Plain label");

    auto& withBackground = add<juce::Label> ({ 455, 96, 120, 24 }, "bg", "On a background");
    withBackground.setColour (juce::Label::backgroundColourId, juce::Colour (0xff202020));

    auto& withOutline = add<juce::Label> ({ 580, 96, 100, 24 }, "outline", "Outlined");
    withOutline.setColour (juce::Label::outlineColourId, juce::Colour (0xff969696));

    add<juce::Label> ({ 685, 96, 90, 24 }, "disabled", "Disabled").setEnabled (false);

    // The 36-pixel height and 14-point font give the long text room to break onto a second line.
    auto& twoLines = add<juce::Label> ({ 780, 90, 120, 36 }, "lines", "A label long enough for two lines");
    twoLines.setFont (juce::Font (juce::FontOptions { 14.0f }));
}

void LookAndFeelGallery::addTextEditorsAndTooltip()
{
    caption ("Text editors (no background, no outline; selection highlighted)", 20, 134);
    auto& single = add<juce::TextEditor> ({ 20, 154, 220, 26 });
    single.setText ("Selected part of the text");
    // Highlights characters 0 to 8, the word "Selected", so the selection colour shows.
    single.setHighlightedRegion ({ 0, 8 });

    auto& multi = add<juce::TextEditor> ({ 250, 154, 220, 44 });
    multi.setMultiLine (true);
    multi.setText ("A multi-line editor\nwith a second line");

    caption ("Tooltip", 500, 134);
    add<Sketch> ({ 500, 154, 170, 28 }, [this] (juce::Graphics& g, Sketch& s)
    {
        // The tooltip is drawn at the sketch's own size, not at the size the look and feel would
        // pick for the text.
        lookAndFeel.drawTooltip (g, "Click to toggle Link", s.getWidth(), s.getHeight());
    });

    caption ("Resizer bar under the mouse", 700, 134);
    add<Sketch> ({ 700, 154, 200, 8 }, [this] (juce::Graphics& g, Sketch& s)
    {
        // The flags ask for a horizontal bar that is under the mouse but not being dragged.
        lookAndFeel.drawStretchableLayoutResizerBar (g, s.getWidth(), s.getHeight(), false, true, false);
    });
}

void LookAndFeelGallery::addMenus()
{
    caption ("Popup menu", 20, 210);

    struct Item
    {
        const char* text;
        const char* shortcut;
        bool separator, active, highlighted, ticked, subMenu;
    };

    // Static, because the paint lambda runs after addMenus has returned and captures only this. A
    // non-static local array would be gone by then.
    static const Item items[] = {
        { "Cut",         "Ctrl+X", false, true,  false, false, false },
        { "Copy",        "Ctrl+C", false, true,  true,  false, false },
        { "",            "",       true,  true,  false, false, false },
        { "Link enabled", "",      false, true,  false, true,  false },
        { "More",        "",       false, true,  false, false, true },
        { "Unavailable", "",       false, false, false, false, false },
    };

    add<Sketch> ({ 20, 230, 220, 130 }, [this] (juce::Graphics& g, Sketch& s)
    {
        lookAndFeel.drawPopupMenuBackground (g, s.getWidth(), s.getHeight());

        auto y = 4;

        // Each item is drawn in its own coordinates, as a real menu's item components are.
        for (const auto& item : items)
        {
            int idealWidth = 0, idealHeight = 0;
            // Passing 0 as the standard item height lets the look and feel choose each row's
            // height. Separators get their own, usually shorter, size.
            lookAndFeel.getIdealPopupMenuItemSize (item.text, item.separator, 0, idealWidth, idealHeight);

            // The saved state restores the origin and clip after each item, so every item starts
            // from the sketch's top-left.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, y);
            g.reduceClipRegion (0, 0, s.getWidth(), idealHeight);
            lookAndFeel.drawPopupMenuItem (g, { 0, 0, s.getWidth(), idealHeight }, item.separator, item.active,
                                           item.highlighted, item.ticked, item.subMenu, item.text, item.shortcut,
                                           nullptr, nullptr);
            // Rows are stacked by their ideal heights, starting 4 pixels down. If they total more
            // than 130, the lower rows are cut off by the sketch.
            y += idealHeight;
        }
    });

    caption ("Menu bar (\"Edit\" open)", 270, 210);
    add<Sketch> ({ 270, 230, 240, 24 }, [this] (juce::Graphics& g, Sketch& s)
    {
        // Drawn as if the mouse were over the bar.
        lookAndFeel.drawMenuBarBackground (g, s.getWidth(), s.getHeight(), true, menuBarForColours);
        const char* names[] = { "File", "Edit", "View" };

        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (i * 80, 0);
            g.reduceClipRegion (0, 0, 80, s.getHeight());
            // Each item is an 80-pixel cell. Only index 1, "Edit", is passed as the open menu.
            lookAndFeel.drawMenuBarItem (g, 80, s.getHeight(), i, names[i], false, i == 1, true, menuBarForColours);
        }
    });
}

void LookAndFeelGallery::addComboBoxes()
{
    caption ("Combo boxes: nothing selected, short (dot), long, own background", 270, 266);

    // Id 0 selects nothing, so the box shows its placeholder text. Id 1 selects the short entry
    // and id 2 the long one.
    const auto makeBox = [this] (juce::Rectangle<int> bounds, int selectedId) -> juce::ComboBox&
    {
        auto& box = add<juce::ComboBox> (bounds);
        box.addItem ("Short", 1);
        box.addItem ("A selection far too long to leave room", 2);
        box.setTextWhenNothingSelected ("Choose a mode");
        box.setSelectedId (selectedId, juce::dontSendNotification);
        return box;
    };

    makeBox ({ 270, 288, 160, 26 }, 0);
    makeBox ({ 440, 288, 160, 26 }, 1);
    makeBox ({ 610, 288, 160, 26 }, 2);
    // Only this fourth box overrides its background colour.
    makeBox ({ 780, 288, 160, 26 }, 1).setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff263238));
}

void LookAndFeelGallery::addSliders()
{
    caption ("Sliders: linear, bar, two- and three-value, vertical, rotary (enabled, disabled)", 20, 372);

    // Sliders left at their default range of 0 to 10, which is why values such as 6.0 and 7.0 fall
    // inside it.
    auto& linear = add<juce::Slider> ({ 20, 394, 260, 20 }, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setValue (6.0);
    auto& withBox = add<juce::Slider> ({ 20, 424, 260, 20 }, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    withBox.setRange (0.0, 200.0, 1.0);
    withBox.setValue (120.0);

    auto& bar = add<juce::Slider> ({ 20, 454, 260, 22 }, juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    bar.setRange (0.0, 100.0, 1.0);
    bar.setValue (40.0);

    auto& twoValue = add<juce::Slider> ({ 300, 394, 260, 20 }, juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    // A two-value slider shows only its min and max thumbs, here 2 and 7.
    twoValue.setMinAndMaxValues (2.0, 7.0);
    auto& threeValue = add<juce::Slider> ({ 300, 424, 260, 20 }, juce::Slider::ThreeValueHorizontal, juce::Slider::NoTextBox);
    threeValue.setMinAndMaxValues (2.0, 8.0);
    // The third thumb sits between the min and max thumbs, at 5.
    threeValue.setValue (5.0);

    auto& vertical = add<juce::Slider> ({ 580, 392, 20, 90 }, juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setValue (7.0);
    auto& verticalBar = add<juce::Slider> ({ 610, 392, 22, 90 }, juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    verticalBar.setValue (3.0);
    auto& verticalRange = add<juce::Slider> ({ 642, 392, 20, 90 }, juce::Slider::TwoValueVertical, juce::Slider::NoTextBox);
    verticalRange.setMinAndMaxValues (3.0, 8.0);

    auto& rotary = add<juce::Slider> ({ 680, 384, 100, 100 }, juce::Slider::RotaryHorizontalVerticalDrag,
                                      juce::Slider::NoTextBox);
    rotary.setValue (6.5);
    auto& disabledRotary = add<juce::Slider> ({ 790, 384, 100, 100 }, juce::Slider::RotaryHorizontalVerticalDrag,
                                              juce::Slider::NoTextBox);
    disabledRotary.setValue (3.0);
    // The same rotary is shown disabled next to the enabled one for comparison.
    disabledRotary.setEnabled (false);
}

void LookAndFeelGallery::addTabsHeaderAndPanel()
{
    caption ("Tabs (second at the front)", 20, 494);
    // The tab colours are all black and passed with index −1, which appends each tab.
    auto& tabs = add<juce::TabbedButtonBar> ({ 20, 514, 200, 30 }, juce::TabbedButtonBar::TabsAtTop);
    tabs.addTab ("1", juce::Colours::black, -1);
    tabs.addTab ("2", juce::Colours::black, -1);
    tabs.addTab ("3", juce::Colours::black, -1);
    // The second tab is brought to the front without sending a change message.
    tabs.setCurrentTabIndex (1, false);

    caption ("A front tab wide enough for its dot", 20, 552);
    auto& wide = add<juce::TabbedButtonBar> ({ 20, 572, 160, 30 }, juce::TabbedButtonBar::TabsAtTop);
    wide.addTab ("Front", juce::Colours::black, -1);
    wide.setCurrentTabIndex (0, false);
    // Kept so the constructor can widen this bar's button after the look-and-feel change.
    wideTabBar = &wide;

    caption ("Table header (sorted by name)", 250, 494);
    auto& header = add<juce::TableHeaderComponent> ({ 250, 514, 300, 26 });
    header.addColumn ("Name", 1, 120);
    header.addColumn ("Tempo", 2, 90);
    header.addColumn ("Peers", 3, 80);
    // Sorts by the Name column, forwards, so the header draws its sort indicator.
    header.setSortColumnId (1, true);

    caption ("Property panel: open and closed sections", 580, 494);
    auto& panel = add<juce::PropertyPanel> ({ 580, 514, 400, 236 });
    juce::Array<juce::PropertyComponent*> open;
    // The property components are created with new. Ownership passes to the panel through
    // addSection.
    open.add (new juce::TextPropertyComponent (juce::Value (juce::var ("Vennex")), "Name", 40, false));
    open.add (new juce::BooleanPropertyComponent (juce::Value (juce::var (true)), "Link", "Enabled"));
    open.add (new juce::SliderPropertyComponent (juce::Value (juce::var (120.0)), "Tempo", 20.0, 999.0, 1.0));
    // The final argument opens this section; the "Advanced" section below gets false and is drawn
    // closed.
    panel.addSection ("Session", open, true);
    juce::Array<juce::PropertyComponent*> closed;
    closed.add (new juce::TextPropertyComponent (juce::Value (juce::var ("4")), "Quantum", 4, false));
    panel.addSection ("Advanced", closed, false);
    // Kept so the constructor can lay the panel out again once the new metrics apply.
    propertyPanel = &panel;
}

void LookAndFeelGallery::addWindowAndResizer()
{
    caption ("Document window with the drawn title bar", 250, 556);
    // The window is built as a child component (addToDesktop false), so its drawn title bar
    // appears inside the gallery image.
    auto& window = add<juce::DocumentWindow> ({ 250, 576, 300, 170 }, "Vennex Ableton Link",
                                              lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)
                                                  .darker (0.3f),
                                              juce::DocumentWindow::allButtons, false);
    // Turning off the native title bar makes the window draw its own title bar and buttons through
    // the look and feel.
    window.setUsingNativeTitleBar (false);
    window.setResizable (false, false);
    window.setTitleBarHeight (26);

    auto content = std::make_unique<juce::Label> ("content", "Window content");
    content->setJustificationType (juce::Justification::centred);
    // The window takes ownership of the label, and false keeps the window from resizing itself to
    // fit the content.
    window.setContentOwned (content.release(), false);
    window.setBounds (250, 576, 300, 170);
}

void LookAndFeelGallery::addTitleBarButtons()
{
    caption ("Title-bar buttons: over, down, disabled, full screen", 20, 616);
    // A dark strip sized for five 42-pixel buttons, drawn behind them so their light glyphs show.
    // It is added before the buttons so it paints beneath them.
    add<Sketch> ({ 20, 636, 210, 30 }, [] (juce::Graphics& g, Sketch&) { g.fillAll (juce::Colour (0xff263238)); });

    struct Shown
    {
        int type;
        juce::Button::ButtonState state;
        bool enabled, toggled;
    };

    const Shown shown[] = {
        { juce::DocumentWindow::minimiseButton, juce::Button::buttonOver,   true,  false },
        { juce::DocumentWindow::closeButton,    juce::Button::buttonDown,   true,  false },
        { juce::DocumentWindow::closeButton,    juce::Button::buttonNormal, false, false },
        { juce::DocumentWindow::maximiseButton, juce::Button::buttonNormal, true,  false },
        { juce::DocumentWindow::maximiseButton, juce::Button::buttonNormal, true,  true },
    };

    auto x = 20;

    for (const auto& s : shown)
    {
        // The look and feel returns a new component that the caller owns, so it is wrapped at
        // once.
        std::unique_ptr<juce::Component> button (lookAndFeel.createDocumentWindowButton (s.type));
        // The reference cast throws if the look and feel returns something that is not a Button.
        auto& b = dynamic_cast<juce::Button&> (*button);
        b.setBounds (x, 636, 42, 30);
        b.setEnabled (s.enabled);
        b.setToggleState (s.toggled, juce::dontSendNotification);
        addAndMakeVisible (b);
        b.setState (s.state);
        // Moved into parts, so the destructor detaches and destroys it with the other children.
        parts.push_back (std::move (button));
        // Buttons sit edge to edge in 42-pixel steps, filling the 210-pixel strip exactly.
        x += 42;
    }
}
