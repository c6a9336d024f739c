#pragma once

// The plug-in's host-time mapping as it was before it followed the device's
// pace: kept here only so that the mapping benchmark can set it beside the
// current one.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

/** Maps a block's sample position to the clock time at which the host
    processes it: a least-squares line through the last 512 (sample time,
    callback time) pairs, with the interface of Link's host-time filter
    (`sampleTimeToHostTime`, `reset`).

    Two things set it apart from a plain regression:

    - Precision. Points are kept relative to a local origin (a sample time
      and a clock time inside the window, moved along as the window moves),
      and the sums are running sums over those small numbers. A machine that
      has been up for months, or a position hours into a project, costs no
      precision, and a call costs a handful of operations instead of a pass
      over the window (the window is summed afresh once every 512 points).

    - Lasting steps. After a dropout the callbacks sit at a shifted time
      relative to the sample count for good; a regression alone absorbs that
      only over its whole window. A callback more than `departureMicros`
      away from the line is held back (its block gets the line's time) until
      it is clear what it was:
        * ordinary lateness: a callback within the departure limit comes at
          real time's pace, or the departures change side; the held points
          then enter the fit, as they would have in a plain regression. A
          burst of back-to-back callbacks passing the line (a stall drained,
          or a render beginning) keeps them held: a stall of a fifth of a
          second followed by a render would otherwise bend the line by tens
          of milliseconds just as the render is about to be told apart;
        * a lasting step: the newest held points agree with one another
          (within `agreementMicros`) over at least `lastingMicros` of audio
          and `lastingCallbacks` callbacks. The line is then moved by their
          mean departure and the held points join it.
      A single late callback therefore never moves the line more than a
      plain regression would, and callbacks that arrive ever earlier (a
      burst of back-to-back blocks, or a render far ahead of real time)
      never agree long enough to be taken for a step: in such a run the
      departure changes by one microsecond per microsecond of audio, so
      points agreeing within 2 ms span at most 2 ms of audio, far below 20.

    Thresholds, and why they hold on a loaded machine: a busy machine wakes
    an ordinary audio thread late by a few milliseconds now and then (late
    callbacks of 8.8 ms have been seen), but not by the same amount callback
    after callback for 20 ms; a starved thread comes back with a burst of
    back-to-back callbacks, which never agree. A dropout moves every later
    callback by the same amount, at least a device period, and that is
    followed within 20 ms of audio (five 256-sample blocks at 48 kHz). A
    step smaller than the departure limit is absorbed by the regression as
    before.

    The clock is a template parameter: Link's platform clock in the plug-in,
    a scripted one in the tests. Storage is fixed; nothing allocates, locks
    or blocks, and the only system call is the clock read. */
template <typename Clock>
class PreviousHostTimeMapping
{
public:
    static constexpr std::size_t capacity = 512;
    static constexpr double departureMicros = 3000.0;
    static constexpr double agreementMicros = 2000.0;
    static constexpr double lastingMicros = 20000.0;
    static constexpr std::size_t lastingCallbacks = 3;
    /** Points the line needs before departures from it are judged. */
    static constexpr std::size_t pointsBeforeJudging = 16;
    static constexpr double youngestJudgingMicros = 250000.0;
    static constexpr double longestHoldMicros = 3.0e6;
    /** The pace of any audio stream: 1 MHz (1 µs a sample) down to 1 kHz. */
    static constexpr double fewestMicrosPerSample = 1.0;
    static constexpr double mostMicrosPerSample = 1000.0;

    explicit PreviousHostTimeMapping (Clock clockToUse = {}) : sampleClock (clockToUse) {}

    /** Forgets every point: the next call starts the mapping afresh. */
    void reset() noexcept
    {
        fitted.clear();
        held.clear();
        clearSums();
        insertionsSinceRebase = 0;
    }

