#include "StateBlob.h"

#include "LatencyOffset.h"
#include "NumberText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace
{
    // "VC2!" as a little-endian 32-bit value: JUCE's tag for an XML blob.
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;

    // The magic and the text length come before the text; a zero byte ends it.
    constexpr int headerBytes = 8;
    constexpr int frameBytes = headerBytes + 1;

    size_t lengthUpToZero (const char* text, size_t maxBytes)
    {
        const auto* zero = static_cast<const char*> (std::memchr (text, 0, maxBytes));
        return zero != nullptr ? static_cast<size_t> (zero - text) : maxBytes;
    }

    /** Well-formed UTF-8 only: JUCE's decoder would read an overlong form of
        '<' as a '<', so the byte-wise check below needs canonical text. */
    bool isStrictUtf8 (const char* text, size_t size)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (text);

        for (size_t i = 0; i < size;)
        {
            const juce::uint32 lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            juce::uint32 smallest = 0, codePoint = 0;

            if ((lead & 0xe0) == 0xc0)       { extra = 1; smallest = 0x80;    codePoint = lead & 0x1f; }
            else if ((lead & 0xf0) == 0xe0)  { extra = 2; smallest = 0x800;   codePoint = lead & 0x0f; }
            else if ((lead & 0xf8) == 0xf0)  { extra = 3; smallest = 0x10000; codePoint = lead & 0x07; }
            else                             return false;

            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const juce::uint32 next = bytes[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3f);
            }

            if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    /** One linear pass over the XML text, without recursion, that accepts only
        a strict, well-formed subset of what JUCE's XmlDocument reads: elements
        with ASCII names, quoted attributes, text, the five named and the
        numeric character references, comments, CDATA, and processing
        instructions before the root. For such text JUCE's parser takes the
        same path, so the nesting depth and the number of references counted
        here bound its recursion and its work. Document type declarations
        (whose entities JUCE expands recursively) and everything else are
        refused. */
    class XmlTextCheck
    {
    public:
        XmlTextCheck (const char* text, size_t size) : pos (text), end (text + size) {}

        bool passes()
        {
            if (! skipMiscellany() || ! isAtStartTag())
                return false;

            do
            {
                if (! readNextItem())
                    return false;
            } while (depth > 0);

            // JUCE stops reading after the root element, and so does this check.
            return true;
        }

    private:
        const char* pos;
        const char* const end;
        int depth = 0;
        int references = 0;

        static bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        size_t remaining() const { return static_cast<size_t> (end - pos); }

        bool startsWith (const char* literal) const
        {
            const auto length = std::strlen (literal);
            return remaining() >= length && std::memcmp (pos, literal, length) == 0;
        }

        bool isAtStartTag() const { return remaining() >= 2 && pos[0] == '<' && isNameChar (pos[1]); }

        /** Moves past the next occurrence of the terminator, searched from
            skip bytes on (as JUCE does); false when there is none. */
        bool skipPast (size_t skip, const char* terminator)
        {
            const auto length = std::strlen (terminator);

            for (auto* p = pos + skip; static_cast<size_t> (end - p) >= length; ++p)
            {
                if (std::memcmp (p, terminator, length) == 0)
                {
                    pos = p + length;
                    return true;
                }
            }

            return false;
        }

        bool skipCommentOrInstruction()
        {
            if (startsWith ("<!--"))
                return skipPast (4, "-->");

            if (startsWith ("<?"))
                return skipPast (2, "?>");

            return false;
        }

        /** White space, comments and processing instructions before the root. */
        bool skipMiscellany()
        {
            for (;;)
            {
                while (pos != end && isSpace (*pos))
                    ++pos;

                if (pos == end || *pos != '<' || remaining() < 2 || (pos[1] != '?' && pos[1] != '!'))
                    return true;

                if (! skipCommentOrInstruction())
                    return false;
            }
        }

        void skipSpaces()
        {
            while (pos != end && isSpace (*pos))
                ++pos;
        }

        /** An ASCII name that JUCE would end at the same byte. */
        bool readName()
        {
            const auto* start = pos;

            while (pos != end && isNameChar (*pos))
                ++pos;

            return pos != start && (pos == end || static_cast<unsigned char> (*pos) < 0x80);
        }

        bool readNextItem()
        {
            if (pos == end)
                return false;

            if (isAtStartTag())
                return readStartTag();

            if (startsWith ("</"))
                return readEndTag();

            if (startsWith ("<![CDATA["))
                return skipPast (9, "]]>");

            // No processing instructions inside elements: followed by text,
            // one sends JUCE's reading of the content round in a loop forever.
            if (startsWith ("<!--"))
                return skipPast (4, "-->");

            if (*pos == '<')
                return false;

            if (*pos == '&')
            {
                juce::uint32 ignored = 0;
                return readReference (ignored);
            }

            ++pos;
            return true;
        }

        bool readStartTag()
        {
            ++pos;

            if (! readName() || depth + 1 > StateBlob::maxDepth)
                return false;

            for (;;)
            {
                skipSpaces();

                if (pos == end)
                    return false;

                if (*pos == '>')
                {
                    ++pos;
                    ++depth;
                    return true;
                }

                if (*pos == '/')
                {
                    if (remaining() < 2 || pos[1] != '>')
                        return false;

                    pos += 2;
                    return true;
                }

                if (! readAttribute())
                    return false;
            }
        }

        bool readAttribute()
        {
            const auto* name = pos;

            if (! readName())
                return false;

            const auto isBinary = std::string_view (name, static_cast<size_t> (pos - name)).rfind ("base64:", 0) == 0;

            skipSpaces();

            if (pos == end || *pos != '=')
                return false;

            ++pos;
            skipSpaces();

            if (pos == end || (*pos != '"' && *pos != '\''))
                return false;

            const auto quote = *pos++;

            // The value as JUCE reads it, kept only where it matters; bytes and
            // characters outside ASCII stand as bytes that are neither digits
            // nor dots.
            std::string binaryValue;

            while (pos != end && *pos != quote)
            {
                juce::uint32 character = static_cast<unsigned char> (*pos);

                if (*pos == '&')
                {
                    if (! readReference (character))
                        return false;
                }
                else
                {
                    ++pos;
                }

                if (isBinary)
                    binaryValue += character < 0x80 ? static_cast<char> (character) : '\x80';
            }

            if (pos == end)
                return false;

            ++pos;
            return ! isBinary || isBoundedBinaryValue (binaryValue);
        }

        /** ValueTree::fromXml decodes an attribute named "base64:..." whose
            value holds a '.' as binary data, first allocating as many bytes as
            the number before the dot says, whatever follows it (a negative
            number asks for nearly 2^64). Accept only a plain decimal number
            no larger than the value itself, as JUCE writes it. */
        static bool isBoundedBinaryValue (std::string_view value)
        {
            const auto dot = value.find ('.');

            if (dot == std::string_view::npos)
                return true; // kept as text

            if (dot == 0 || dot > 9)
                return false;

            size_t size = 0;

            for (const auto c : value.substr (0, dot))
            {
                if (c < '0' || c > '9')
                    return false;

                size = size * 10 + static_cast<size_t> (c - '0');
            }

            return size <= value.size();
        }

        /** JUCE skips from "</" to the next '>' without checking the name. */
        bool readEndTag()
        {
            if (! skipPast (2, ">"))
                return false;

            --depth;
            return true;
        }

        /** Reads a character reference into the character it stands for. */
        bool readReference (juce::uint32& character)
        {
            if (++references > StateBlob::maxCharacterReferences)
                return false;

            ++pos;

            struct Named { const char* name; char character; };

            // JUCE compares these names without regard to case.
            for (const auto& named : { Named { "amp;", '&' }, Named { "quot;", '"' }, Named { "apos;", '\'' },
                                       Named { "lt;", '<' }, Named { "gt;", '>' } })
            {
                if (startsWithIgnoringAsciiCase (named.name))
                {
                    pos += std::strlen (named.name);
                    character = static_cast<juce::uint32> (named.character);
                    return true;
                }
            }

            return readNumericReference (character);
        }

        bool startsWithIgnoringAsciiCase (const char* lowerCaseLiteral) const
        {
            const auto length = std::strlen (lowerCaseLiteral);

            if (remaining() < length)
                return false;

            for (size_t i = 0; i < length; ++i)
            {
                const auto c = pos[i];
                const auto lower = c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;

                if (lower != lowerCaseLiteral[i])
                    return false;
            }

            return true;
        }

        static int digitValue (char c, bool isHex)
        {
            if (c >= '0' && c <= '9')  return c - '0';
            if (! isHex)               return -1;
            if (c >= 'a' && c <= 'f')  return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')  return c - 'A' + 10;
            return -1;
        }

        bool readNumericReference (juce::uint32& codePoint)
        {
            if (pos == end || *pos++ != '#')
                return false;

            const auto isHex = pos != end && (*pos == 'x' || *pos == 'X');

            if (isHex)
                ++pos;

            const auto maxDigits = isHex ? 6 : 7;
            codePoint = 0;
            int digits = 0;

            for (; pos != end && *pos != ';'; ++pos)
            {
                const auto value = digitValue (*pos, isHex);

                if (value < 0 || ++digits > maxDigits)
                    return false;

                codePoint = codePoint * (isHex ? 16u : 10u) + static_cast<juce::uint32> (value);
            }

            if (pos == end || digits == 0)
                return false;

            ++pos;
            return codePoint != 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
        }
    };

    /** The text's checks, before any parsing. */
    bool isBoundedXmlText (const char* text, size_t size)
    {
        return size > 0
            && size <= static_cast<size_t> (StateBlob::maxTextBytes)
            && isStrictUtf8 (text, size)
            && XmlTextCheck (text, size).passes();
    }

    double restoredLatencyOffset (const juce::XmlElement& xml)
    {
        if (! xml.hasAttribute (StateBlob::latencyOffsetAttribute))
            return LatencyOffset::defaultMs;

        const auto number = NumberText::parse (xml.getStringAttribute (StateBlob::latencyOffsetAttribute).toStdString());
        return LatencyOffset::validated (number.value_or (LatencyOffset::defaultMs)).value_or (LatencyOffset::defaultMs);
    }

    bool restoredStartStopSync (const juce::XmlElement& xml)
    {
        return xml.getStringAttribute (StateBlob::startStopSyncAttribute) == "1";
    }

    /** An attribute set to the value, or removed when the value is the
        default: a setting never changed saves no attribute. */
    void setOrRemove (juce::XmlElement& xml, const char* name, bool isDefault, const juce::String& value)
    {
        if (isDefault)
            xml.removeAttribute (name);
        else
            xml.setAttribute (name, value);
    }

    /** Value trees have no text nodes (fromXml would assert on them). */
    void removeTextElements (juce::XmlElement& xml)
    {
        xml.deleteAllTextElements();

        for (auto* child : xml.getChildIterator())
            removeTextElements (*child); // depth already bounded by the text check
    }
}

