// The state blob on its own: its bytes against JUCE's framing, the restore
// rules, and the refusal of data that the parser could not survive.
#include "StateTestBlobs.h"
#include "processor/StateBlob.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

using namespace vnxtest;

namespace
{
    const juce::Identifier stateType { "state" };

    StateBlob::Restored readBlob (const juce::MemoryBlock& blob)
    {
        return StateBlob::read (blob.getData(), static_cast<int> (blob.getSize()), stateType);
    }

    juce::MemoryBlock writeBlob (const juce::ValueTree& tree, bool linkEnabled)
    {
        juce::MemoryBlock blob;
        StateBlob::write (tree, linkEnabled, blob);
        return blob;
    }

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

//==============================================================================
TEST (StateBlob, FreshStateIsTheSeventyTwoByteBlob)
{
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?> <state linkenabled="1"/>)";
    ASSERT_EQ (text.size(), 63u);

    std::string expected { '\x56', '\x43', '\x32', '\x21', '\x3f', '\x00', '\x00', '\x00' };
    expected += text;
    expected += '\0';

    const auto blob = writeBlob (juce::ValueTree (stateType), true);

    ASSERT_EQ (blob.getSize(), 72u);
    EXPECT_EQ (std::string (static_cast<const char*> (blob.getData()), blob.getSize()), expected);
}

TEST (StateBlob, WritesTheSameBytesAsJuceFraming)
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

TEST (StateBlob, WriteReplacesTheWholeBlock)
{
    juce::MemoryBlock blob (1000, true);
    StateBlob::write (juce::ValueTree (stateType), false, blob);
    EXPECT_EQ (blob.getSize(), 72u);
    EXPECT_EQ (textOf (blob), xmlDeclaration + R"(<state linkenabled="0"/>)");
}