    /** Records (sample time, now) and answers the clock time of the sample
        time on the mapping. */
    std::chrono::microseconds sampleTimeToHostTime (double sampleTime)
    {
        const auto now = static_cast<std::int64_t> (sampleClock.micros().count());

        if (fitted.empty())
        {
            originSample = sampleTime;
            originMicros = now;
        }

        const auto atPace = comesAtRealTimePace (sampleTime, now);
        previousSample = sampleTime;
        previousMicros = now;

        if (canJudgeDepartures())
        {
            const auto point = pointAt (sampleTime, now);
            const auto departure = point.y - lineAt (point.x);

            if (std::abs (departure) > departureMicros)
            {
                hold (sampleTime, now, departure, atPace);

                if (const auto agreeing = agreeingHeldPoints(); agreeing > 0)
                    followStep (agreeing);
                else if (heldTooLong())
                    fitHeldPoints();

                return answerAt (sampleTime);
            }

            // A burst passing the line on its way ahead of it: what is held
            // stays held until the callbacks keep real time's pace again.
            if (! atPace && ! held.empty())
            {
                fit (point);
                return answerAt (sampleTime);
            }
        }

        fitHeldPoints();
        fit (pointAt (sampleTime, now));
        return answerAt (sampleTime);
    }

private:
    struct Point
    {
        double x; // samples from the origin
        double y; // microseconds from the origin
    };

    struct HeldPoint
    {
        Point point;
        double departure;
    };

    /** A ring of at most `capacity` items; pushing onto a full one drops the oldest. */
    template <typename Item>
    struct Ring
    {
        std::array<Item, capacity> items {};
        std::size_t first = 0;
        std::size_t count = 0;

        bool empty() const noexcept { return count == 0; }
        bool full() const noexcept { return count == capacity; }
        void clear() noexcept { first = count = 0; }

        /** i = 0 is the oldest. */
        Item& operator[] (std::size_t i) noexcept { return items[(first + i) % capacity]; }
        const Item& operator[] (std::size_t i) const noexcept { return items[(first + i) % capacity]; }
        const Item& newest() const noexcept { return (*this)[count - 1]; }

        void dropOldest() noexcept
        {
            first = (first + 1) % capacity;
            --count;
        }

        void push (const Item& item) noexcept
        {
            if (full())
                dropOldest();
            (*this)[count++] = item;
        }
    };

    //==============================================================================
    void clearSums() noexcept { sumX = sumY = sumXX = sumXY = 0.0; }

    void addToSums (const Point& p, double sign) noexcept
    {
        sumX += sign * p.x;
        sumY += sign * p.y;
        sumXX += sign * p.x * p.x;
        sumXY += sign * p.x * p.y;
    }

    void fit (const Point& point) noexcept
    {
        if (fitted.full())
            addToSums (fitted[0], -1.0);

        fitted.push (point);
        addToSums (point, 1.0);

        if (++insertionsSinceRebase >= capacity)
            rebase();
    }

    /** Moves the origin to the newest point and sums the window afresh, so
        that the numbers stay small and the running sums carry no drift. */
    void rebase() noexcept
    {
        const auto& newest = fitted.newest();
        const auto dx = newest.x;
        const auto dy = std::floor (newest.y); // whole microseconds keep originMicros exact

        originSample += dx;
        originMicros += static_cast<std::int64_t> (dy);

        clearSums();

        for (std::size_t i = 0; i < fitted.count; ++i)
        {
            auto& p = fitted[i];
            p.x -= dx;
            p.y -= dy;
            addToSums (p, 1.0);
        }

        for (std::size_t i = 0; i < held.count; ++i)
        {
            held[i].point.x -= dx;
            held[i].point.y -= dy;
        }

        heldSinceX -= dx;

        insertionsSinceRebase = 0;
    }

    //==============================================================================
    double slope() const noexcept
    {
        const auto n = static_cast<double> (fitted.count);
        const auto spreadXX = sumXX - sumX * sumX / n;

        // All sample times equal (or a spread lost in rounding): no slope.
        if (! (spreadXX > 1.0e-12 * sumXX))
            return 0.0;

        return (sumXY - sumX * sumY / n) / spreadXX;
    }

    /** The line's clock time (from the origin) at x samples from the origin. */
    double lineAt (double x) const noexcept
    {
        const auto n = static_cast<double> (fitted.count);
        return sumY / n + slope() * (x - sumX / n);
    }

    /** Fitting may move the origin: points are made from the raw times only
        once the fit is as it will be. */
    Point pointAt (double sampleTime, std::int64_t now) const noexcept
    {
        return { sampleTime - originSample, static_cast<double> (now - originMicros) };
    }

    /** Sample times from a host may lie anywhere in 64 bits: the answer is
        bounded so that it always fits. */
    std::chrono::microseconds answerAt (double sampleTime) const noexcept
    {
        constexpr double limit = 4.0e18;
        const auto relative = lineAt (sampleTime - originSample);
        const auto bounded = std::isfinite (relative) ? std::clamp (relative, -limit, limit) : 0.0;
        return std::chrono::microseconds (originMicros + std::llround (bounded));
    }

