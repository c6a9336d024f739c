#include "TimeCodeGeneratorAudioProcessorEditor.h"

#include "editor/AboutWindow.h"
#include "editor/LatencyOffsetControl.h"
#include "lookandfeel/Palette.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"

#include <BinaryData.h>

namespace
{
    constexpr int editorWidth = 340;
    constexpr int editorHeight = 190;
    constexpr int timerIntervalMs = 40;

    constexpr float cornerRadius = 7.0f;
    constexpr float panelTop = 50.0f;
    constexpr float panelAspect = 2.4745166f;
    constexpr float switchShare = 0.4f;
    constexpr float bandShare = 0.3f;
    constexpr float switchOverlap = 14.0f; // hides the zone's lower corners under the band

    constexpr double flashLength = 0.15; // of a beat

    constexpr float tempoWidth = 80.0f;
    constexpr float offsetWidth = 120.0f;

    constexpr int startStopItemId = 1;
    constexpr int latencyOffsetItemId = 2;

    /** Half-open, as the pixels the rectangle covers. */
    bool covers (const juce::Rectangle<float>& area, juce::Point<int> position) noexcept
    {
        const auto x = static_cast<float> (position.x);
        const auto y = static_cast<float> (position.y);

        return area.getX() <= x && x < area.getRight() && area.getY() <= y && y < area.getBottom();
    }

    constexpr juce::uint32 background = Palette::windowBackground;
    constexpr juce::uint32 disabledColour = 0xff555555;
    constexpr juce::uint32 playingColour = 0xff008214;
    constexpr juce::uint32 stoppedColour = 0xff800080;
    constexpr juce::uint32 bandColour = Palette::darkPanel;
    constexpr juce::uint32 sheenTop = 0x1affffff;
    constexpr juce::uint32 sheenBottom = 0x33000000;
    constexpr juce::uint32 outlineColour = 0xff646464;
    constexpr juce::uint32 aboutButtonColour = 0xff464646;
}

//==============================================================================
TimeCodeGeneratorAudioProcessorEditor::TimeCodeGeneratorAudioProcessorEditor (TimeCodeGeneratorAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    // The first paint shows the switch and the offset as they are now.
    lastShownLinkEnabled = processor.linkEnabled.load (std::memory_order_relaxed);
    lastShownLatencyOffset = processor.latencyOffsetMs.load (std::memory_order_relaxed);

    logoImage = loadHalfOpacityLogo();

    setLookAndFeel (&lookAndFeel);

    // The settings menu is drawn inside this window, over the panel: with
    // the menus' translucent fill the panel's text would show through its
    // rows. Here it takes that fill as it looks over the window's background,
    // opaque; its rounded corners still show the panel around them.
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId,
                           juce::Colour (background).overlaidWith (juce::Colour (Palette::menuBackground)));

    aboutButton = std::make_unique<VnxTextButton> ("About");
    aboutButton->setLookAndFeel (&lookAndFeel);
    aboutButton->setButtonText ("About");
    aboutButton->setColour (juce::TextButton::buttonColourId, juce::Colour (aboutButtonColour));
    aboutButton->onClick = [this] { showAboutWindow(); };
    addAndMakeVisible (*aboutButton);

    startTimer (timerIntervalMs);
    setSize (editorWidth, editorHeight);
}

TimeCodeGeneratorAudioProcessorEditor::~TimeCodeGeneratorAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

juce::Image TimeCodeGeneratorAudioProcessorEditor::loadHalfOpacityLogo()
{
    // The decoded image is shared through the cache: scale a private copy, so
    // that every editor draws the logo at half of its stored opacity.
    const auto shared = juce::ImageCache::getFromMemory (VnxBinaryData::logo_png, VnxBinaryData::logo_pngSize);

    if (! shared.isValid())
        return {};

    auto copy = shared.createCopy();
    copy.multiplyAllAlphas (0.5f);
    return copy;
}

void TimeCodeGeneratorAudioProcessorEditor::showAboutWindow()
{
    if (auto* window = processor.aboutWindow.get())
        window->setVisible (true);
}

//==============================================================================
void TimeCodeGeneratorAudioProcessorEditor::mouseMove (const juce::MouseEvent& event)
{
    updateHover (event);
}

void TimeCodeGeneratorAudioProcessorEditor::mouseEnter (const juce::MouseEvent& event)
{
    updateHover (event);
}

void TimeCodeGeneratorAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    if (switchHovered)
    {
        switchHovered = false;
        requestRepaint();
    }
}

