// The state blob on its own: its bytes, the restore rules, and the refusal of
// data that the parser could not survive. (Its bytes against JUCE's own
// framing: StateFramingTests.cpp.)
#include "StateTestBlobs.h"
#include "processor/StateBlob.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

using namespace vnxtest;

namespace
{
    // The root element type that readBlob asks for; TagIsComparedWithoutCase shows that read
    // matches it without regard to case.
    const juce::Identifier stateType { "state" };

    StateBlob::Restored readBlob (const juce::MemoryBlock& blob)
    {
        // read takes the length as an int, so the block's size is narrowed here; every blob in
        // these tests is far below the int range.
        return StateBlob::read (blob.getData(), static_cast<int> (blob.getSize()), stateType);
    }

    juce::MemoryBlock writeBlob (const juce::ValueTree& tree, bool linkEnabled)
    {
        juce::MemoryBlock blob;
        // write is handed an existing block and fills it; WriteReplacesTheWholeBlock shows that
        // what the block held before is discarded, not appended to.
        StateBlob::write (tree, linkEnabled, blob);
        return blob;
    }

    juce::ValueTree treeFrom (const std::string& xml)
    {
        return juce::ValueTree::fromXml (juce::String (xml));
    }
}

//==============================================================================
TEST (StateBlob, FreshStateIsTheSeventyTwoByteBlob)
{
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?> <state linkenabled="1"/>)";
    // The XML declaration, one space, then the element: 63 bytes of text.
    ASSERT_EQ (text.size(), 63u);

    // The 8-byte header: the magic in little-endian byte order, then the text length 63 (0x3f) as
    // a little-endian 32-bit word.
    std::string expected { '\x56', '\x43', '\x32', '\x21', '\x3f', '\x00', '\x00', '\x00' };
    expected += text;
    expected += '\0';

    const auto blob = writeBlob (juce::ValueTree (stateType), true);

    // 8 header bytes + 63 text bytes + 1 terminating zero = 72.
    ASSERT_EQ (blob.getSize(), 72u);
    EXPECT_EQ (std::string (static_cast<const char*> (blob.getData()), blob.getSize()), expected);
}

TEST (StateBlob, WriteReplacesTheWholeBlock)
{
    // A zero-filled block of 1000 bytes; if write kept or appended to the old contents, the size
    // would come out above 72.
    juce::MemoryBlock blob (1000, true);
    StateBlob::write (juce::ValueTree (stateType), false, blob);
    EXPECT_EQ (blob.getSize(), 72u);
    // textOf drops the header and the zero byte; a false switch is written as "0".
    EXPECT_EQ (textOf (blob), xmlDeclaration + R"(<state linkenabled="0"/>)");
}

//==============================================================================
TEST (StateBlob, LinkEnabledValues)
{
    struct Case { const char* attributes; bool enabled; };

    // The cases show that "1", "true" and "yes" count as on in any letter case and after leading
    // white space, including a tab and newline given as references, and so does a lone "y"; any
    // other value that is present, even empty, blank or "-1", counts as off.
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
        // Each case is framed as a bare element with no declaration; all of them must be accepted,
        // and only the switch may differ.
        const auto restored = readBlob (blobOf (std::string ("<state ") + c.attributes + "/>"));
        ASSERT_TRUE (restored.isAccepted());
        EXPECT_EQ (restored.linkEnabled, c.enabled);
    }
}

//==============================================================================
// Accepted blobs: the restored tree is the element's.
TEST (StateBlob, AcceptsEveryFramingAndRestoresTheElement)
{
    // The expected tree comes from JUCE's own XML parse of the shared element.
    const auto expected = treeFrom (acceptedElement());

    for (const auto& c : acceptedBlobs())
    {
        SCOPED_TRACE (c.name);
        const auto restored = readBlob (c.blob);
        ASSERT_TRUE (restored.isAccepted());
        EXPECT_TRUE (restored.tree.isEquivalentTo (expected)) << restored.tree.toXmlString();
        // acceptedElement carries linkenabled="0", so every framing must restore the switch as
        // off.
        EXPECT_FALSE (restored.linkEnabled);
    }
}

TEST (StateBlob, TextContentIsDroppedAsValueTreesHaveNone)
{
    // Both text runs, including the one with an entity, are discarded; the child stays as an empty
    // element.
    const auto restored = readBlob (blobOf (R"(<state linkenabled="0">text &amp; more<child>inner</child></state>)"));
    ASSERT_TRUE (restored.isAccepted());
    EXPECT_TRUE (restored.tree.isEquivalentTo (treeFrom (R"(<state linkenabled="0"><child/></state>)")));
}

