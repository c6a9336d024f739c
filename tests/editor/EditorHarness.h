#pragma once

// An editor open on the desktop (under the suite's Xvfb and window manager)
// on a real processor whose published values the test sets by hand, with the
// means to drive it as a user and a host would: pointer events through the
// window's peer, timer ticks, the repaints it asks for, and pixels of what it
// paints.

#include "editor/DesktopAvailability.h"
#include "editor/TimeCodeGeneratorAudioProcessorEditor.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vnxtest
{
    /** The editor, counting the times the window system has it paint: only
        to wait until it has been painted (its switch zone is laid out in paint). */
    class PaintCountingEditor : public TimeCodeGeneratorAudioProcessorEditor
    {
    public:
        using TimeCodeGeneratorAudioProcessorEditor::TimeCodeGeneratorAudioProcessorEditor;

        void paint (juce::Graphics& g) override
        {
            ++paints;
            TimeCodeGeneratorAudioProcessorEditor::paint (g);
        }

        int paints = 0;
    };

    /** Geometry of the fixed-size window, as the user sees it. */
    namespace layout
    {
        constexpr float panelTop = 50.0f;
        constexpr float panelHeight = 125.0f;
        constexpr juce::Point<int> aboutButtonCentre { 290, 24 };
        constexpr juce::Point<int> inSwitchZone { 25, 75 };
        constexpr juce::Point<int> inBand { 25, 120 };
        constexpr juce::Point<int> inLowerPanel { 25, 165 };
        inline juce::Rectangle<int> logoArea() { return { 277, 56, 40, 40 }; }
    }

    /** What the panel's sheen turns a fill colour into at row y: the fill,
        then a vertical gradient from white at 0x1a to black at 0x33. */
    inline juce::Colour underSheen (juce::Colour fill, int y)
    {
        // The gradient blends its stops' unpremultiplied channels linearly.
        const auto t = juce::jlimit (0.0f, 1.0f, ((float) y + 0.5f - layout::panelTop) / layout::panelHeight);
        const auto grey = (juce::uint8) juce::roundToInt (255.0f * (1.0f - t));
        const auto alpha = (juce::uint8) juce::roundToInt (0x1a + (0x33 - 0x1a) * t);
        return fill.overlaidWith (juce::Colour (grey, grey, grey, alpha));
    }

    inline int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                           std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()));
    }

    inline float brightness (juce::Colour c)
    {
        return (float) c.getRed() + (float) c.getGreen() + (float) c.getBlue();
    }

    class OpenEditor
    {
    public:
        static constexpr int timerIntervalMs = 40;

        OpenEditor()
        {
            open();
        }

        ~OpenEditor()
        {
            close();
        }

        /** Opens the window at the top left of the screen, painted once. Its
            40 ms timer is stopped: tests tick it by hand. */
        void open()
        {
            // Placing a window where none can be placed ends the process: fail instead.
            if (! DesktopAvailability::canPlaceWindows())
                throw std::runtime_error ("no display with a window manager: run under scripts/with-display.sh");

            editor.reset (new PaintCountingEditor (processor));
            timerRanAt40Ms = editor->isTimerRunning() && editor->getTimerInterval() == timerIntervalMs;
            editor->stopTimer();
            editor->setOpaque (true);
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setTopLeftPosition (40, 40);
            editor->setVisible (true);
            if (! pumpUntil ([this] { return editor->paints > 0; }, 30000))
                throw std::runtime_error ("the window was never painted");
            settle();
        }

        void close()
        {
            editor = nullptr;
            pumpMessages (20);
        }

        /** Lets pending window-system work and repaints happen. */
        void settle()
        {
            pumpMessages (150);
        }

        //==============================================================================
        void publish (bool playing, double tempo, double fraction)
        {
            processor.hostIsPlaying.store (playing);
            processor.hostTempo.store (tempo);
            processor.beatFraction.store (fraction);
        }

        void publishHostBpm (std::optional<double> bpm)
        {
            juce::AudioPlayHead::PositionInfo position;
            if (bpm)
                position.setBpm (*bpm);
            processor.lastPosition.store (position);
        }

        void setLinkSwitch (bool enabled)
        {
            processor.linkEnabled.store (enabled);
            processor.applyLinkEnabled();
        }

        void tick()
        {
            static_cast<juce::Timer&> (*editor).timerCallback();
        }

        /** Repaints the editor asks for during the action. What the window
            system then paints (it merges requests and adds exposes of its
            own) is not the editor's doing, so it is not counted. */
        int repaintsFor (const std::function<void()>& action)
        {
            const auto before = editor->getRepaintRequestCount();
            action();
            return editor->getRepaintRequestCount() - before;
        }

        //==============================================================================
        juce::Image snapshot()
        {
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        }

        juce::Colour pixel (juce::Point<int> p)
        {
            return snapshot().getPixelAt (p.x, p.y);
        }

        //==============================================================================
        void pointer (juce::Point<int> position, juce::ModifierKeys buttons = {})
        {
            auto* peer = editor->getPeer();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    position.toFloat(), buttons,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        }

        /** A click and what it does at once, with no turn of the message
            loop after it: nothing the window system says in reply has come in. */
        void clickNow (juce::Point<int> position)
        {
            pointer (position);
            pointer (position, juce::ModifierKeys::leftButtonModifier);
            pointer (position);
        }

        void click (juce::Point<int> position)
        {
            clickNow (position);
            pumpMessages (20);
        }

        /** Moves the pointer somewhere outside every window of ours. */
        void pointerAway()
        {
            pointer ({ -200, -200 });
        }

        TimeCodeGeneratorAudioProcessor processor;
        std::unique_ptr<PaintCountingEditor> editor;
        bool timerRanAt40Ms = false;
    };
}
