/*
 * Builds the blobs that the state tests hand to StateBlob::read and to JUCE's binary XML reading.
 * rawBlob writes the framing: a 32-bit magic number, a 32-bit declared text length, and then any
 * bytes at all, with both ints in JUCE's little-endian stream order. blobOf frames text correctly
 * with a terminating zero, and textOf strips that framing off again. acceptedBlobs wraps one
 * element in many framings that must all restore the same tree; refusedBlobs lists broken framing
 * and hostile XML, and marks which ones JUCE itself can refuse without harm. Both lists are built
 * anew on each call.
 */
#pragma once

#include "processor/StateBlob.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vnxtest
{
    /** A blob as the host hands it over: magic, declared text length, then
        the bytes given (text, and whatever follows it). */
    inline juce::MemoryBlock rawBlob (std::uint32_t magic, std::uint32_t declaredLength, const std::string& bytes)
    {
        juce::MemoryOutputStream out;
        // writeInt takes an int, so both words are cast; values with the top bit set, such as
        // 0xffffffff, keep their bit pattern, and the "negative length" cases depend on that.
        out.writeInt (static_cast<int> (magic));
        out.writeInt (static_cast<int> (declaredLength));
        // The bytes are written exactly as given, with no zero added, so each caller decides
        // whether a terminator or trailing junk follows.
        out.write (bytes.data(), bytes.size());
        return out.getMemoryBlock();
    }

    // In stream order this is written as the bytes 56 43 32 21, the header that
    // FreshStateIsTheSeventyTwoByteBlob expects.
    constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!"

    /** A well-framed blob of the given XML text. */
    inline juce::MemoryBlock blobOf (const std::string& text)
    {
        // The declared length excludes the zero byte: "<state/>" gives 8 + 8 + 1 = 17 bytes.
        return rawBlob (stateMagic, static_cast<std::uint32_t> (text.size()), text + '\0');
    }

    /** The XML text of a well-framed blob (without its zero byte). */
    inline std::string textOf (const juce::MemoryBlock& blob)
    {
        // Fewer than 9 bytes leaves no room for the header and the zero byte.
        if (blob.getSize() < 9)
            return {};

        // Skips the 8-byte header and drops the last byte without checking that it is zero; the
        // declared length is never consulted.
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    inline std::string repeated (const std::string& piece, int count)
    {
        std::string result;

        // A count of zero or less gives an empty string.
        for (int i = 0; i < count; ++i)
            result += piece;

        return result;
    }

    // The trailing space is the separator that write puts between the declaration and the element.
    inline const std::string xmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

    //==============================================================================
    // Blobs that both the state blob's own tests and its tests against JUCE's
    // framing read.

    /** The element that every accepted blob below carries. */
    inline std::string acceptedElement()
    {
        // linkenabled="0", plus a child attribute holding an entity and a numeric reference, so
        // that every framing also exercises decoding.
        return R"(<state mode="x" linkenabled="0"><child a="&lt;&#233;"/></state>)";
    }

    struct AcceptedBlob
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    /** Blobs that JUCE's own reading accepts, framed and written in every
        way a host or an older save may hand them over. */
    inline std::vector<AcceptedBlob> acceptedBlobs()
    {
        const auto element = acceptedElement();

        return {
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
    }

    struct RefusedBlob
    {
        const char* name;
        juce::MemoryBlock blob;
        // Only the first group below sets this; StateFramingTests hands only those blobs to JUCE's
        // reading.
        bool juceRefusesItSafely; // the others would crash, hang or mislead JUCE's reading
    };

    /** Blobs to refuse: broken framing, broken XML, and XML that the parser
        could not survive. */
    inline std::vector<RefusedBlob> refusedBlobs()
    {
        // A valid element, so that each of the first cases breaks only the framing.
        const std::string good = R"(<state linkenabled="0"/>)";

        return {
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
    }
}