// The switch zone is the switch for every button; a press on the rows below
// it, or a right-click elsewhere, opens the settings.
void TimeCodeGeneratorAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();

    if (hitsSwitch (position))
        toggleLink();
    else if (hitsSettingsRows (position) || event.mods.isPopupMenu())
        showSettingsMenu (position);
}

bool TimeCodeGeneratorAudioProcessorEditor::hitsSwitch (juce::Point<int> position) const noexcept
{
    return covers (switchBounds, position);
}

bool TimeCodeGeneratorAudioProcessorEditor::hitsSettingsRows (juce::Point<int> position) const noexcept
{
    return covers (panelBounds, position) && ! hitsSwitch (position);
}

void TimeCodeGeneratorAudioProcessorEditor::updateHover (const juce::MouseEvent& event)
{
    const auto hovered = hitsSwitch (event.getPosition());

    if (hovered != switchHovered)
    {
        switchHovered = hovered;
        requestRepaint();
    }
}

void TimeCodeGeneratorAudioProcessorEditor::showSettingsMenu (juce::Point<int> position)
{
    const juce::Component::SafePointer<TimeCodeGeneratorAudioProcessorEditor> editor (this);

    juce::PopupMenu::Item startStop (startStopItemText);
    startStop.itemID = startStopItemId;
    startStop.isTicked = processor.startStopSync.load (std::memory_order_relaxed);
    startStop.action = [editor] { if (editor != nullptr) editor->toggleStartStopSync(); };

    auto offset = std::make_unique<LatencyOffsetControl> (processor.latencyOffsetMs.load (std::memory_order_relaxed));
    offset->onChange = [editor] (double ms) { if (editor != nullptr) editor->setLatencyOffset (ms); };

    // The menu takes the look and feel from the window it is shown in; it
    // holds no reference to it, which would outlive the editor.
    juce::PopupMenu menu;
    menu.addItem (std::move (startStop));
    menu.addSeparator();
    menu.addCustomItem (latencyOffsetItemId, std::move (offset), nullptr, LatencyOffsetControl::caption);

    // Inside the window: hosts keep keyboard focus there, so the offset can
    // be typed, and the menu goes when the window goes.
    const auto childrenBefore = getChildren();
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (this)
                            .withTargetComponent (this)
                            .withTargetScreenArea (localAreaToGlobal (juce::Rectangle<int> (position.x, position.y, 1, 1))));

    // JUCE takes a menu for opaque where the desktop cannot blend windows;
    // inside this window it is a component, which can always be blended, and
    // the panel must show around its rounded corners.
    for (auto* child : getChildren())
        if (! childrenBefore.contains (child))
            child->setOpaque (false);
}

void TimeCodeGeneratorAudioProcessorEditor::toggleStartStopSync()
{
    processor.startStopSync.store (! processor.startStopSync.load (std::memory_order_relaxed), std::memory_order_relaxed);
    processor.applyStartStopSync(); // at once, not at the processor's next tick
}

void TimeCodeGeneratorAudioProcessorEditor::setLatencyOffset (double ms)
{
    processor.latencyOffsetMs.store (ms, std::memory_order_relaxed);

    if (pollLatencyOffset())
        requestRepaint();
}

void TimeCodeGeneratorAudioProcessorEditor::toggleLink()
{
    const auto enabled = ! processor.linkEnabled.load (std::memory_order_relaxed);
    processor.linkEnabled.store (enabled, std::memory_order_relaxed);
    processor.applyLinkEnabled(); // at once, not at the processor's next tick
    lastShownLinkEnabled = enabled;
    requestRepaint();
}

//==============================================================================
void TimeCodeGeneratorAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (background));
    updateGeometry();

    const auto colour = stateColour();
    paintPanel (g, colour);
    paintSwitchZone (g, colour);
    paintLogo (g);
    paintBeatFlashBand (g);
    paintTexts (g);
    paintSheenAndOutline (g);
}

void TimeCodeGeneratorAudioProcessorEditor::resized()
{
    aboutButton->setBounds (getWidth() - 90, 12, 80, 24);
}

