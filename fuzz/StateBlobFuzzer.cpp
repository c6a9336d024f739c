// Any bytes given to the state restore, as a project file could hold them.
// A restore must neither crash, hang nor allocate without bound, a refused
// blob must switch Link on with the other settings at their defaults, every
// restored setting must be valid, and whatever is accepted must come back
// from its own save with the same settings and then save to the same bytes
// again.
#include "processor/LatencyOffset.h"
#include "processor/StateBlob.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
    juce::MemoryBlock saved (const StateBlob::Restored& restored)
    {
        juce::MemoryBlock blob;
        StateBlob::write (restored.tree, restored, blob);
        return blob;
    }

    void require (bool condition)
    {
        if (! condition)
            std::abort();
    }

    bool sameSettings (const StateBlob::Settings& a, const StateBlob::Settings& b)
    {
        return a.linkEnabled == b.linkEnabled && a.latencyOffsetMs == b.latencyOffsetMs && a.startStopSync == b.startStopSync;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    const auto first = StateBlob::read (data, static_cast<int> (size), juce::Identifier ("state"));

    if (! first.isAccepted())
    {
        require (sameSettings (first, StateBlob::Settings {}));
        return 0;
    }

    require (LatencyOffset::validated (first.latencyOffsetMs) == first.latencyOffsetMs);

    const auto blob = saved (first);
    const auto second = StateBlob::read (blob.getData(), static_cast<int> (blob.getSize()), first.tree.getType());

    require (second.isAccepted());
    require (sameSettings (second, first));
    require (saved (second) == blob);
    return 0;
}
