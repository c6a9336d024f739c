// Host-to-Link synchronisation, measured:
//  - the CPU cost of processBlock while driving, stopped and with Link off,
//    beside a block that only clears its buffers and a bare Link capture and
//    commit (per call, median and p99 in ns);
//  - the cost of the synchroniser through its template seam against the same
//    steps written out as direct calls;
//  - the beat accuracy that a real peer sees while the processor is driven at
//    real-time pace with callback jitter (BM_BeatAccuracy prints its table).
#include "PerCallTiming.h"
#include "processor/HostTimeMapping.h"
#include "processor/LinkSynchroniser.h"
#include "processor/RenderPace.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"
#include "sync/HostDriver.h"
#include "sync/PeerSession.h"

#include <benchmark/benchmark.h>

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>
#include <vector>

using namespace synctest;
using namespace vnxbench;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    /** How the calls follow each other: back to back (hot caches, Link's
        threads busy), or one per 256-sample block at 48 kHz with the thread
        asleep in between, as on a host's audio thread. */
    enum class Pace { backToBack, realTime };

    constexpr benchmark::IterationCount callsBackToBack = 200000;
    constexpr benchmark::IterationCount callsAtRealTime = 1500;

    /** Times every call of the body on its own; the setup before each call
        (and at real-time pace the wait for the next block) is not timed.
        Reports the median and p99 per call, and how often the thread was
        preempted, as counters. */
    template <typename Setup, typename Body>
    void timeEachCall (benchmark::State& state, Pace pace, Setup&& setup, Body&& body)
    {
        const auto paced = pace == Pace::realTime;
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        auto nextBlock = std::chrono::steady_clock::now();

        std::vector<double> nanos;
        nanos.reserve (static_cast<size_t> (state.max_iterations));
        const RealtimePriority priority (paced);
        const auto preemptionsBefore = preemptionsSoFar();

        for (auto _ : state)
        {
            setup();

            if (paced)
            {
                nextBlock += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
                std::this_thread::sleep_until (nextBlock);
            }

            const auto start = std::chrono::steady_clock::now();
            body();
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime (took);
            nanos.push_back (took * 1.0e9);
        }

        const auto calls = static_cast<double> (nanos.size());
        const auto s = statsOf (std::move (nanos));
        state.counters["p50_ns"] = s.median;
        state.counters["p99_ns"] = s.p99;
        state.counters["preempted_per_1k"] = static_cast<double> (preemptionsSoFar() - preemptionsBefore) * 1000.0 / calls;

        if (paced)
            state.counters["fifo"] = priority.granted ? 1.0 : 0.0;
    }

    //==============================================================================
    /** A processor whose Link session has joined an observer peer. */
    class Rig
    {
    public:
        Rig()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.setPlayHead (&playHead);
            observer.enable (true);
            processor.applyLinkEnabled();
            joined = vnxtest::pumpUntil ([this] { return processor.link.numPeers() == 1 && observer.numPeers() == 1; }, 15000);
        }

        ~Rig() { processor.setPlayHead (nullptr); }

        TimeCodeGeneratorAudioProcessor processor { false };
        ableton::Link observer { 90.0 };
        vnxtest::ScriptedPlayHead playHead;
        bool joined = false;
    };

    enum class Mode { driving, stopped, linkOff };

    void BM_ProcessBlock (benchmark::State& state, Pace pace, Mode mode)
    {
        Rig rig;
        if (! rig.joined)
        {
            state.SkipWithError ("the observer peer did not join");
            return;
        }

        if (mode == Mode::linkOff)
        {
            rig.processor.linkEnabled = false;
            rig.processor.applyLinkEnabled();
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        const bool playing = mode != Mode::stopped;

        timeEachCall (state, pace,
                      [&]
                      {
                          buffer.setSample (0, 0, 0.0f); // a host's buffer arrives not marked clear
                          rig.playHead.position = vnxtest::hostPosition (playing, position, 120.0,
                                                                         static_cast<double> (position) / sampleRate * 2.0);
                          if (playing)
                              position += blockSize;
                      },
                      [&] { rig.processor.processBlock (buffer, midi); });
    }

    void BM_ClearOnlyBlock (benchmark::State& state, Pace pace)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        timeEachCall (state, pace,
                      [&] { buffer.setSample (0, 0, 0.0f); },
                      [&] { buffer.clear(); midi.clear(); benchmark::DoNotOptimize (buffer.getReadPointer (0)); });
    }

    void BM_TimerOnly (benchmark::State& state, Pace pace)
    {
        timeEachCall (state, pace, [] {}, [] { benchmark::ClobberMemory(); });
    }

    void BM_LinkCaptureCommit (benchmark::State& state, Pace pace)
    {
        Rig rig;
        auto& link = rig.processor.link;

        timeEachCall (state, pace, [] {},
                      [&]
                      {
                          auto s = link.captureAudioSessionState();
                          link.commitAudioSessionState (s);
                      });
    }

    /** A capture and commit that changes the state, so that Link takes its
        whole commit path (an unchanged state returns early). */
    void BM_LinkCaptureChangeCommit (benchmark::State& state, Pace pace)
    {
        Rig rig;
        auto& link = rig.processor.link;
        double tempo = 120.0;

        timeEachCall (state, pace, [&] { tempo = tempo == 120.0 ? 120.5 : 120.0; },
                      [&]
                      {
                          auto s = link.captureAudioSessionState();
                          s.setTempo (tempo, link.clock().micros());
                          link.commitAudioSessionState (s);
                      });
    }

    /** What Link's commit does to tell its own thread about a new state:
        notify a condition variable on which that thread waits (with a
        timeout, as Link's dispatcher does). A reference for the commit rows. */
    void BM_WakeWaitingThread (benchmark::State& state, Pace pace)
    {
        std::mutex mutex;
        std::condition_variable condition;
        std::atomic<bool> running { true };

        std::thread waiter ([&]
        {
            while (running.load())
            {
                std::unique_lock<std::mutex> lock (mutex);
                condition.wait_for (lock, std::chrono::milliseconds (100));
            }
        });

        timeEachCall (state, pace, [] {}, [&] { condition.notify_one(); });

        running.store (false);
        condition.notify_one();
        waiter.join();
    }

    //==============================================================================
    /** The real Link session, mapping and render check, once driven through
        the synchroniser (its template seam) and once by hand. */
    struct DirectRig
    {
        using Mapping = HostTimeMapping<ableton::link::platform::Clock>;
        using Pace = RenderPace<ableton::link::platform::Clock>;

        ableton::Link link { 120.0 };
        Mapping hostTimeFilter;
        Pace renderPace;
        LinkSynchroniser<ableton::Link, Mapping, Pace> synchroniser { link, hostTimeFilter, renderPace };

        void synchronise (const TransportSnapshot& snapshot) { synchroniser.synchronise (snapshot, { true, 0.0, false, sampleRate }); }
    };

    /** The drive steps of a continuous block, written out by hand. */
    void driveDirectly (DirectRig& rig, const TransportSnapshot& snapshot)
    {
        if (! rig.renderPace.keepsRealTime (snapshot.numSamples, sampleRate))
            return;

        rig.hostTimeFilter.setSampleRate (sampleRate);
        const auto hostTime = rig.hostTimeFilter.sampleTimeToHostTime (static_cast<double> (snapshot.samplePosition));
        auto state = rig.link.captureAudioSessionState();
        state.setTempo (snapshot.tempo, hostTime);
        state.forceBeatAtTime (snapshot.ppq, hostTime, 4.0);

        if (state.beatAtTime (hostTime, 4.0) > snapshot.ppq)
            state.forceBeatAtTime (snapshot.ppq, hostTime + std::chrono::microseconds (1), 4.0);

        state.setIsPlaying (true, hostTime);
        rig.link.commitAudioSessionState (state);
    }

    /** The synchroniser through its template seam and the same drive written
        out by hand, called alternately on two rigs of their own, so that
        both see the same machine at the same moments. */
    void BM_SeamVersusDirect (benchmark::State& state)
    {
        DirectRig seamRig, directRig;
        TransportSnapshot snapshot;
        snapshot.isPlaying = true;
        snapshot.hasSamplePosition = true;
        snapshot.numSamples = blockSize;

        // Start driven and with a full filter, as in steady playback.
        for (int i = 0; i < 600; ++i)
        {
            seamRig.synchronise (snapshot);
            directRig.synchronise (snapshot);
            snapshot.samplePosition += blockSize;
        }

        std::vector<double> seamNanos, directNanos;
        seamNanos.reserve (static_cast<size_t> (state.max_iterations));
        directNanos.reserve (static_cast<size_t> (state.max_iterations));
        bool seamFirst = true;

        const auto timed = [] (auto&& body)
        {
            const auto start = std::chrono::steady_clock::now();
            body();
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };

        for (auto _ : state)
        {
            snapshot.samplePosition += blockSize;
            snapshot.ppq = static_cast<double> (snapshot.samplePosition) / sampleRate * 2.0;

            const auto throughSeam = [&] { return timed ([&] { seamRig.synchronise (snapshot); }); };
            const auto direct = [&] { return timed ([&] { driveDirectly (directRig, snapshot); }); };

            double seamSeconds = 0.0, directSeconds = 0.0;
            if (seamFirst)
            {
                seamSeconds = throughSeam();
                directSeconds = direct();
            }
            else
            {
                directSeconds = direct();
                seamSeconds = throughSeam();
            }
            seamFirst = ! seamFirst;

            state.SetIterationTime (seamSeconds + directSeconds);
            seamNanos.push_back (seamSeconds * 1.0e9);
            directNanos.push_back (directSeconds * 1.0e9);
        }

        const auto seam = statsOf (std::move (seamNanos));
        const auto direct = statsOf (std::move (directNanos));
        state.counters["seam_p50_ns"] = seam.median;
        state.counters["direct_p50_ns"] = direct.median;
        state.counters["seam_p99_ns"] = seam.p99;
        state.counters["direct_p99_ns"] = direct.p99;
    }

    template <typename Filter>
    void prepareFilter (Filter&) {}

    void prepareFilter (HostTimeMapping<ableton::link::platform::Clock>& mapping) { mapping.setSampleRate (sampleRate); }

    /** A host-time filter alone, full (512 points), as in steady playback:
        Link's, and the plug-in's own mapping. */
    template <typename Filter>
    void BM_HostTimeFilter (benchmark::State& state, Pace pace)
    {
        Filter filter;
        prepareFilter (filter);
        double sampleTime = 0.0;

        for (int i = 0; i < 600; ++i, sampleTime += blockSize)
            filter.sampleTimeToHostTime (sampleTime);

        timeEachCall (state, pace, [&] { sampleTime += blockSize; },
                      [&] { benchmark::DoNotOptimize (filter.sampleTimeToHostTime (sampleTime)); });
    }

    //==============================================================================
    // Beat accuracy against a real peer.
    struct AccuracyResult
    {
        Stats observer[4];    // |error| in µs: all, steady, after start, after loop jump
        Stats ownSession[4];
        double observerBiasUs = 0.0; // median signed error, all playing blocks
        Stats lateness;       // callback time minus ideal time, µs
        Stats processNanos;   // processBlock while driving, at real-time pace
        double playingSeconds = 0.0;
        bool realtimeThread = false;
        int starts = 0;
        int jumps = 0;
        int superseded = 0;   // blocks whose grid was replaced before the look-up
    };

    const char* const categoryNames[] = { "all playing blocks", "steady (past the first second)",
                                          "first second after a start", "first second after a loop jump" };

    /** One segment of the host's script: a start at a beat and tempo, with
        loop jumps back to that beat every few seconds. */
    struct Segment
    {
        double bpm;
        double startBeat;
    };

    AccuracyResult measureAccuracy (Rig& rig)
    {
        constexpr double lagMicros = 100000.0;    // look a block up once the peer has it
        constexpr double firstSecond = 1.0e6;
        constexpr int playMs = 10000;
        constexpr int loopEveryMs = 2500;

        HostDriver::Settings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.jitterMicros = 250.0;
        settings.spikeChance = 0.005;
        settings.spikeMicros = 1500.0;
        settings.realtimePriority = RealtimePriority::audioThreadPriority;

        rig.processor.setPlayHead (nullptr);
        HostDriver host (rig.processor, settings);

        std::vector<HostDriver::BlockInfo> blocks (20000);
        std::atomic<size_t> recorded { 0 };
        host.onBlock = [&] (const HostDriver::BlockInfo& info)
        {
            const auto i = recorded.load (std::memory_order_relaxed);
            if (i < blocks.size())
            {
                blocks[i] = info;
                recorded.store (i + 1, std::memory_order_release);
            }
        };

        std::vector<double> observerErrors[4], ownErrors[4], signedErrors, lateness, processNanos;
        AccuracyResult result;
        size_t measured = 0;
        bool wasPlaying = false;
        double lastStart = -1.0e18, lastJump = -1.0e18;

        const auto measureDueBlocks = [&]
        {
            const auto now = static_cast<double> (rig.observer.clock().micros().count());
            const auto available = recorded.load (std::memory_order_acquire);
            const auto observerState = rig.observer.captureAppSessionState();
            const auto ownState = rig.processor.link.captureAppSessionState();

            const auto currentSegment = host.anchor().block;

            for (; measured < available && blocks[measured].idealMicros < now - lagMicros; ++measured)
            {
                const auto& b = blocks[measured];

                if (b.playing && ! wasPlaying)
                {
                    lastStart = b.idealMicros;
                    ++result.starts;
                }
                else if (b.playing && b.anchor.afterLocate && b.anchor.block == b.index)
                {
                    lastJump = b.idealMicros;
                    ++result.jumps;
                }

                wasPlaying = b.playing;

                if (! b.playing)
                    continue;

                // A jump, stop or tempo change since this block has replaced
                // its grid in the session: it can no longer be looked up.
                if (b.anchor.block != currentSegment)
                {
                    ++result.superseded;
                    continue;
                }

                const auto time = std::chrono::microseconds (std::llround (b.idealMicros));
                const auto microsPerBeat = 60.0e6 / b.tempo;
                const auto observerError = phaseDifference (observerState.beatAtTime (time, quantum), b.ppq) * microsPerBeat;
                const auto ownError = phaseDifference (ownState.beatAtTime (time, quantum), b.ppq) * microsPerBeat;

                const auto category = b.idealMicros - lastStart < firstSecond ? 2
                                    : (b.idealMicros - lastJump < firstSecond ? 3 : 1);

                for (const auto c : { 0, category })
                {
                    observerErrors[c].push_back (std::abs (observerError));
                    ownErrors[c].push_back (std::abs (ownError));
                }

                signedErrors.push_back (observerError);
                lateness.push_back (b.callMicros - b.idealMicros);
                processNanos.push_back (b.processNanos);
            }
        };

        const auto wait = [&] (int milliseconds)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                vnxtest::pumpMessages (5);
                measureDueBlocks();
            }
        };

        host.start();

        for (const auto segment : { Segment { 120.0, 0.0 }, Segment { 97.3, 5.25 },
                                    Segment { 140.0, 2.5 }, Segment { 120.0, 13.0 } })
        {
            host.setTempo (segment.bpm);
            host.locate (segment.startBeat);
            wait (300);
            host.setPlaying (true);

            for (int played = 0; played < playMs; played += loopEveryMs)
            {
                wait (loopEveryMs);
                if (played + loopEveryMs < playMs)
                    host.locate (segment.startBeat);
            }

            host.setPlaying (false);
            wait (700);
        }

        wait (200);
        result.realtimeThread = host.runsAtRealtimePriority();
        host.stop();

        for (int c = 0; c < 4; ++c)
        {
            result.observer[c] = statsOf (observerErrors[c]);
            result.ownSession[c] = statsOf (ownErrors[c]);
        }

        std::sort (signedErrors.begin(), signedErrors.end());
        result.observerBiasUs = signedErrors.empty() ? 0.0 : signedErrors[signedErrors.size() / 2];
        result.lateness = statsOf (lateness);
        result.processNanos = statsOf (processNanos);
        result.playingSeconds = static_cast<double> (result.observer[0].count) * blockSize / sampleRate;
        return result;
    }

    void printAccuracy (const AccuracyResult& r)
    {
        std::printf ("\nBeat error at %.0f Hz, %d-sample blocks, real-time pace with callback jitter\n"
                     "(0-250 us uniform, 0.5%% of blocks 1.5 ms late), audio thread %s,\n"
                     "%.1f s playing, %d starts, %d loop jumps.\n"
                     "|session beat - host beat| at each block's first-sample time, in us at the block's tempo;\n"
                     "looked up 100 ms after the block, in the observer peer and in the plug-in's own session.\n\n",
                     sampleRate, blockSize, r.realtimeThread ? "SCHED_FIFO" : "not real-time (SCHED_FIFO refused)",
                     r.playingSeconds, r.starts, r.jumps);
        std::printf ("%-34s %7s | %10s %10s %10s | %10s %10s %10s\n", "", "blocks",
                     "peer med", "peer p99", "peer max", "own med", "own p99", "own max");

        for (int c = 0; c < 4; ++c)
        {
            const auto& o = r.observer[c];
            const auto& s = r.ownSession[c];
            std::printf ("%-34s %7zu | %10.1f %10.1f %10.1f | %10.1f %10.1f %10.1f\n", categoryNames[c], o.count,
                         o.median, o.p99, o.max, s.median, s.p99, s.max);
        }

        std::printf ("\n%d blocks were not looked up: a jump or stop within 100 ms after them had replaced their grid.\n",
                     r.superseded);
        std::printf ("Peer's median signed error (session minus host): %.1f us\n", r.observerBiasUs);
        std::printf ("Callback lateness (call time - first-sample time), us: median %.1f, p99 %.1f, max %.1f\n"
                     "(the filter estimates when the callbacks ran, so the session sits about the callbacks' mean\n"
                     "lateness behind the host: that is the median error above)\n",
                     r.lateness.median, r.lateness.p99, r.lateness.max);
        std::printf ("processBlock while driving at real-time pace, ns: median %.0f, p99 %.0f, max %.0f (%zu blocks)\n\n",
                     r.processNanos.median, r.processNanos.p99, r.processNanos.max, r.processNanos.count);
    }

    void BM_BeatAccuracy (benchmark::State& state)
    {
        for (auto _ : state)
        {
            Rig rig;
            if (! rig.joined)
            {
                state.SkipWithError ("the observer peer did not join");
                return;
            }

            const auto r = measureAccuracy (rig);
            printAccuracy (r);

            state.counters["all_p99_us"] = r.observer[0].p99;
            state.counters["start_p99_us"] = r.observer[2].p99;
            state.counters["jump_p99_us"] = r.observer[3].p99;
            state.counters["driving_p99_ns"] = r.processNanos.p99;
        }
    }
}

