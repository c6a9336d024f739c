// The state blob against JUCE's own framing of plug-in state: the same bytes
// for the same element, the same tree from what JUCE reads, and JUCE's own
// refusal of the broken blobs it can refuse safely.
#include "StateTestBlobs.h"
#include "processor/StateBlob.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

using namespace vnxtest;

namespace
{
    juce::ValueTree treeFrom (const std::string& xml)
    {
        return juce::ValueTree::fromXml (juce::String (xml));
    }

    /** JUCE's parse of a blob as a value tree, without the text nodes that
        value trees cannot hold. */
    juce::ValueTree treeViaJuce (const juce::MemoryBlock& blob)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

        if (xml == nullptr)
            return {};

        std::function<void (juce::XmlElement&)> removeText = [&] (juce::XmlElement& e)
        {
            e.deleteAllTextElements();

            for (auto* child : e.getChildIterator())
                removeText (*child);
        };

        removeText (*xml);
        return juce::ValueTree::fromXml (*xml);
    }

    juce::MemoryBlock writeBlob (const juce::ValueTree& tree, bool linkEnabled)
    {
        juce::MemoryBlock blob;
        StateBlob::write (tree, linkEnabled, blob);
        return blob;
    }

    /** The blob as JUCE's own framing writes it for the same element. */
    juce::MemoryBlock juceBlob (const juce::ValueTree& tree, bool linkEnabled)
    {
        auto xml = tree.createXml();
        xml->setAttribute ("linkenabled", linkEnabled ? 1 : 0);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        return blob;
    }
}

TEST (StateFraming, WritesTheSameBytesAsJuce)
{
    const char* trees[] = {
        "<state/>",
        "<STATE linkenabled=\"yes\"/>",
        "<state mode=\"x\" linkenabled=\"0\" z=\"&lt;&amp;&quot;&#233;&#x1F600;&#10;\"><child a=\"1\"><g/></child><other/></state>",
        "<state base64:data=\"AAEC\" base64:bytes=\"3.AAEC\"/>",
    };

    for (const auto* xml : trees)
    {
        for (const auto enabled : { true, false })
        {
            SCOPED_TRACE (std::string (xml) + (enabled ? " on" : " off"));
            const auto tree = treeFrom (xml);
            ASSERT_TRUE (tree.isValid());
            EXPECT_EQ (writeBlob (tree, enabled), juceBlob (tree, enabled));
        }
    }
}

// The blobs that the state blob accepts are read by JUCE as the same tree.
TEST (StateFraming, JuceReadsTheSameTreeFromAcceptedBlobs)
{
    const auto expected = treeFrom (acceptedElement());

    for (const auto& c : acceptedBlobs())
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (treeViaJuce (c.blob).isEquivalentTo (expected));
    }
}

// Of the blobs that the state blob refuses, the first ones are refused by
// JUCE's own reading as well; the others would crash, hang or mislead it.
TEST (StateFraming, JuceRefusesTheBrokenFramingItself)
{
    for (const auto& c : refusedBlobs())
    {
        SCOPED_TRACE (c.name);

        if (c.juceRefusesItSafely)
        {
            EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (c.blob.getData(), (int) c.blob.getSize()), nullptr);
        }
    }
}