//==============================================================================
void StateBlob::write (const juce::ValueTree& state, const Settings& settings, juce::MemoryBlock& destData)
{
    jassert (state.isValid());

    if (auto xml = state.createXml())
    {
        xml->setAttribute (linkEnabledAttribute, settings.linkEnabled ? 1 : 0);

        const auto offset = LatencyOffset::validated (settings.latencyOffsetMs).value_or (LatencyOffset::defaultMs);
        setOrRemove (*xml, latencyOffsetAttribute, offset == LatencyOffset::defaultMs, juce::String (offset, 1));
        setOrRemove (*xml, startStopSyncAttribute, ! settings.startStopSync, "1");

        writeFramed (*xml, destData);
    }
}

void StateBlob::write (const juce::ValueTree& state, bool linkEnabled, juce::MemoryBlock& destData)
{
    Settings settings;
    settings.linkEnabled = linkEnabled;
    write (state, settings, destData);
}

StateBlob::Restored StateBlob::read (const void* data, int sizeInBytes, const juce::Identifier& stateType)
{
    if (auto xml = parseFramed (data, sizeInBytes))
    {
        if (xml->getTagName().equalsIgnoreCase (stateType.toString()))
        {
            removeTextElements (*xml);
            auto restored = restoreFrom (*xml);

            if (savesWithinLimits (restored))
                return restored;
        }
    }

    return {};
}

