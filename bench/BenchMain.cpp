// The main of every benchmark program. The programs enable Link, which
// multicasts on every interface: they run only where loopback is the only
// interface up (scripts/netns-run.sh).
#include "support/NetworkGuard.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    vnxtest::refuseUnlessNetworkIsolated (argc > 0 ? argv[0] : "benchmark");

    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
