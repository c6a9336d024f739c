// The main of every test binary: refuses to run outside a private network
// namespace, then runs the tests on a JUCE message thread (this thread).
#include "NetworkGuard.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    vnxtest::refuseUnlessNetworkIsolated (argc > 0 ? argv[0] : "test");
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
