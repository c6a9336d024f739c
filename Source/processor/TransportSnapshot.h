#pragma once

#include <cstdint>

/** The host transport as one audio block sees it, handed from the play-head
    capture to the Link synchronisation. Built on the stack every block. */
struct TransportSnapshot
{
    bool isPlaying = false;          // playing or recording
    bool hasSamplePosition = false;
    std::int64_t samplePosition = 0; // samples; 0 when the host gave none
    double seconds = 0.0;            // (samplePosition + 1) / sample rate
    double tempo = 120.0;            // BPM, always finite and positive
    double ppq = 0.0;                // quarter-note beats, always finite
    int numSamples = 0;
    bool nonRealtime = false;        // the host renders offline (an export or bounce)
};
