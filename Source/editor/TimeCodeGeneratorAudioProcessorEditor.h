#pragma once

#include "editor/VnxTextButton.h"
#include "lookandfeel/IosLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TimeCodeGeneratorAudioProcessor;

/** The plug-in's window: a status panel whose upper part switches Link on and
    off, a beat-flash band, the host tempo, the peer count, the logo and the
    About button. A click on the panel's lower rows (or a right-click
    anywhere outside the switch) opens the settings menu: start and stop with
    the host, and the output-latency offset, which the panel shows beside the
    tempo when it is not 0. It keeps no plug-in state: it polls the processor
    every 40 ms and in paint, and writes only the switch and the settings. */
class TimeCodeGeneratorAudioProcessorEditor : public juce::AudioProcessorEditor,
                                              public juce::Timer
{
public:
    explicit TimeCodeGeneratorAudioProcessorEditor (TimeCodeGeneratorAudioProcessor& p);
    ~TimeCodeGeneratorAudioProcessorEditor() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The tempo line: the host's BPM with one decimal, or "---" without one. */
    juce::String getTempoText() const;
    /** The peer line for the processor's current switch and peer count. */
    juce::String getStatusText() const;
    /** The peer line for a given switch state and peer count. */
    static juce::String statusTextFor (bool linkIsEnabled, int numPeers);
    /** The offset beside the tempo ("+12.5 ms"), empty while it is 0. */
    juce::String getLatencyOffsetText() const;

    static constexpr const char* startStopItemText = "Start and stop with the host";

    /** Brightness of the beat-flash band, 0 to 1, as the last tick set it. */
    float getBeatFlashLevel() const noexcept { return beatFlashLevel; }
    /** Whether the pointer is over the on/off zone. */
    bool isSwitchHovered() const noexcept { return switchHovered; }
    /** How many repaints this editor has asked for (a timer tick asks at most
        once). The window system may merge requests or paint on its own. */
    int getRepaintRequestCount() const noexcept { return repaintRequests; }

private:
    IosLookAndFeel lookAndFeel;
    std::unique_ptr<VnxTextButton> aboutButton;
    TimeCodeGeneratorAudioProcessor& processor;
    bool stateRepaintDone = false;
    float beatFlashLevel = 0.0f;
    juce::Image logoImage;
    juce::ColourGradient panelGradient;
    juce::Rectangle<float> panelBounds;
    juce::Rectangle<float> switchBounds;
    int lastPeerCount = -1;
    bool lastHostIsPlaying = false;
    double lastHostTempo = 0.0;
    bool switchHovered = false;
    bool lastShownLinkEnabled = false;
    juce::String lastTempoText;
    double lastShownLatencyOffset = 0.0;
    int repaintRequests = 0;

    static juce::Image loadHalfOpacityLogo();
    void showAboutWindow();

    void updateGeometry();
    juce::Colour stateColour() const;
    void paintPanel (juce::Graphics& g, juce::Colour colour) const;
    void paintSwitchZone (juce::Graphics& g, juce::Colour colour) const;
    void paintLogo (juce::Graphics& g) const;
    void paintBeatFlashBand (juce::Graphics& g) const;
    void paintTexts (juce::Graphics& g) const;
    void paintSheenAndOutline (juce::Graphics& g) const;

    bool hitsSwitch (juce::Point<int> position) const noexcept;
    bool hitsSettingsRows (juce::Point<int> position) const noexcept;
    void updateHover (const juce::MouseEvent& event);
    void toggleLink();
    void showSettingsMenu (juce::Point<int> position);
    void toggleStartStopSync();
    void setLatencyOffset (double ms);

    void requestRepaint();
    bool repaintOnceAfterStateRestore();
    bool pollLinkSwitch();
    bool pollPeerCount();
    bool pollTransport();
    bool pollLatencyOffset();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeCodeGeneratorAudioProcessorEditor)
};