    /** A young line may lie: one through a single device buffer processed
        as back-to-back blocks runs at an impossible pace, and one through a
        few such buffers at a wrong but possible one. Departures are judged
        once the line spans a quarter of a second (or the whole window) at
        the pace of an audio stream. */
    bool canJudgeDepartures() const noexcept
    {
        if (fitted.count < pointsBeforeJudging)
            return false;

        const auto spanMicros = fitted.newest().y - fitted[0].y;
        const auto microsPerSample = slope();

        return (fitted.full() || spanMicros >= youngestJudgingMicros)
            && microsPerSample >= fewestMicrosPerSample && microsPerSample <= mostMicrosPerSample;
    }

    /** Whether this callback came at least half its block's duration after
        the one before, as callbacks do at real time's pace; callbacks back to
        back (a burst draining a stall, a render, a device buffer processed
        as several blocks) do not. */
    bool comesAtRealTimePace (double sampleTime, std::int64_t now) const noexcept
    {
        if (fitted.empty()) // the first call since a reset: nothing came before it
            return true;

        const auto blockMicros = slope() * (sampleTime - previousSample);
        return static_cast<double> (now - previousMicros) >= 0.5 * blockMicros;
    }

    /** Departures that neither agree nor end for this long mean the line
        itself is wrong: they join it, as in a plain regression. (A render
        far ahead of real time is told apart by the synchroniser sooner.) */
    bool heldTooLong() const noexcept
    {
        return slope() * (held.newest().point.x - heldSinceX) >= longestHoldMicros;
    }

    //==============================================================================
    void hold (double sampleTime, std::int64_t now, double departure, bool atPace) noexcept
    {
        // Departures that change side are not one step: what is held was
        // lateness. Except for late ones turning early in a burst: a stall
        // drained by back-to-back callbacks that go on ahead of the line
        // (a render beginning) is not lateness to fit either.
        const auto changesSide = ! held.empty() && std::signbit (departure) != std::signbit (held.newest().departure);
        const auto lateTurningEarlyInABurst = std::signbit (departure) && ! atPace;

        if (changesSide && ! lateTurningEarlyInABurst)
            fitHeldPoints();

        const auto point = pointAt (sampleTime, now);

        if (held.empty())
            heldSinceX = point.x;

        held.push ({ point, departure }); // a full ring drops its oldest point unfitted
    }

    void fitHeldPoints() noexcept
    {
        for (std::size_t i = 0; i < held.count; ++i)
            fit (held[i].point);

        held.clear();
    }

    /** How many of the newest held points agree on a lasting step, or 0 while
        they do not (yet). */
    std::size_t agreeingHeldPoints() const noexcept
    {
        const auto& newest = held.newest();
        auto lowest = newest.departure;
        auto highest = newest.departure;
        std::size_t agreeing = 1;

        for (; agreeing < held.count; ++agreeing)
        {
            const auto departure = held[held.count - 1 - agreeing].departure;
            lowest = std::min (lowest, departure);
            highest = std::max (highest, departure);

            if (highest - lowest > agreementMicros)
                break;
        }

        const auto& oldestAgreeing = held[held.count - agreeing];
        const auto audioMicros = slope() * (newest.point.x - oldestAgreeing.point.x);

        return agreeing >= lastingCallbacks && audioMicros >= lastingMicros ? agreeing : 0;
    }

    /** Moves the line by the agreeing points' mean departure, then lets every
        held point join it. */
    void followStep (std::size_t agreeing) noexcept
    {
        double total = 0.0;

        for (std::size_t i = held.count - agreeing; i < held.count; ++i)
            total += held[i].departure;

        const auto step = total / static_cast<double> (agreeing);

        for (std::size_t i = 0; i < fitted.count; ++i)
            fitted[i].y += step;

        sumY += step * static_cast<double> (fitted.count);
        sumXY += step * sumX;

        fitHeldPoints();
    }

    //==============================================================================
    Clock sampleClock;
    Ring<Point> fitted;
    Ring<HeldPoint> held;
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
    double originSample = 0.0;
    std::int64_t originMicros = 0;
    std::size_t insertionsSinceRebase = 0;
    double heldSinceX = 0.0; // where the held departures began
    double previousSample = 0.0;
    std::int64_t previousMicros = 0;
};
