#pragma once

// The plug-in's host-time mapping as it was before calls without samples
// were left out of the device's line, before the lateness the window has
// seen judged steps, and before the device's pace outlived a fresh start:
// kept here only so that the benchmarks can set it beside the current one.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

/** Maps a block's sample position to the clock time at which the device's
    period for it began, with the interface of Link's host-time filter
    (`sampleTimeToHostTime`, `reset`), told the device's sample rate.

    The model is the device itself: a line of known pace on which the
    callbacks that start a device period arrive late, never early.

    - The pace. The device plays `sampleRate` samples a second, give or take
      `driftLimit` (a real device's clock differs from the system's by well
      under 1000 ppm), so the slope is known up to that. The drift is measured
      from the line's lowest level now against its lowest level a few seconds
      back, and the slope stays within the limit whatever the callbacks do: a
      line at twice or ten times the pace is never taken.

    - The level. The earliest of the period starts (their lower envelope), not
      their mean, lies on the line: the line passes through the lowest of a
      window of at least `windowBuckets` buckets. An earlier start lowers it at
      once; a later level is taken up once the window holds nothing earlier.

    - Callbacks without device time. Sub-blocks of a cycle processed back to
      back, bursts at play start, renders and a thread catching up come
      sooner after the callback before than `paceFraction` of a block: their
      blocks are answered on the line, but they do not move it. A call without
      samples shares its position with the block after it, which is judged as
      that call was.

    - Steps. A busy machine delays some callbacks for a while; a device that
      restarts after an xrun moves every later callback for good, by a period
      or more. A departure shorter than the longest recent block (the device's
      period, or a lower bound of it) is lateness, which the window sees
      through: the grid stays still. Departures of a block or more, to the
      same side, in `callbacksToFollowAStep` callbacks in a row at the
      device's pace are a step, and the line moves to the least late of them
      (or the earliest) at once.

    A level that changes by more than noise and drift explain moves the
    remembered levels with it, so that the pace is measured across it without
    a tilt.

    Points are kept relative to the first one after a reset, so that a machine
    up for months or a position far into a project costs no precision. Storage
    is fixed; a call is O(1) (closing a bucket looks at a few dozen remembered
    levels, once every four callbacks or more); nothing allocates, locks or
    blocks, and the only system call is the clock read. Without a usable
    sample rate there is no pace: a block is answered with the time it is
    called. The clock is a template parameter: Link's platform clock in the
    plug-in, a scripted one in the tests. */
template <typename Clock>
class PreviousHostTimeMapping
{
public:
    /** A callback that starts a device period comes at least this fraction
        of the longest recent block after the one before (measured from the
        line's time for that one when it came at the device's pace, so that a
        late callback does not make the next look early). Sub-blocks and
        bursts come sooner: a burst at 1.33 times real time or faster. */
    static constexpr double paceFraction = 0.75;
    /** A cycle split at a loop point and an automation point holds a few
        blocks; the longest of the last four is a lower bound of the period. */
    static constexpr std::size_t recentBlocks = 4;
    /** A stall delays one callback, and those behind it come back to back;
        only a step puts several period starts in a row a period off. */
    static constexpr int callbacksToFollowAStep = 4;
    /** Each bucket holds at least 1/32 s of audio and four period starts, so
        that the window's 16 hold half a second (lateness of 100 ms never
        fills it) and 64 callbacks (the earliest of 64 callbacks late by up
        to 5 ms is within 0.3 ms of the line in 99 windows of 100). */
    static constexpr double bucketSeconds = 1.0 / 32.0;
    static constexpr int callbacksPerBucket = 4;
    static constexpr std::size_t windowBuckets = 16;
    /** Levels remembered for the pace: 128 buckets, four seconds or more. */
    static constexpr std::size_t historyBuckets = 128;
    static constexpr double driftLimit = 1.0e-3;
    /** A level change beyond an eighth of a period (or 1 ms) is neither
        drift nor the noise of the window's lowest callback. */
    static constexpr double levelChangeFraction = 0.125;
    static constexpr double levelChangeMicros = 1000.0;

    /** Audio devices play from 1 kHz (1 ms a sample) to 1 MHz (1 µs). */
    static constexpr double lowestRate = 1.0e3;
    static constexpr double highestRate = 1.0e6;
    /** How far from its call an answer may lie: an hour. */
    static constexpr double answerReachMicros = 3.6e9;

    explicit PreviousHostTimeMapping (Clock clockToUse = {}) : clock (clockToUse) {}

    /** The device's sample rate; a new one starts the mapping afresh. A rate
        outside what any audio device plays (`lowestRate` to `highestRate`)
        gives no pace to follow: blocks are then answered with their call's
        time, as without a rate. */
    void setSampleRate (double sampleRate) noexcept
    {
        const auto usable = sampleRate >= lowestRate && sampleRate <= highestRate ? sampleRate : 0.0;

        if (usable != rate)
        {
            rate = usable;
            nominalSlope = usable > 0.0 ? 1.0e6 / usable : 0.0;
            reset();
        }
    }

