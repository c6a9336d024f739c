#pragma once

// Saving and restoring a processor's state as a host does, in the blob's text.

#include "StateTestBlobs.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"

#include <string>

namespace vnxtest
{
    inline std::string savedText (TimeCodeGeneratorAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return textOf (blob);
    }

    inline void restore (TimeCodeGeneratorAudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }

    inline std::string withDeclaration (const std::string& element) { return xmlDeclaration + element; }
}
