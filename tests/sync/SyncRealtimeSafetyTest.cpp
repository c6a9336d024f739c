// The audio thread neither allocates nor takes a lock, in any state of the
// synchronisation, while a real peer is in the session. The allocator and the
// lock calls of this binary are replaced by counting ones (AudioThreadCensus).
#include "AudioThreadCensus.h"
#include "HostDriver.h"
#include "PeerSession.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

using namespace synctest;

namespace
{
    std::atomic<void*> sink { nullptr };

    /** What a watched thread does that must be counted: proof that the
        census sees the calls it is meant to see. */
    void allocateAndLock()
    {
        sink.store (new int (1));
        delete static_cast<int*> (sink.load());
        sink.store (std::malloc (16));
        std::free (sink.load());
        std::mutex mutex;
        const std::lock_guard<std::mutex> lock (mutex);
    }
}

TEST (SyncRealtimeSafety, CensusCountsOnlyTheWatchedThread)
{
    const auto before = AudioThreadCensus::counts();

    std::thread ([] {
        AudioThreadCensus::watchThisThread (true);
        allocateAndLock();
        AudioThreadCensus::watchThisThread (false);
    }).join();

    allocateAndLock(); // this thread is not watched

    const auto seen = AudioThreadCensus::counts() - before;
    EXPECT_EQ (seen.allocations, 2);
    EXPECT_EQ (seen.frees, 2);
    EXPECT_EQ (seen.locks, 1);
}

TEST (SyncRealtimeSafety, AudioThreadNeitherAllocatesNorLocks)
{
    TimeCodeGeneratorAudioProcessor processor (false);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    ableton::Link observer (90.0);
    observer.enable (true);
    processor.applyLinkEnabled(); // join now rather than at the first timer tick
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.numPeers() == 1 && observer.numPeers() == 1; }, 10000));

    HostDriver host (processor, HostDriver::Settings {});
    host.onThreadStart = [] { AudioThreadCensus::watchThisThread (true); };
    host.start();

    struct Phase
    {
        const char* what;
        std::function<void()> action;
    };

    const Phase phases[] = {
        { "idle: stopped, never driven", [] {} },
        { "start and drive", [&] { host.setTempo (120.0); host.setPlaying (true); } },
        { "tempo change while driving", [&] { host.setTempo (141.5); } },
        { "loop jump", [&] { host.locate (0.0); } },
        { "stop", [&] { host.setPlaying (false); } },
        { "idle after the stop", [] {} },
        { "drive again", [&] { host.setPlaying (true); } },
        { "a dropout: callbacks 50 ms later for good", [&] { host.delayBy (50000.0); } },
        { "Link switched off while driving", [&] { processor.linkEnabled = false; } },
        { "Link switched on again: a fresh mapping", [&] { processor.linkEnabled = true; } },
        { "blocks back to back: a render the host does not announce", [&] { host.setFreewheel (true); } },
        { "real time again after it", [&] { host.setFreewheel (false); } },
        { "the host marks its blocks non-real-time", [&] { processor.setNonRealtime (true); } },
        { "real time again after that", [&] { processor.setNonRealtime (false); } },
        { "stop while the session changes", [&] { host.setPlaying (false); commitObserverTempo (observer, 100.0); } },
    };

    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.what);
        const auto before = AudioThreadCensus::counts();
        const auto blocksBefore = host.blocksProcessed();

        phase.action();
        vnxtest::pumpMessages (400); // the timer may switch the session meanwhile

        // A busy machine may hold the audio thread back: wait for its blocks.
        EXPECT_TRUE (vnxtest::pumpUntil ([&] { return host.blocksProcessed() - blocksBefore > 20; }, 30000));
        const auto seen = AudioThreadCensus::counts() - before;
        EXPECT_EQ (seen.allocations, 0);
        EXPECT_EQ (seen.frees, 0);
        EXPECT_EQ (seen.locks, 0);

        // Link's commit wakes its own dispatcher thread; shown, not judged.
        std::cout << "  " << phase.what << ": " << (host.blocksProcessed() - blocksBefore) << " blocks, "
                  << seen.signals << " condition-variable signals\n";
    }

    host.stop();
}
