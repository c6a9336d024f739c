#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The plug-in state as the host stores it: the magic "VC2!", the 32-bit
    little-endian length of the XML text, the text on one line and a zero byte.

    Writing gives exactly the bytes of AudioProcessor::copyXmlToBinary, and
    reading follows AudioProcessor::getXmlFromBinary, without needing the
    audio-processor module, so that the reading side can be fuzzed on its own.

    The bytes come from project files and are untrusted. Before JUCE's XML
    parser (which recurses once per nesting level) sees the text, reading
    checks its size, its UTF-8, its nesting depth, its character references
    and the sizes its binary ("base64:") attributes claim in one linear pass,
    and refuses anything it cannot bound. Whatever is refused is bad data:
    the caller switches Link on and keeps its tree.
*/
class StateBlob
{
public:
    /** The Link switch and the musician's settings, each at its default
        unless the blob holds a valid value for it. */
    struct Settings
    {
        bool linkEnabled = true;
        double latencyOffsetMs = 0.0;
        bool startStopSync = false;
    };

    /** What a restore brings: a tree to adopt (invalid when the blob is
        refused) and the settings (all at their defaults when it is refused). */
    struct Restored : Settings
    {
        juce::ValueTree tree;

        bool isAccepted() const { return tree.isValid(); }
    };

    /** The attribute that carries the Link switch, "1" or "0". */
    static constexpr const char* linkEnabledAttribute = "linkenabled";

    /** The output-latency offset in milliseconds, with one decimal ("12.5");
        written only when it is not 0. */
    static constexpr const char* latencyOffsetAttribute = "latencyoffset";

    /** Start and stop with the host: "1"; written only when on. */
    static constexpr const char* startStopSyncAttribute = "startstopsync";

    /** A text larger than this is refused before it is parsed. */
    static constexpr int maxTextBytes = 64 * 1024;

    /** Elements nested deeper than this are refused before they are parsed. */
    static constexpr int maxDepth = 32;

    /** Each character reference makes JUCE's parser copy the attribute value
        read so far; more than this many are refused before parsing. */
    static constexpr int maxCharacterReferences = 4096;

    /** Replaces the content of destData with the blob of the given state tree
        with the Link switch written into its "linkenabled" attribute and each
        other setting into its own attribute when it differs from its default
        (and removed from the tree's attributes when it does not). */
    static void write (const juce::ValueTree& state, const Settings& settings, juce::MemoryBlock& destData);

    /** The same, with the other settings at their defaults. */
    static void write (const juce::ValueTree& state, bool linkEnabled, juce::MemoryBlock& destData);

    /** Reads a blob whose root tag must equal stateType, ignoring case.
        Pure: touches nothing but its arguments, so any bytes may be given. */
    static Restored read (const void* data, int sizeInBytes, const juce::Identifier& stateType);

private:
    static void writeFramed (const juce::XmlElement& xml, juce::MemoryBlock& destData);
    static std::unique_ptr<juce::XmlElement> parseFramed (const void* data, int sizeInBytes);
    static Restored restoreFrom (const juce::XmlElement& xml);
    static bool savesWithinLimits (const Restored& restored);

    StateBlob() = delete;
};