TEST (StateBlob, TagIsComparedWithoutCase)
{
    const auto upper = readBlob (blobOf (R"(<STATE linkenabled="0"/>)"));
    ASSERT_TRUE (upper.isAccepted());
    // The restored tree keeps the tag as it was written in the blob, not as the requested
    // identifier spells it.
    EXPECT_EQ (upper.tree.getType().toString(), "STATE");
    EXPECT_FALSE (upper.linkEnabled);

    const auto mixed = blobOf ("<sTaTe/>");
    // The case-blind match also holds the other way round: a mixed-case tag matches an upper-case
    // requested type.
    EXPECT_TRUE (StateBlob::read (mixed.getData(), (int) mixed.getSize(), juce::Identifier ("STATE")).isAccepted());

    EXPECT_FALSE (readBlob (blobOf (R"(<other linkenabled="0"/>)")).isAccepted());
    // The whole name must match: a tag that only begins with the requested type is refused.
    EXPECT_FALSE (readBlob (blobOf (R"(<states linkenabled="0"/>)")).isAccepted());
}

//==============================================================================
// Refused blobs: no tree and the switch on.
TEST (StateBlob, RefusesBadBlobs)
{
    for (const auto& c : refusedBlobs())
    {
        SCOPED_TRACE (c.name);
        const auto restored = readBlob (c.blob);
        EXPECT_FALSE (restored.isAccepted());
        // A refusal leaves the switch on, the same as an element without the attribute.
        EXPECT_TRUE (restored.linkEnabled);
    }

    // A null pointer is refused even with a nonzero length.
    const auto fromNull = StateBlob::read (nullptr, 72, stateType);
    EXPECT_FALSE (fromNull.isAccepted());
    EXPECT_TRUE (fromNull.linkEnabled);
}

TEST (StateBlob, LimitsThemselvesAreAccepted)
{
    // maxDepth counts the state element itself: state plus maxDepth - 1 nested levels is accepted,
    // while "one level too deep" in refusedBlobs, with maxDepth nested levels, is refused.
    const auto deepest = "<state>" + repeated ("<a>", StateBlob::maxDepth - 1) + repeated ("</a>", StateBlob::maxDepth - 1) + "</state>";
    EXPECT_TRUE (readBlob (blobOf (deepest)).isAccepted());

    // Exactly maxCharacterReferences references are accepted; "too many references" holds one
    // more.
    const auto references = "<state a=\"" + repeated ("&amp;", StateBlob::maxCharacterReferences) + "\"/>";
    EXPECT_TRUE (readBlob (blobOf (references)).isAccepted());

    // The largest text, and the same state written back within the limit.
    const auto prefix = std::string ("<state a=\"");
    const auto suffix = std::string ("\" linkenabled=\"1\"/>");
    // The filler is sized so that the whole text, declaration included, is exactly maxTextBytes;
    // linkenabled="1" comes last because that is where write puts it.
    const auto filler = std::string ((size_t) StateBlob::maxTextBytes - xmlDeclaration.size() - prefix.size() - suffix.size(), 'x');
    const auto largest = xmlDeclaration + prefix + filler + suffix;
    ASSERT_EQ (largest.size(), (size_t) StateBlob::maxTextBytes);

    const auto restored = readBlob (blobOf (largest));
    ASSERT_TRUE (restored.isAccepted());
    // Writing back with the switch on must give the identical text, so the saved form also stays
    // within maxTextBytes.
    EXPECT_EQ (textOf (writeBlob (restored.tree, true)), largest);
}

// A state whose own save would be refused is refused at once, so that a
// saved project never loses what it restored.
TEST (StateBlob, RefusesAStateThatWouldSaveBeyondTheLimits)
{
    // Each character outside ASCII is written back as a numeric reference.
    const auto wide = "<state a=\"" + repeated ("\xc3\xa9", StateBlob::maxCharacterReferences + 1) + "\"/>";
    // maxCharacterReferences + 1 two-byte characters: the blob itself holds no references, but
    // writing it back would produce one reference for each character, one more than the limit, so
    // it is refused.
    EXPECT_FALSE (readBlob (blobOf (wide)).isAccepted());

    const auto narrow = "<state a=\"" + repeated ("\xc3\xa9", StateBlob::maxCharacterReferences) + "\"/>";
    // One character fewer gives exactly the limit on write, and the blob is accepted.
    EXPECT_TRUE (readBlob (blobOf (narrow)).isAccepted());

    // Quotes inside single quotes grow to "&quot;" when written back.
    const auto quotes = "<state a='" + std::string ((size_t) StateBlob::maxTextBytes - 20, '"') + "'/>";
    // The text is maxTextBytes - 20 + 13 bytes, which is under the limit, but each quote grows to
    // six bytes when written back, far beyond it.
    EXPECT_FALSE (readBlob (blobOf (quotes)).isAccepted());
}

TEST (StateBlob, SavedStatesComeBackUnchanged)
{
    // Control-character and quote references, the highest code point, base64-prefixed attributes
    // with valid and malformed values, and a duplicated attribute.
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
        // Read back with the first tree's own type, because one of the states is spelled "STATE".
        const auto second = StateBlob::read (saved.getData(), (int) saved.getSize(), first.tree.getType());
        ASSERT_TRUE (second.isAccepted());
        EXPECT_EQ (second.linkEnabled, first.linkEnabled);
        // A second save must give the same bytes as the first, so that repeated load and save
        // cycles settle on one form.
        EXPECT_EQ (writeBlob (second.tree, second.linkEnabled), saved);
    }
}