    /** Forgets every point: the next call starts the mapping afresh. */
    void reset() noexcept
    {
        started = false;
        history.clear();
        recentSizes.clear();
        runLength = 0;
    }

    /** The host moved its position while the device played on (a loop or a
        locate with the session kept playing): the sample at `to` plays when
        the one at `from` would have, and the line goes on as it was. */
    void moveSampleTimes (double from, double to) noexcept
    {
        if (started && std::isfinite (from) && std::isfinite (to))
            originSample += to - from;
    }

    /** The sample time of a block whose host gives no position: the running
        total of the sizes of the blocks before it. It never goes back, so
        that the sample times of the points since a reset always agree. */
    double countedSampleTime (int numSamples) noexcept
    {
        const auto sampleTime = static_cast<double> (countedSamples);
        countedSamples += std::max (numSamples, 0);
        return sampleTime;
    }

    /** Takes (sample time, now) and answers the clock time of the sample
        time on the device's line. */
    std::chrono::microseconds sampleTimeToHostTime (double sampleTime)
    {
        const auto now = static_cast<std::int64_t> (clock.micros().count());

        if (! (nominalSlope > 0.0) || ! std::isfinite (sampleTime))
            return std::chrono::microseconds (now);

        if (! started)
            start (sampleTime, now);
        else
            take ({ sampleTime - originSample, static_cast<double> (now - originMicros) });

        return answerAt (sampleTime, now);
    }

private:
    struct Point
    {
        double x = 0.0; // samples from the origin
        double y = 0.0; // microseconds from the origin
    };

    template <typename Item, std::size_t capacity>
    struct Ring
    {
        std::array<Item, capacity> items {};
        std::size_t first = 0;
        std::size_t count = 0;

        void clear() noexcept { first = count = 0; }

        /** i = 0 is the oldest. */
        Item& operator[] (std::size_t i) noexcept { return items[(first + i) % capacity]; }
        const Item& operator[] (std::size_t i) const noexcept { return items[(first + i) % capacity]; }

        void push (const Item& item) noexcept
        {
            if (count == capacity)
            {
                first = (first + 1) % capacity;
                --count;
            }

            (*this)[count++] = item;
        }
    };

    struct Bucket
    {
        double startX = 0.0;
        int callbacks = 0;
        Point lowest;
    };

    //==============================================================================
    void start (double sampleTime, std::int64_t now) noexcept
    {
        started = true;
        originSample = sampleTime;
        originMicros = now;
        slope = nominalSlope;
        previous = {};
        lastStartsAPeriod = lastAtPace = true;
        anchor = {};
        bucket = { 0.0, 1, {} };
        history.clear();
        recentSizes.clear();
        periodMicros = 0.0;
        lastStartX = 0.0;
        cycles.clear();
        runLength = 0;
    }

    void take (const Point& p) noexcept
    {
        const auto advance = p.x - previous.x;

        // A call at the same position as the one before (the one before had
        // no samples) is judged as that one was.
        if (advance > 0.0)
        {
            recentSizes.push (advance);
            periodMicros = slope * longestRecentBlock();
            const auto shortest = paceFraction * periodMicros;

            // A callback at the device's pace may have come late: one a whole
            // cycle further on is measured from the line's time for it. (A
            // sub-block behind a late start is less than a cycle on.)
            const auto lateBefore = lastAtPace && lastStartsAPeriod && p.x - lastStartX >= shortestCycle()
                                    && p.y - lineAt (previous.x) >= shortest;

            lastAtPace = p.y - previous.y >= shortest;
            lastStartsAPeriod = lastAtPace || lateBefore;

            if (lastStartsAPeriod)
            {
                if (lastAtPace)
                    cycles.push (p.x - lastStartX);

                lastStartX = p.x;
            }

            previous = p;
        }

        if (! lastStartsAPeriod)
            return;

        const auto departure = p.y - lineAt (p.x);

        if (recentSizes.count == 0 || std::abs (departure) < periodMicros)
            takeLateness (p, departure);
        else if (lastAtPace)
            takeStepCandidate (p, departure);
    }

    /** A departure shorter than a period: an earlier callback lowers the line
        at once; a later one waits in the window. */
    void takeLateness (const Point& p, double departure) noexcept
    {
        runLength = 0;

        if (departure < 0.0)
        {
            if (-departure > levelChangeLimit())
                moveLevel (departure);

            anchor = p;
        }

        addToBucket (p);
    }

    /** A departure of a period or more: a step once enough starts in a row
        agree on its side. */
    void takeStepCandidate (const Point& p, double departure) noexcept
    {
        const auto late = departure > 0.0;

        if (runLength == 0 || late != runIsLate)
        {
            runLength = 0;
            runIsLate = late;
            runLowest = p;
            runLowestDeparture = departure;
        }

        ++runLength;

        if (departure < runLowestDeparture)
        {
            runLowest = p;
            runLowestDeparture = departure;
        }

        if (runLength >= callbacksToFollowAStep)
        {
            moveLevel (runLowestDeparture);
            anchor = runLowest;
            runLength = 0;
            addToBucket (runLowest);
        }
    }

