#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** A value written by one thread and read by others without locks: the writer
    never waits, and a reader never sees a half-written copy (it retries while
    a write is in progress). The payload is kept in atomic words, so that the
    copy in and out is free of data races as the memory model defines them.

    The writer also keeps a plain copy of what it last stored, which only the
    writer's thread may read, through latest(). */
template <typename T>
class SeqLockValue
{
    static_assert (std::is_trivially_copyable_v<T>, "the value is copied byte-wise");

public:
    explicit SeqLockValue (const T& initial = T{}) noexcept
        : writerCopy (initial)
    {
        writeWords (initial);
    }

    /** Writer thread only. Never blocks. */
    void store (const T& value) noexcept
    {
        writerCopy = value;
        const auto seq = sequence.load (std::memory_order_relaxed);
        sequence.store (seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        writeWords (value);
        sequence.store (seq + 2, std::memory_order_release);
    }

    /** Writer thread only: what it stored last. */
    const T& latest() const noexcept { return writerCopy; }

    /** Any thread: a consistent copy of the last stored value. */
    T load() const noexcept
    {
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);

            if ((before & 1u) == 0)
            {
                T result = readWords();
                std::atomic_thread_fence (std::memory_order_acquire);

                if (sequence.load (std::memory_order_relaxed) == before)
                    return result;
            }
        }
    }

private:
    static constexpr std::size_t numWords = (sizeof (T) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    void writeWords (const T& value) noexcept
    {
        std::array<std::uint64_t, numWords> raw{};
        std::memcpy (raw.data(), &value, sizeof (T));

        for (std::size_t i = 0; i < numWords; ++i)
            words[i].store (raw[i], std::memory_order_relaxed);
    }

    T readWords() const noexcept
    {
        std::array<std::uint64_t, numWords> raw{};

        for (std::size_t i = 0; i < numWords; ++i)
            raw[i] = words[i].load (std::memory_order_relaxed);

        T result;
        std::memcpy (static_cast<void*> (&result), raw.data(), sizeof (T));
        return result;
    }

    T writerCopy;
    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<std::uint64_t>, numWords> words{};
};