void TimeCodeGeneratorAudioProcessorEditor::updateGeometry()
{
    const auto width = getWidth();
    const auto panelWidth = static_cast<float> (width - 30);
    const auto panelX = (static_cast<float> (width) - panelWidth) * 0.5f;
    const auto wholeWidth = juce::roundToInt (panelWidth);
    const auto wholeHeight = juce::roundToInt (panelWidth / panelAspect);

    const juce::Rectangle<float> newPanel { panelX, panelTop, static_cast<float> (wholeWidth), static_cast<float> (wholeHeight) };
    const auto sizeChanged = newPanel != panelBounds;

    panelBounds = newPanel;
    switchBounds = { panelX, panelTop, static_cast<float> (wholeWidth), static_cast<float> (wholeHeight) * switchShare };

    if (sizeChanged && wholeWidth > 0 && wholeHeight > 0)
        panelGradient = juce::ColourGradient (juce::Colour (sheenTop), panelBounds.getX(), panelBounds.getY(),
                                              juce::Colour (sheenBottom), panelBounds.getX(), panelBounds.getBottom(),
                                              false);
}

juce::Colour TimeCodeGeneratorAudioProcessorEditor::stateColour() const
{
    if (! processor.linkEnabled.load (std::memory_order_relaxed))
        return juce::Colour (disabledColour);

    return processor.hostIsPlaying.load (std::memory_order_relaxed) ? juce::Colour (playingColour) : juce::Colour (stoppedColour);
}

void TimeCodeGeneratorAudioProcessorEditor::paintPanel (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (colour);
    g.fillRoundedRectangle (panelBounds, cornerRadius);
}

void TimeCodeGeneratorAudioProcessorEditor::paintSwitchZone (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (switchHovered ? colour.interpolatedWith (juce::Colours::white, 0.07f) : colour);
    g.fillRoundedRectangle (switchBounds.getX(), switchBounds.getY(),
                            juce::jmax (0.0f, switchBounds.getWidth()),
                            juce::jmax (0.0f, switchBounds.getHeight() + switchOverlap),
                            cornerRadius);
}

void TimeCodeGeneratorAudioProcessorEditor::paintLogo (juce::Graphics& g) const
{
    if (! logoImage.isValid())
        return;

    const auto panelWidth = static_cast<float> (getWidth() - 30);
    const auto panelX = (static_cast<float> (getWidth()) - panelWidth) * 0.5f;
    const auto logoX = static_cast<int> (panelWidth + panelX - 48.0f);

    g.setOpacity (1.0f);
    g.drawImage (logoImage, juce::Rectangle<int> (logoX, 56, 40, 40).toFloat());
}

void TimeCodeGeneratorAudioProcessorEditor::paintBeatFlashBand (juce::Graphics& g) const
{
    const auto top = panelBounds.getY() + panelBounds.getHeight() * switchShare;

    juce::Path band;
    band.addRectangle (panelBounds.getX(), top, panelBounds.getWidth(), panelBounds.getHeight() * bandShare);

    const juce::Colour plain { bandColour };
    const auto flashing = processor.hostIsPlaying.load (std::memory_order_relaxed) && beatFlashLevel > 0.0f;
    g.setColour (flashing ? plain.interpolatedWith (juce::Colours::white.withAlpha (beatFlashLevel * 0.5f), 0.5f)
                          : plain);
    g.fillPath (band);
}

void TimeCodeGeneratorAudioProcessorEditor::paintTexts (juce::Graphics& g) const
{
    const auto panelX = (static_cast<float> (getWidth()) - static_cast<float> (getWidth() - 30)) * 0.5f;
    const auto textX = static_cast<float> (static_cast<int> (panelX + 20.0f));

    g.setColour (juce::Colours::white);

    g.setFont (g.getCurrentFont().withStyle (juce::Font::plain).withHeight (25.0f));
    g.drawText ("Ableton Link", juce::Rectangle<float> (textX, 63.0f, 200.0f, 50.0f), juce::Justification::topLeft, true);

    g.setFont (g.getCurrentFont().withHeight (14.0f));
    g.drawText (getTempoText(), juce::Rectangle<float> (textX, 108.0f, tempoWidth, 23.0f), juce::Justification::centredLeft, true);

    if (const auto offset = getLatencyOffsetText(); offset.isNotEmpty())
        g.drawText (offset, juce::Rectangle<float> (textX + tempoWidth, 108.0f, offsetWidth, 23.0f), juce::Justification::centredLeft, true);
    g.drawText (getStatusText(), juce::Rectangle<float> (textX, 145.0f, 200.0f, 22.0f), juce::Justification::centredLeft, true);
}

void TimeCodeGeneratorAudioProcessorEditor::paintSheenAndOutline (juce::Graphics& g) const
{
    g.setGradientFill (panelGradient);
    g.fillRoundedRectangle (panelBounds, cornerRadius);

    g.setColour (juce::Colour (outlineColour));
    g.drawRoundedRectangle (panelBounds, cornerRadius, 2.0f);
}

