#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace vnxtest
{
    /** A blob as the host hands it over: magic, declared text length, then
        the bytes given (text, and whatever follows it). */
    inline juce::MemoryBlock rawBlob (std::uint32_t magic, std::uint32_t declaredLength, const std::string& bytes)
    {
        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (magic));
        out.writeInt (static_cast<int> (declaredLength));
        out.write (bytes.data(), bytes.size());
        return out.getMemoryBlock();
    }

    constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!"

    /** A well-framed blob of the given XML text. */
    inline juce::MemoryBlock blobOf (const std::string& text)
    {
        return rawBlob (stateMagic, static_cast<std::uint32_t> (text.size()), text + '\0');
    }

    /** The XML text of a well-framed blob (without its zero byte). */
    inline std::string textOf (const juce::MemoryBlock& blob)
    {
        if (blob.getSize() < 9)
            return {};

        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    inline std::string repeated (const std::string& piece, int count)
    {
        std::string result;

        for (int i = 0; i < count; ++i)
            result += piece;

        return result;
    }

    inline const std::string xmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
}
