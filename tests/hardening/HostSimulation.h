#pragma once

#include "processor/TimeCodeGeneratorAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace vnxtest
{
    /** A host transport that moves on by itself, block by block, the way a
        live set does: it plays, changes tempo, loops back, stops and starts.
        Only the audio thread touches it (the processor asks it from
        processBlock), so it needs no synchronisation of its own. */
    class MovingPlayHead : public juce::AudioPlayHead
    {
    public:
        explicit MovingPlayHead (double sampleRateToUse) : sampleRate (sampleRateToUse) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (samplePosition);
            info.setBpm (bpm);
            info.setPpqPosition (static_cast<double> (samplePosition) / sampleRate * bpm / 60.0);
            return info;
        }

        /** Moves the transport on by one block of the given size; every few
            hundred blocks something happens (tempo change, loop, stop, start). */
        void advance (int blockSize)
        {
            ++blockCount;

            if (playing)
                samplePosition += blockSize;

            switch (blockCount % 400)
            {
                case 100: bpm = bpm < 130.0 ? 174.0 : 98.5; break;
                case 200: samplePosition = samplePosition / 2; break; // loop back
                case 300: playing = false; break;
                case 350: playing = true; break;
                default: break;
            }
        }

        bool isPlaying() const noexcept { return playing; }

    private:
        double sampleRate;
        std::int64_t blockCount = 0;
        std::int64_t samplePosition = 0;
        double bpm = 120.0;
        bool playing = true;
    };

    /** The processor's audio side as a host drives it: a prepared buffer and
        MIDI buffer, the moving play-head, and one call per block. */
    class HostAudioSide
    {
    public:
        HostAudioSide (TimeCodeGeneratorAudioProcessor& processorToDrive, double sampleRate, int blockSizeToUse)
            : processor (processorToDrive), playHead (sampleRate), blockSize (blockSizeToUse),
              buffer (2, blockSizeToUse)
        {
            processor.setPlayHead (&playHead);
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        ~HostAudioSide() { processor.setPlayHead (nullptr); }

        void processBlock()
        {
            processor.processBlock (buffer, midi);
            playHead.advance (blockSize);
        }

        void processBlocks (int count)
        {
            for (int i = 0; i < count; ++i)
                processBlock();
        }

    private:
        TimeCodeGeneratorAudioProcessor& processor;
        MovingPlayHead playHead;
        int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        JUCE_DECLARE_NON_COPYABLE (HostAudioSide)
    };

    /** A saved state as a host hands it back, with the switch on or off. */
    inline juce::MemoryBlock stateWithLink (bool enabled)
    {
        juce::XmlElement xml ("state");
        xml.setAttribute ("linkenabled", enabled ? 1 : 0);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        return blob;
    }
}