//==============================================================================
TEST (StateBlob, LinkEnabledValues)
{
    struct Case { const char* attributes; bool enabled; };

    const Case cases[] = {
        { R"(linkenabled="1")", true },
        { R"(linkenabled="true")", true },
        { R"(linkenabled="yes")", true },
        { R"(linkenabled="TRUE")", true },
        { R"(linkenabled="Yes")", true },
        { R"(linkenabled="  1")", true },
        { R"(linkenabled="&#9;&#10; y")", true },
        { R"(linkenabled="0")", false },
        { R"(linkenabled="false")", false },
        { R"(linkenabled="no")", false },
        { R"(linkenabled="2")", false },
        { R"(linkenabled="")", false },
        { R"(linkenabled="   ")", false },
        { R"(linkenabled="-1")", false },
        { "", true },                                  // absent
        { R"(LinkEnabled="0")", true },                // the name is compared exactly
        { R"(linkenabled="0" linkenabled="1")", false } // the first one counts
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto restored = readBlob (blobOf (std::string ("<state ") + c.attributes + "/>"));
        ASSERT_TRUE (restored.isAccepted());
        EXPECT_EQ (restored.linkEnabled, c.enabled);
    }
}

//==============================================================================
// Accepted blobs: the restored tree is the one JUCE's own reading gives.
TEST (StateBlob, AcceptsWhatJuceReadsAndRestoresTheSameTree)
{
    const std::string element = R"(<state mode="x" linkenabled="0"><child a="&lt;&#233;"/></state>)";

    struct Case { const char* name; juce::MemoryBlock blob; };

    const Case cases[] = {
        { "plain", blobOf (element) },
        { "with declaration", blobOf (xmlDeclaration + element) },
        { "length beyond the bytes present", rawBlob (stateMagic, 0x7fffffff, element) },
        { "length beyond, text ends at a zero", rawBlob (stateMagic, 100000, element + '\0' + "\xff<<") },
        { "length shorter than the bytes present", rawBlob (stateMagic, (std::uint32_t) element.size(), element + "\xff\xfe garbage") },
        { "no terminating zero", rawBlob (stateMagic, (std::uint32_t) element.size(), element) },
        { "comments, instructions and white space", blobOf ("\n <!-- a -- b --> <?pi x?>\t" + element + "<!-- after --> junk") },
        { "single quotes, no spaces between attributes", blobOf (R"(<state mode='x'linkenabled="0"><child a='&LT;&#xE9;'></child ></state>)") },
        { "comments and CDATA inside", blobOf (R"(<state mode="x" linkenabled="0"><!-- c --><![CDATA[<a>]]><child a="&lt;&#233;"/></state>)") },
    };

    const auto expected = treeFrom (element);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto restored = readBlob (c.blob);
        ASSERT_TRUE (restored.isAccepted());
        EXPECT_TRUE (restored.tree.isEquivalentTo (expected)) << restored.tree.toXmlString();
        EXPECT_FALSE (restored.linkEnabled);

        EXPECT_TRUE (treeViaJuce (c.blob).isEquivalentTo (expected));
    }
}

TEST (StateBlob, TextContentIsDroppedAsValueTreesHaveNone)
{
    const auto restored = readBlob (blobOf (R"(<state linkenabled="0">text &amp; more<child>inner</child></state>)"));
    ASSERT_TRUE (restored.isAccepted());
    EXPECT_TRUE (restored.tree.isEquivalentTo (treeFrom (R"(<state linkenabled="0"><child/></state>)")));
}

TEST (StateBlob, TagIsComparedWithoutCase)
{
    const auto upper = readBlob (blobOf (R"(<STATE linkenabled="0"/>)"));
    ASSERT_TRUE (upper.isAccepted());
    EXPECT_EQ (upper.tree.getType().toString(), "STATE");
    EXPECT_FALSE (upper.linkEnabled);

    const auto mixed = blobOf ("<sTaTe/>");
    EXPECT_TRUE (StateBlob::read (mixed.getData(), (int) mixed.getSize(), juce::Identifier ("STATE")).isAccepted());

    EXPECT_FALSE (readBlob (blobOf (R"(<other linkenabled="0"/>)")).isAccepted());
    EXPECT_FALSE (readBlob (blobOf (R"(<states linkenabled="0"/>)")).isAccepted());
}

//==============================================================================
// Refused blobs: no tree and the switch on. The first ones are refused by
// JUCE's own reading as well; the others would crash, hang or mislead it.
TEST (StateBlob, RefusesBadBlobs)
{
    const std::string good = R"(<state linkenabled="0"/>)";

    struct Case { const char* name; juce::MemoryBlock blob; bool juceRefusesItSafely; };

    const Case cases[] = {
        { "empty", {}, true },
        { "header only", rawBlob (stateMagic, 20, ""), true },
        { "wrong magic", rawBlob (0x21324357, (std::uint32_t) good.size(), good + '\0'), true },
        { "zero length", rawBlob (stateMagic, 0, good + '\0'), true },
        { "negative length", rawBlob (stateMagic, 0xffffffff, good + '\0'), true },
        { "negative length, smallest", rawBlob (stateMagic, 0x80000000, good + '\0'), true },
        { "text starts with a zero", rawBlob (stateMagic, (std::uint32_t) good.size() + 1, '\0' + good), true },
        { "not XML", blobOf ("linkenabled=0"), true },
        { "unclosed element", blobOf (R"(<state linkenabled="0">)"), true },
        { "length cuts the element", rawBlob (stateMagic, 10, good + '\0'), true },
        { "no element after the declaration", blobOf (xmlDeclaration), true },
        { "byte order mark", blobOf ("\xef\xbb\xbf" + good), true },

        { "invalid UTF-8", blobOf ("<state a=\"\xff\xfe\"/>"), false },
        { "overlong '<'", blobOf ("<state>\xc0\xbc" "child/></state>"), false },
        { "encoded surrogate", blobOf ("<state a=\"\xed\xa0\x80\"/>"), false },
        { "truncated sequence at the end", rawBlob (stateMagic, 100, good + "\xe2\x82"), false },
        { "deep nesting", blobOf ("<state>" + repeated ("<a>", 20000)), false },
        { "one level too deep", blobOf ("<state>" + repeated ("<a>", StateBlob::maxDepth) + repeated ("</a>", StateBlob::maxDepth) + "</state>"), false },
        { "text too large", blobOf ("<state a=\"" + std::string ((size_t) StateBlob::maxTextBytes, 'x') + "\"/>"), false },
        { "too many references", blobOf ("<state a=\"" + repeated ("&amp;", StateBlob::maxCharacterReferences + 1) + "\"/>"), false },
        { "document type with entities", blobOf (R"(<!DOCTYPE state [<!ENTITY a "&b;&b;"><!ENTITY b "<c/>">]><state>&a;</state>)"), false },
        { "self-referencing entity", blobOf (R"(<!DOCTYPE s [<!ENTITY a "&a;">]><state>&a;</state>)"), false },
        { "unknown entity holding markup", blobOf ("<state>&<a><a><a>;</state>"), false },
        { "unterminated hex reference at the end", rawBlob (stateMagic, 12, "<state a=\"&#x"), false },
        { "unterminated reference in text", blobOf ("<state>&#x"), false },
        { "reference beyond Unicode", blobOf (R"(<state a="&#x110000;"/>)"), false },
        { "reference to a surrogate", blobOf (R"(<state a="&#xD800;"/>)"), false },
        { "reference to zero", blobOf (R"(<state a="&#0;"/>)"), false },
        { "decimal reference with letters", blobOf (R"(<state a="&#1a;"/>)"), false },
        { "unquoted attribute", blobOf ("<state a=1/>"), false },
        { "space before the tag name", blobOf ("< state/>"), false },
        { "unterminated comment", blobOf ("<!-- <state/>"), false },
        { "unterminated CDATA", blobOf ("<state><![CDATA[ </state>"), false },
        { "binary attribute of negative size", blobOf (R"(<state base64:a="-8.AAEC"/>)"), false },
        { "binary attribute larger than its value", blobOf (R"(<state base64:a="2000000000.AAEC"/>)"), false },
        { "binary size behind references", blobOf (R"(<state base64:a="&#50;&#48;&#48;&#48;000000.A"/>)"), false },
        { "binary size with a sign", blobOf (R"(<state base64:a="+3.AAEC"/>)"), false },
        { "instruction followed by text inside", blobOf ("<state><?pi?>text</state>"), false },
        { "instruction inside", blobOf ("<state><?pi?><a/></state>"), false },
        { "non-ASCII tag name", blobOf ("<st\xc3\xa4te/>"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto restored = readBlob (c.blob);
        EXPECT_FALSE (restored.isAccepted());
        EXPECT_TRUE (restored.linkEnabled);

        if (c.juceRefusesItSafely)
        {
            EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (c.blob.getData(), (int) c.blob.getSize()), nullptr);
        }
    }

    const auto fromNull = StateBlob::read (nullptr, 72, stateType);
    EXPECT_FALSE (fromNull.isAccepted());
    EXPECT_TRUE (fromNull.linkEnabled);
}

TEST (StateBlob, LimitsThemselvesAreAccepted)
{
    const auto deepest = "<state>" + repeated ("<a>", StateBlob::maxDepth - 1) + repeated ("</a>", StateBlob::maxDepth - 1) + "</state>";
    EXPECT_TRUE (readBlob (blobOf (deepest)).isAccepted());

    const auto references = "<state a=\"" + repeated ("&amp;", StateBlob::maxCharacterReferences) + "\"/>";
    EXPECT_TRUE (readBlob (blobOf (references)).isAccepted());

    // The largest text, and the same state written back within the limit.
    const auto prefix = std::string ("<state a=\"");
    const auto suffix = std::string ("\" linkenabled=\"1\"/>");
    const auto filler = std::string ((size_t) StateBlob::maxTextBytes - xmlDeclaration.size() - prefix.size() - suffix.size(), 'x');
    const auto largest = xmlDeclaration + prefix + filler + suffix;
    ASSERT_EQ (largest.size(), (size_t) StateBlob::maxTextBytes);

    const auto restored = readBlob (blobOf (largest));
    ASSERT_TRUE (restored.isAccepted());
    EXPECT_EQ (textOf (writeBlob (restored.tree, true)), largest);
}

// A state whose own save would be refused is refused at once, so that a
// saved project never loses what it restored.
TEST (StateBlob, RefusesAStateThatWouldSaveBeyondTheLimits)
{
    // Each character outside ASCII is written back as a numeric reference.
    const auto wide = "<state a=\"" + repeated ("\xc3\xa9", StateBlob::maxCharacterReferences + 1) + "\"/>";
    EXPECT_FALSE (readBlob (blobOf (wide)).isAccepted());

    const auto narrow = "<state a=\"" + repeated ("\xc3\xa9", StateBlob::maxCharacterReferences) + "\"/>";
    EXPECT_TRUE (readBlob (blobOf (narrow)).isAccepted());

    // Quotes inside single quotes grow to "&quot;" when written back.
    const auto quotes = "<state a='" + std::string ((size_t) StateBlob::maxTextBytes - 20, '"') + "'/>";
    EXPECT_FALSE (readBlob (blobOf (quotes)).isAccepted());
}

TEST (StateBlob, SavedStatesComeBackUnchanged)
{
    const char* states[] = {
        R"(<state mode="x" linkenabled="0"><child/></state>)",
        R"(<STATE a="&#1;&#13;&#10;'&quot;" b='"'><c d="&#x10FFFF;"/><c/></STATE>)",
        R"(<state linkenabled="yes" base64:blob="AAEC" base64:="" base64:bad="!" base64:n="a &amp; b"/>)",
        R"(<state base64:bytes="3.AAEC" base64:empty="0." base64:short="2.A" base64:refs="&#51;.AAEC"/>)",
        R"(<state a="1" a="2"/>)",
    };

    for (const auto* xml : states)
    {
        SCOPED_TRACE (xml);
        const auto first = readBlob (blobOf (xml));
        ASSERT_TRUE (first.isAccepted());

        const auto saved = writeBlob (first.tree, first.linkEnabled);
        const auto second = StateBlob::read (saved.getData(), (int) saved.getSize(), first.tree.getType());
        ASSERT_TRUE (second.isAccepted());
        EXPECT_EQ (second.linkEnabled, first.linkEnabled);
        EXPECT_EQ (writeBlob (second.tree, second.linkEnabled), saved);
    }
}
