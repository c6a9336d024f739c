// What the plug-in costs, per call: processBlock in each transport state at
// 64- and 512-sample blocks beside its two floors (a block that only clears
// its buffers, a bare Link capture and commit), the editor's paint, and the
// state save and restore. Every row is timed back to back (hot caches) and,
// where it runs periodically, at its real pace with the thread asleep in
// between (cold caches, as on a host's audio or message thread). Parts of a
// driving block are timed alone: Link's commit of a changed state, Link's
// host-time filter and the plug-in's host-time mapping (its previous one
// beside it, on the same calls). The last row prints everything as one table
// with the targets: processBlock p99 under 13 µs (1 % of a 64-sample block at
// 48 kHz), paint under 1 ms (2.5 % of a 40 ms frame).
#include "PerCallTiming.h"
#include "PreviousHostTimeMapping.h"
#include "processor/HostTimeMapping.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <benchmark/benchmark.h>

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vnxbench;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double processBlockTargetMicros = 13.0;
    constexpr double paintTargetMicros = 1000.0;
    constexpr double noTarget = 0.0;

    using Period = std::chrono::nanoseconds;
    constexpr Period backToBack { 0 };

    Period blockPeriod (int blockSize)
    {
        return std::chrono::duration_cast<Period> (std::chrono::duration<double> (blockSize / sampleRate));
    }

    //==============================================================================
    /** The rows measured so far, printed as one table by the last benchmark. */
    class CostTable
    {
    public:
        struct Row
        {
            Stats hot, paced;
            bool hasPaced = false;
            double targetMicros = noTarget;
        };

        static CostTable& get()
        {
            static CostTable table;
            return table;
        }

        void record (const std::string& name, bool paced, const Stats& stats, double targetMicros)
        {
            if (rows.find (name) == rows.end())
                order.push_back (name);

            auto& row = rows[name];
            (paced ? row.paced : row.hot) = stats;
            row.hasPaced = row.hasPaced || paced;
            row.targetMicros = targetMicros;
        }

        void print() const
        {
            std::printf ("\n%-38s %10s %10s %10s %10s %8s  %s\n", "per call, µs", "hot p50", "hot p99",
                         "paced p50", "paced p99", "target", "p99 within target");

            for (const auto& name : order)
            {
                const auto& row = rows.at (name);
                std::printf ("%-38s %10.2f %10.2f ", name.c_str(), row.hot.median, row.hot.p99);

                if (row.hasPaced)
                    std::printf ("%10.2f %10.2f ", row.paced.median, row.paced.p99);
                else
                    std::printf ("%10s %10s ", "-", "-");

                if (row.targetMicros > 0.0)
                {
                    const auto worst = row.hasPaced ? std::max (row.hot.p99, row.paced.p99) : row.hot.p99;
                    std::printf ("%8.0f  %s\n", row.targetMicros, worst < row.targetMicros ? "yes" : "NO");
                }
                else
                {
                    std::printf ("%8s  %s\n", "-", "-");
                }
            }

            std::printf ("(hot: calls back to back; paced: one call per block or frame period, on a "
                         "SCHED_FIFO thread where allowed, caches cold)\n\n");
        }

    private:
        std::map<std::string, Row> rows;
        std::vector<std::string> order;
    };

    /** Times every call of the body on its own; the setup before each call,
        and when paced the sleep until the next period, is not timed. */
    template <typename Setup, typename Body>
    Stats timeEachCall (benchmark::State& state, Period period, Setup&& setup, Body&& body)
    {
        const auto paced = period > Period::zero();
        const RealtimePriority priority (paced);
        auto next = std::chrono::steady_clock::now();

        std::vector<double> micros;
        micros.reserve (static_cast<size_t> (state.max_iterations));

        for (auto _ : state)
        {
            setup();

            if (paced)
            {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }

            const auto start = std::chrono::steady_clock::now();
            body();
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime (took);
            micros.push_back (took * 1.0e6);
        }

        const auto stats = statsOf (std::move (micros));
        state.counters["p50_us"] = stats.median;
        state.counters["p99_us"] = stats.p99;
        return stats;
    }

    //==============================================================================
    /** A prepared processor whose Link session has joined an observer peer,
        with a host play-head and a block's buffers. */
    class Rig
    {
    public:
        explicit Rig (int blockSizeToUse)
            : blockSize (blockSizeToUse), buffer (2, blockSizeToUse)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.setPlayHead (&playHead);
            observer.enable (true);
            processor.applyLinkEnabled();
            joined = vnxtest::pumpUntil ([this] { return processor.link.numPeers() == 1; }, 15000);
        }

        ~Rig() { processor.setPlayHead (nullptr); }

        /** Sets what the host reports for the next block; a playing host
            moves on by one block. */
        void nextPosition (bool playing)
        {
            playHead.position = vnxtest::hostPosition (playing, position, 120.0,
                                                       static_cast<double> (position) / sampleRate * 2.0);
            if (playing)
                position += blockSize;
        }

        void process()
        {
            buffer.setSample (0, 0, 0.0f); // a host's buffer arrives not marked clear
            processor.processBlock (buffer, midi);
        }

        TimeCodeGeneratorAudioProcessor processor { false };
        ableton::Link observer { 90.0 };
        vnxtest::ScriptedPlayHead playHead;
        int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        bool joined = false;
    };

    enum class Transport { linkOff, stopped, starting, driving };

    Stats processBlockCost (benchmark::State& state, Period period, int blockSize, Transport transport)
    {
        Rig rig (blockSize);

        if (! rig.joined)
        {
            state.SkipWithError ("the observer peer did not join");
            return {};
        }

        if (transport == Transport::linkOff)
        {
            rig.processor.linkEnabled = false;
            rig.processor.applyLinkEnabled();
        }

        // Steady state first: while driving, the filter holds its 512 points.
        const auto playing = transport != Transport::stopped;
        for (int i = 0; i < 600; ++i)
        {
            rig.nextPosition (playing);
            rig.process();
        }

        return timeEachCall (state, period,
                             [&]
                             {
                                 if (transport == Transport::starting)
                                 {
                                     // A stopped block (the stop is committed); the
                                     // host then starts one block further on.
                                     rig.nextPosition (false);
                                     rig.process();
                                     rig.position += rig.blockSize;
                                 }
                                 rig.nextPosition (playing);
                             },
                             [&] { rig.process(); });
    }

    Stats clearOnlyCost (benchmark::State& state, Period period, int blockSize)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        return timeEachCall (state, period,
                             [&] { buffer.setSample (0, 0, 0.0f); },
                             [&]
                             {
                                 buffer.clear();
                                 midi.clear();
                                 benchmark::DoNotOptimize (buffer.getReadPointer (0));
                             });
    }

    Stats captureCommitCost (benchmark::State& state, Period period)
    {
        Rig rig (64);
        auto& link = rig.processor.link;

        return timeEachCall (state, period, [] {},
                             [&]
                             {
                                 auto session = link.captureAudioSessionState();
                                 link.commitAudioSessionState (session);
                             });
    }

    /** A capture and commit that changes the state (the tempo), so that
        Link takes its whole commit path, as every driving block does. */
    Stats changedCommitCost (benchmark::State& state, Period period)
    {
        Rig rig (64);
        auto& link = rig.processor.link;
        double tempo = 120.0;

        return timeEachCall (state, period, [&] { tempo = tempo == 120.0 ? 120.5 : 120.0; },
                             [&]
                             {
                                 auto session = link.captureAudioSessionState();
                                 session.setTempo (tempo, link.clock().micros());
                                 link.commitAudioSessionState (session);
                             });
    }

    /** A host-time filter full (512 points), as while driving: Link's. */
    template <typename Filter>
    Stats hostTimeFilterCost (benchmark::State& state, Period period)
    {
        Filter filter;
        double sampleTime = 0.0;

        for (int i = 0; i < 600; ++i, sampleTime += 64.0)
            filter.sampleTimeToHostTime (sampleTime);

        return timeEachCall (state, period, [&] { sampleTime += 64.0; },
                             [&] { benchmark::DoNotOptimize (filter.sampleTimeToHostTime (sampleTime)); });
    }

    /** Reads Link's platform clock, as the mappings do in the plug-in, but
        hands them a time at the pace of real time (a 64-sample block later
        each call, 0-250 µs late), so that every call, even back to back,
        takes the path of a real-time callback. */
    struct PacedClock
    {
        const std::int64_t* scripted = nullptr;

        std::chrono::microseconds micros() const
        {
            benchmark::DoNotOptimize (ableton::link::platform::Clock().micros());
            return std::chrono::microseconds (*scripted);
        }
    };

    /** The plug-in's previous and current host-time mappings, in steady state. */
    template <typename Mapping>
    Stats hostTimeMappingCost (benchmark::State& state, Period period)
    {
        std::int64_t now = 1'000'000'000;
        std::uint32_t random = 1;
        double sampleTime = 0.0;
        Mapping mapping (PacedClock { &now });
        mapping.setSampleRate (sampleRate);

        const auto nextBlock = [&]
        {
            random = random * 1664525u + 1013904223u;
            sampleTime += 64.0;
            now = 1'000'000'000 + std::llround (sampleTime * 1.0e6 / sampleRate) + (random >> 8) % 250;
        };

        for (int i = 0; i < 20000; ++i, nextBlock())
            mapping.sampleTimeToHostTime (sampleTime);

        return timeEachCall (state, period, nextBlock,
                             [&] { benchmark::DoNotOptimize (mapping.sampleTimeToHostTime (sampleTime)); });
    }

    Stats paintCost (benchmark::State& state, Period period, bool playing)
    {
        Rig rig (512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditor());
        juce::Image canvas (juce::Image::ARGB, 340, 190, true, juce::SoftwareImageType());

        // A playing host on a beat (full flash), or a stopped one; the
        // editor's timer takes it up, and the first paints load the fonts.
        rig.position = 0;
        rig.nextPosition (playing);
        rig.process();
        vnxtest::pumpMessages (120);

        const auto paint = [&]
        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, false);
        };

        for (int i = 0; i < 10; ++i)
            paint();

        return timeEachCall (state, period, [] {}, paint);
    }

    Stats stateSaveCost (benchmark::State& state)
    {
        TimeCodeGeneratorAudioProcessor processor (false);
        juce::MemoryBlock blob;

        return timeEachCall (state, backToBack, [] {}, [&] { processor.getStateInformation (blob); });
    }

    Stats stateRestoreCost (benchmark::State& state)
    {
        TimeCodeGeneratorAudioProcessor processor (false);
        juce::MemoryBlock fresh;
        processor.getStateInformation (fresh);
        const auto size = static_cast<int> (fresh.getSize());

        return timeEachCall (state, backToBack, [] {}, [&] { processor.setStateInformation (fresh.getData(), size); });
    }

    //==============================================================================
    using RowFunction = std::function<Stats (benchmark::State&, Period)>;

    void registerRow (const std::string& name, RowFunction fn, double targetMicros,
                      benchmark::IterationCount hotCalls, Period period = backToBack,
                      benchmark::IterationCount pacedCalls = 0)
    {
        benchmark::RegisterBenchmark ((name + "/back_to_back").c_str(),
                                      [=] (benchmark::State& state)
                                      { CostTable::get().record (name, false, fn (state, backToBack), targetMicros); })
            ->UseManualTime()->Iterations (hotCalls);

        if (period > Period::zero())
            benchmark::RegisterBenchmark ((name + "/real_time_pace").c_str(),
                                          [=] (benchmark::State& state)
                                          { CostTable::get().record (name, true, fn (state, period), targetMicros); })
                ->UseManualTime()->Iterations (pacedCalls);
    }

    const int registered = []
    {
        for (const int blockSize : { 64, 512 })
        {
            const auto suffix = " " + std::to_string (blockSize);
            const auto period = blockPeriod (blockSize);
            const benchmark::IterationCount paced = blockSize == 64 ? 1500 : 500;

            const std::pair<const char*, Transport> states[] = { { "processBlock link off", Transport::linkOff },
                                                                 { "processBlock stopped", Transport::stopped },
                                                                 { "processBlock starting", Transport::starting },
                                                                 { "processBlock driving", Transport::driving } };

            for (const auto& [name, transport] : states)
                registerRow (name + suffix,
                             [blockSize, transport = transport] (benchmark::State& s, Period p)
                             { return processBlockCost (s, p, blockSize, transport); },
                             processBlockTargetMicros, 20000, period, paced);

            registerRow ("floor: clear-only block" + suffix,
                         [blockSize] (benchmark::State& s, Period p) { return clearOnlyCost (s, p, blockSize); },
                         noTarget, 20000, period, paced);
        }

        registerRow ("floor: Link capture + commit", captureCommitCost, noTarget, 20000, blockPeriod (64), 1500);
        registerRow ("part: Link commit of a changed state", changedCommitCost, noTarget, 20000, blockPeriod (64), 1500);
        registerRow ("part: Link's host-time filter, 512 points",
                     hostTimeFilterCost<ableton::link::HostTimeFilter<ableton::link::platform::Clock>>,
                     noTarget, 20000, blockPeriod (64), 1500);
        registerRow ("part: previous host-time mapping", hostTimeMappingCost<PreviousHostTimeMapping<PacedClock>>,
                     noTarget, 20000, blockPeriod (64), 1500);
        registerRow ("part: host-time mapping", hostTimeMappingCost<HostTimeMapping<PacedClock>>,
                     noTarget, 20000, blockPeriod (64), 1500);
        registerRow ("editor paint 340x190, stopped",
                     [] (benchmark::State& s, Period p) { return paintCost (s, p, false); },
                     paintTargetMicros, 2000, std::chrono::milliseconds (40), 250);
        registerRow ("editor paint 340x190, playing",
                     [] (benchmark::State& s, Period p) { return paintCost (s, p, true); },
                     paintTargetMicros, 2000, std::chrono::milliseconds (40), 250);
        registerRow ("state save (fresh)", [] (benchmark::State& s, Period) { return stateSaveCost (s); }, noTarget, 20000);
        registerRow ("state restore (fresh blob)", [] (benchmark::State& s, Period) { return stateRestoreCost (s); },
                     noTarget, 20000);

        benchmark::RegisterBenchmark ("cost_table", [] (benchmark::State& state)
                                      {
                                          for (auto _ : state) {}
                                          CostTable::get().print();
                                      })
            ->Iterations (1);
        return 0;
    }();
}
