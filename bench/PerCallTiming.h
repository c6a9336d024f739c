#pragma once

// Per-call timing shared by the benchmark programs: every call is timed on
// its own, so that the figures are a median and a p99 per call rather than a
// mean over a loop.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vnxbench
{
    struct Stats
    {
        size_t count = 0;
        double median = 0.0;
        double p99 = 0.0;
        double max = 0.0;
    };

    inline Stats statsOf (std::vector<double> values)
    {
        Stats s;
        s.count = values.size();

        if (values.empty())
            return s;

        std::sort (values.begin(), values.end());
        const auto at = [&values] (double q)
        {
            const auto index = static_cast<size_t> (q * static_cast<double> (values.size() - 1) + 0.5);
            return values[std::min (index, values.size() - 1)];
        };

        s.median = at (0.5);
        s.p99 = at (0.99);
        s.max = values.back();
        return s;
    }

    /** Involuntary context switches of the calling thread so far. */
    inline long preemptionsSoFar()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nivcsw;
    }

    /** A host runs its audio callback on a real-time thread (SCHED_FIFO on
        Linux): no ordinary thread can preempt it, not even one it wakes. The
        calling thread gets that priority while this object lives, if the
        system allows it. */
    struct RealtimePriority
    {
        explicit RealtimePriority (bool wanted)
        {
            if (! wanted)
                return;

            pthread_getschedparam (pthread_self(), &oldPolicy, &oldParam);
            sched_param param {};
            param.sched_priority = audioThreadPriority;
            granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        }

        ~RealtimePriority()
        {
            if (granted)
                pthread_setschedparam (pthread_self(), oldPolicy, &oldParam);
        }

        RealtimePriority (const RealtimePriority&) = delete;
        RealtimePriority& operator= (const RealtimePriority&) = delete;

        static constexpr int audioThreadPriority = 70;
        bool granted = false;
        int oldPolicy = SCHED_OTHER;
        sched_param oldParam {};
    };
}