    //==============================================================================
    double residual (const Point& p) const noexcept { return p.y - slope * p.x; }

    double lineAt (double x) const noexcept { return anchor.y + slope * (x - anchor.x); }

    double longestRecentBlock() const noexcept
    {
        double longest = 0.0;

        for (std::size_t i = 0; i < recentSizes.count; ++i)
            longest = std::max (longest, recentSizes[i]);

        return longest;
    }

    /** The shortest recent distance between period starts at the device's
        pace: the host's cycle, however it splits it. */
    double shortestCycle() const noexcept
    {
        auto shortest = cycles.count > 0 ? cycles[0] : 0.0;

        for (std::size_t i = 1; i < cycles.count; ++i)
            shortest = std::min (shortest, cycles[i]);

        return shortest;
    }

    double levelChangeLimit() const noexcept
    {
        return std::min (levelChangeFraction * periodMicros, levelChangeMicros);
    }

    /** A change of level: the line, the open bucket and every remembered
        level move with it. */
    void moveLevel (double micros) noexcept
    {
        moveOlderLevels (micros, 0);
        bucket.lowest.y += micros;
        anchor.y += micros;
    }

    /** Moves the remembered levels older than the newest `keep`. */
    void moveOlderLevels (double micros, std::size_t keep) noexcept
    {
        for (std::size_t i = 0; i + keep < history.count; ++i)
            history[i].y += micros;
    }

    void addToBucket (const Point& p) noexcept
    {
        if (bucket.callbacks == 0 || residual (p) < residual (bucket.lowest))
            bucket.lowest = p;

        ++bucket.callbacks;

        const auto bucketSamples = bucketSeconds * 1.0e6 / nominalSlope;

        if (bucket.callbacks >= callbacksPerBucket && p.x - bucket.startX >= bucketSamples)
            closeBucket (p.x);
    }

    void closeBucket (double x) noexcept
    {
        history.push (bucket.lowest);
        bucket = { x, 0, {} };

        // The oldest bucket has left the window, and with it perhaps the
        // lowest level: a rise beyond noise and drift is a lasting change,
        // which the levels before the window take up too.
        const auto lowest = history[lowestIn (history.count - std::min (history.count, windowBuckets),
                                              history.count)];
        const auto rise = lowest.y - lineAt (lowest.x);

        if (rise > levelChangeLimit())
            moveOlderLevels (rise, windowBuckets);

        measurePace (lowest);
        anchor = lowest;
    }


    /** The index of the remembered level with the lowest residual in the
        stretch [from, to): looked through afresh each time (a few dozen
        levels, once a bucket), since the residuals' order follows the
        slope, which each closed bucket may refine. */
    std::size_t lowestIn (std::size_t from, std::size_t to) const noexcept
    {
        auto lowest = from;

        for (auto i = from + 1; i < to; ++i)
            if (residual (history[i]) < residual (history[lowest]))
                lowest = i;

        return lowest;
    }

    /** The slope from the window's lowest level now to the lowest of the
        oldest remembered window, within the drift limit of the nominal pace. */
    void measurePace (const Point& newer) noexcept
    {
        if (history.count < 2 * windowBuckets)
            return;

        const auto older = history[lowestIn (0, windowBuckets)];
        const auto span = newer.x - older.x;

        if (span > 0.0)
            slope = std::clamp ((newer.y - older.y) / span,
                                nominalSlope * (1.0 - driftLimit), nominalSlope * (1.0 + driftLimit));
    }

    /** The answer lies within `answerReachMicros` of the call: a device
        period begins within seconds of the callback that processes it, so
        only sample times from a host that jumps without saying so (across
        positions far apart, where no jump can be told) land beyond, and the
        session's beat arithmetic, whole micro-beats in 64 bits, must never
        be handed a time years away. */
    std::chrono::microseconds answerAt (double sampleTime, std::int64_t now) const noexcept
    {
        const auto fromNow = lineAt (sampleTime - originSample) - static_cast<double> (now - originMicros);
        const auto bounded = std::isfinite (fromNow) ? std::clamp (fromNow, -answerReachMicros, answerReachMicros) : 0.0;
        return std::chrono::microseconds (now + std::llround (bounded));
    }

    //==============================================================================
    Clock clock;
    double rate = 0.0;
    double nominalSlope = 0.0; // µs per sample at the nominal rate
    std::int64_t countedSamples = 0;

    bool started = false;
    double originSample = 0.0;
    std::int64_t originMicros = 0;
    double slope = 0.0;

    Point previous;                // the last call that moved the position on
    bool lastStartsAPeriod = true; // whether it started a device period...
    bool lastAtPace = true;        // ...and came a block after the one before
    Ring<double, recentBlocks> recentSizes;
    double periodMicros = 0.0; // the longest recent block's duration
    double lastStartX = 0.0;   // the last period start
    Ring<double, recentBlocks> cycles;

    Point anchor; // the line passes through it
    Bucket bucket;
    Ring<Point, historyBuckets> history;

    int runLength = 0;
    bool runIsLate = false;
    Point runLowest;
    double runLowestDeparture = 0.0;
};
