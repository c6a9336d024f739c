#pragma once

#include <atomic>

namespace synctest
{
    /** Counts, on the threads that ask for it, every heap allocation and free
        (C allocator and global operator new / delete) and every call that can
        block on a lock (pthread mutex, rwlock, spin lock, semaphore wait).
        Condition-variable signals are counted apart: they wake a waiting
        thread but never wait themselves.

        Linking AudioThreadCensus.cpp into a binary replaces those functions
        for the whole binary. */
    struct AudioThreadCensus
    {
        struct Counts
        {
            long allocations = 0;
            long frees = 0;
            long locks = 0;
            long signals = 0;

            Counts operator- (const Counts& other) const
            {
                return { allocations - other.allocations, frees - other.frees,
                         locks - other.locks, signals - other.signals };
            }
        };

        /** Starts or stops counting the calls made on the calling thread. */
        static void watchThisThread (bool shouldWatch);

        /** The calls counted so far, on every watched thread. */
        static Counts counts();
    };
}