// Every per-call row runs back to back and at real-time pace.
template <typename Fn>
static void registerPerCall (const std::string& name, Fn fn)
{
    benchmark::RegisterBenchmark ((name + "/back_to_back").c_str(), fn, Pace::backToBack)
        ->UseManualTime()->Iterations (callsBackToBack);
    benchmark::RegisterBenchmark ((name + "/real_time_pace").c_str(), fn, Pace::realTime)
        ->UseManualTime()->Iterations (callsAtRealTime);
}

static const int registered = []
{
    registerPerCall ("timer_only", BM_TimerOnly);
    registerPerCall ("clear_only_block", BM_ClearOnlyBlock);
    registerPerCall ("link_capture_commit", BM_LinkCaptureCommit);
    registerPerCall ("link_capture_settempo_commit", BM_LinkCaptureChangeCommit);
    registerPerCall ("wake_waiting_thread", BM_WakeWaitingThread);
    registerPerCall ("host_time_filter_512", BM_HostTimeFilter<ableton::link::HostTimeFilter<ableton::link::platform::Clock>>);
    registerPerCall ("host_time_mapping_512", BM_HostTimeFilter<HostTimeMapping<ableton::link::platform::Clock>>);
    registerPerCall ("processBlock_driving", [] (benchmark::State& s, Pace p) { BM_ProcessBlock (s, p, Mode::driving); });
    registerPerCall ("processBlock_stopped", [] (benchmark::State& s, Pace p) { BM_ProcessBlock (s, p, Mode::stopped); });
    registerPerCall ("processBlock_link_off", [] (benchmark::State& s, Pace p) { BM_ProcessBlock (s, p, Mode::linkOff); });

    benchmark::RegisterBenchmark ("synchronise_seam_vs_direct/back_to_back", BM_SeamVersusDirect)
        ->UseManualTime()->Iterations (callsBackToBack);
    benchmark::RegisterBenchmark ("beat_accuracy/real_peer", BM_BeatAccuracy)
        ->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
    return 0;
}();