//==============================================================================
juce::String TimeCodeGeneratorAudioProcessorEditor::getTempoText() const
{
    if (const auto bpm = processor.lastPosition.load().getBpm())
        return juce::String (*bpm, 1);

    return "---";
}

juce::String TimeCodeGeneratorAudioProcessorEditor::getLatencyOffsetText() const
{
    const auto offset = processor.latencyOffsetMs.load (std::memory_order_relaxed);
    return offset != 0.0 ? LatencyOffsetControl::textFor (offset) : juce::String();
}

juce::String TimeCodeGeneratorAudioProcessorEditor::getStatusText() const
{
    const auto enabled = processor.linkEnabled.load (std::memory_order_relaxed);
    return statusTextFor (enabled, enabled ? static_cast<int> (processor.link.numPeers()) : 0);
}

juce::String TimeCodeGeneratorAudioProcessorEditor::statusTextFor (bool linkIsEnabled, int numPeers)
{
    if (! linkIsEnabled)
        return "Disabled";

    if (numPeers == 0)
        return "Waiting for Links";

    if (numPeers == 1)
        return "1 Link";

    return juce::String (numPeers) + " Links";
}

//==============================================================================
void TimeCodeGeneratorAudioProcessorEditor::requestRepaint()
{
    ++repaintRequests;
    repaint();
}

void TimeCodeGeneratorAudioProcessorEditor::timerCallback()
{
    // Every step runs (each keeps its own record); one request covers them all.
    const auto afterRestore = repaintOnceAfterStateRestore();
    const auto switchChanged = pollLinkSwitch();
    const auto peersChanged = pollPeerCount();
    const auto transportChanged = pollTransport();
    const auto offsetChanged = pollLatencyOffset();

    if (afterRestore || switchChanged || peersChanged || transportChanged || offsetChanged)
        requestRepaint();
}

bool TimeCodeGeneratorAudioProcessorEditor::repaintOnceAfterStateRestore()
{
    if (stateRepaintDone || ! processor.stateRestored.load (std::memory_order_relaxed))
        return false;

    stateRepaintDone = true;
    return true;
}

bool TimeCodeGeneratorAudioProcessorEditor::pollLinkSwitch()
{
    // Whoever changed it (a click, a state restore, a preset, an undo), the
    // panel colour and the status line must follow the switch.
    const auto enabled = processor.linkEnabled.load (std::memory_order_relaxed);

    if (enabled == lastShownLinkEnabled)
        return false;

    lastShownLinkEnabled = enabled;
    return true;
}

bool TimeCodeGeneratorAudioProcessorEditor::pollLatencyOffset()
{
    // A restore, or the menu, may have changed what the panel shows.
    const auto offset = processor.latencyOffsetMs.load (std::memory_order_relaxed);

    if (offset == lastShownLatencyOffset)
        return false;

    lastShownLatencyOffset = offset;
    return true;
}

bool TimeCodeGeneratorAudioProcessorEditor::pollPeerCount()
{
    if (! processor.linkEnabled.load (std::memory_order_relaxed))
    {
        lastPeerCount = -1;
        return false;
    }

    const auto peers = static_cast<int> (processor.link.numPeers());

    if (peers == lastPeerCount)
        return false;

    lastPeerCount = peers;
    return true;
}

bool TimeCodeGeneratorAudioProcessorEditor::pollTransport()
{
    const auto playing = processor.hostIsPlaying.load (std::memory_order_relaxed);
    const auto tempo = processor.hostTempo.load (std::memory_order_relaxed);
    auto tempoText = getTempoText();

    if (playing)
    {
        // Full brightness on the beat, dark from 0.15 of the beat on.
        const auto fraction = processor.beatFraction.load (std::memory_order_relaxed);
        beatFlashLevel = fraction < flashLength ? static_cast<float> (juce::jlimit (0.0, 1.0, 1.0 - fraction / flashLength))
                                                : 0.0f;
    }
    else
    {
        beatFlashLevel = 0.0f;
    }

    // A NaN on either side compares unequal, so it counts as a change. The
    // text is compared too: it comes from the host's own BPM, which can go
    // missing while hostTempo keeps its fallback.
    const auto changed = playing != lastHostIsPlaying || tempo != lastHostTempo || tempoText != lastTempoText;

    if (changed)
    {
        lastHostIsPlaying = playing;
        lastHostTempo = tempo;
        lastTempoText = std::move (tempoText);
    }

    return playing || changed; // the band is animated on every tick while the host plays
}