//==============================================================================
// The same bytes as AudioProcessor::copyXmlToBinary.
void StateBlob::writeFramed (const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    {
        juce::MemoryOutputStream out (destData, false);
        out.writeInt (static_cast<int> (xmlBlobMagic));
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    const auto textLength = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (destData.getSize() - frameBytes));
    std::memcpy (static_cast<char*> (destData.getData()) + 4, &textLength, sizeof (textLength));
}

// The rules of AudioProcessor::getXmlFromBinary, with the text checked
// before it reaches the parser.
std::unique_ptr<juce::XmlElement> StateBlob::parseFramed (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < frameBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlobMagic)
        return {};

    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    // Cut at the bytes present and at the first zero; look no further than
    // one byte past the largest text accepted.
    const auto* text = bytes + headerBytes;
    const auto present = static_cast<size_t> (std::min (declaredLength, sizeInBytes - headerBytes));
    const auto length = lengthUpToZero (text, std::min (present, static_cast<size_t> (maxTextBytes) + 1));

    if (! isBoundedXmlText (text, length))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (length)));
}

StateBlob::Restored StateBlob::restoreFrom (const juce::XmlElement& xml)
{
    Restored restored;
    restored.tree = juce::ValueTree::fromXml (xml);
    restored.linkEnabled = xml.getBoolAttribute (linkEnabledAttribute, true);
    restored.latencyOffsetMs = restoredLatencyOffset (xml);
    restored.startStopSync = restoredStartStopSync (xml);
    return restored;
}

// Whatever is accepted must come back from its own save: a state that saves
// beyond the limits (references and size grow when written) is refused now.
bool StateBlob::savesWithinLimits (const Restored& restored)
{
    juce::MemoryBlock saved;
    write (restored.tree, restored, saved);

    return saved.getSize() > frameBytes
        && isBoundedXmlText (static_cast<const char*> (saved.getData()) + headerBytes, saved.getSize() - frameBytes);
}
