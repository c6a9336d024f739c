/*
 * Counts heap allocations, frees, lock acquisitions and condition-variable signals made by threads
 * that have opted in. It does so by replacing the malloc family, the global new and delete, and
 * the blocking pthread and semaphore calls for the whole binary. A thread-local flag set by
 * watchThisThread decides whether a call is counted. counts reads four shared totals, which
 * nothing here ever resets, so callers compare readings taken before and after. The allocation
 * replacements forward to glibc's __libc_ entry points, and the lock and signal replacements find
 * the next definition through dlsym or dlvsym on first use.
 */
#include "AudioThreadCensus.h"

#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

// This file replaces the C allocator, the global operator new and delete and
// the blocking pthread calls for the whole test binary. Each replacement
// counts the call when the calling thread has asked to be watched, then
// forwards to the C library.

extern "C"
{
    // glibc's internal allocator entry points, called directly because calling malloc from its
    // replacement would re-enter it.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace synctest
{
    namespace
    {
        // Per-thread, so watching one thread never counts another thread's calls; every thread
        // starts unwatched.
        thread_local bool watched = false;

        struct Counters
        {
            std::atomic<long> allocations { 0 };
            std::atomic<long> frees { 0 };
            std::atomic<long> locks { 0 };
            std::atomic<long> signals { 0 };
        };

        // A function-local static with constant initialisers, so it is ready even for replacements
        // called while other static objects are still being constructed.
        Counters& counters()
        {
            static Counters instance; // constant-initialised, no guard
            return instance;
        }

        // Relaxed ordering is enough, since only the totals matter and no other data is published
        // through them.
        void countAllocation() { if (watched) counters().allocations.fetch_add (1, std::memory_order_relaxed); }
        // free of a null pointer releases nothing and is not counted.
        void countFree (void* p) { if (watched && p != nullptr) counters().frees.fetch_add (1, std::memory_order_relaxed); }
        void countLock() { if (watched) counters().locks.fetch_add (1, std::memory_order_relaxed); }
        void countSignal() { if (watched) counters().signals.fetch_add (1, std::memory_order_relaxed); }

        /** The C library's own function of that name, looked up once. The
            condition-variable calls exist in two versions; the current one
            must be asked for by name. */
        template <typename Fn>
        Fn real (std::atomic<void*>& slot, const char* name, const char* version = nullptr)
        {
            auto* fn = slot.load (std::memory_order_acquire);

            if (fn == nullptr)
            {
                // RTLD_NEXT finds the definition that comes after this one in lookup order, the C
                // library's, and not these replacements.
                fn = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
                // Two threads may both look the symbol up; they store the same address, so the
                // slot ends up the same either way.
                slot.store (fn, std::memory_order_release);
            }

            return reinterpret_cast<Fn> (fn);
        }
    }

    // Changes only the calling thread's flag.
    void AudioThreadCensus::watchThisThread (bool shouldWatch) { watched = shouldWatch; }

    AudioThreadCensus::Counts AudioThreadCensus::counts()
    {
        auto& c = counters();
        // Each counter is loaded on its own, so the four values are not one consistent snapshot
        // while watched threads are running.
        return { c.allocations.load(), c.frees.load(), c.locks.load(), c.signals.load() };
    }
}

using namespace synctest;

//==============================================================================
extern "C"
{
    void* malloc (size_t size) noexcept { countAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) noexcept { countAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) noexcept { countAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) noexcept { countAllocation(); return __libc_memalign (alignment, size); }
    // aligned_alloc goes to memalign, and valloc asks memalign for a fixed 4096-byte alignment
    // rather than the runtime page size.
    void* aligned_alloc (size_t alignment, size_t size) noexcept { countAllocation(); return __libc_memalign (alignment, size); }
    void* valloc (size_t size) noexcept { countAllocation(); return __libc_memalign (4096, size); }
    // Counted before the block is released.
    void free (void* p) noexcept { countFree (p); __libc_free (p); }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        countAllocation();
        // *result is written only when the allocation succeeds.
        auto* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }

    //==============================================================================
    using MutexFn = int (*) (pthread_mutex_t*);
    using RwFn = int (*) (pthread_rwlock_t*);
    using SpinFn = int (*) (pthread_spinlock_t*);
    using SemFn = int (*) (sem_t*);
    using CondFn = int (*) (pthread_cond_t*);

    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        // One cached slot for each replaced function, filled on its first call.
        static std::atomic<void*> slot { nullptr };
        countLock();
        return real<MutexFn> (slot, "pthread_mutex_lock") (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
    {
        static std::atomic<void*> slot { nullptr };
        countLock();
        return real<MutexFn> (slot, "pthread_mutex_trylock") (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        static std::atomic<void*> slot { nullptr };
        countLock();
        return real<RwFn> (slot, "pthread_rwlock_rdlock") (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        static std::atomic<void*> slot { nullptr };
        countLock();
        return real<RwFn> (slot, "pthread_rwlock_wrlock") (l);
    }

    int pthread_spin_lock (pthread_spinlock_t* l) noexcept
    {
        static std::atomic<void*> slot { nullptr };
        countLock();
        return real<SpinFn> (slot, "pthread_spin_lock") (l);
    }

    int sem_wait (sem_t* s)
    {
        static std::atomic<void*> slot { nullptr };
        // A semaphore wait can block, so it counts as a lock.
        countLock();
        return real<SemFn> (slot, "sem_wait") (s);
    }

    int pthread_cond_signal (pthread_cond_t* c) noexcept
    {
        static std::atomic<void*> slot { nullptr };
        countSignal();
        // Both condition-variable calls ask for the GLIBC_2.3.2 version of their symbol.
        return real<CondFn> (slot, "pthread_cond_signal", "GLIBC_2.3.2") (c);
    }

    int pthread_cond_broadcast (pthread_cond_t* c) noexcept
    {
        static std::atomic<void*> slot { nullptr };
        countSignal();
        return real<CondFn> (slot, "pthread_cond_broadcast", "GLIBC_2.3.2") (c);
    }
}

//==============================================================================
void* operator new (size_t size)
{
    // A request for zero bytes becomes 1 so that each new returns a distinct non-null pointer; it
    // goes through the replaced malloc and so is counted.
    if (auto* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size)
{
    // Array new shares the path, and the counting, of plain new.
    return operator new (size);
}

// Every form of delete goes to the replaced free and is counted as a free; the sized forms ignore
// the size.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
