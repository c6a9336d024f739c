#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

/** Maps a block's sample position to the clock time at which the device's
    period for it began, with the interface of Link's host-time filter
    (`sampleTimeToHostTime`, `reset`), told the device's sample rate and each
    block's number of samples.

    The model is the device itself: a line of known pace on which the
    callbacks that start a device period arrive late, never early.

    - The pace. The device plays `sampleRate` samples a second, give or take
      `driftLimit` (a real device's clock differs from the system's by well
      under 1000 ppm), so the slope is known up to that. The drift is measured
      from the line's lowest level now against its lowest level earlier, over
      as long a stretch as the mapping has seen (two buckets at first, a few
      seconds once it has played that long), and the slope stays within the
      limit whatever the callbacks do: a line at twice or ten times the pace
      is never taken. The pace belongs to the device, not to the transport:
      it is kept when the mapping starts afresh (`reset`), and forgotten only
      for another device or rate (`forgetDevice`, `setSampleRate`).

    - The level. The earliest of the period starts (their lower envelope), not
      their mean, lies on the line: the line passes through the lowest of a
      window of at least `windowBuckets` buckets. An earlier start lowers it at
      once; a later level is taken up once the window holds nothing earlier.
      Since the callbacks are never early, the device's line lies below every
      one of them: extended at the slowest pace the device may have (the
      measured pace plus what that measurement leaves open, the drift limit
      before any), the line follows a slower device from the first block.

    - Calls without device time. Sub-blocks of a cycle processed back to
      back, bursts at play start, renders and a thread catching up come
      sooner after the callback before than `paceFraction` of a block: their
      blocks are answered on the line, but they do not move it. A call
      without samples carries no audio at all: it is answered on the line
      whenever it comes, and the mapping takes nothing from it.

    - Steps. A busy machine delays some callbacks for a while; a device that
      restarts after an xrun moves every later callback for good. Lateness
      within what the window has seen (its scatter: the median of its
      buckets' latest starts) and within the longest recent block (the
      device's period, or a lower bound of it) is noise, which the window
      sees through: the grid stays still. Departures beyond both, to the same
      side, in `callbacksToFollowAStep` callbacks in a row at the device's
      pace are a step, and the line moves to the least late of them (or the
      earliest) at once. Starts later than the scatter for longer than a
      stall lasts (`lastingSeconds`) are a step too, however short.

    A level that changes by more than noise and drift explain moves the
    remembered levels with it, so that the pace is measured across it without
    a tilt.

    Sample times that belong to no line (a count of the blocks of a host
    without positions beside the positions of one that has them, or a jump
    the host does not announce) are told by their distance: the line would
    answer them more than `answerReachMicros` from their call, so the mapping
    starts afresh on them. The count lives far from any host's positions for
    that reason.

    Points are kept relative to the first one after a reset, so that a machine
    up for months or a position far into a project costs no precision. Storage
    is fixed; a call is O(1) (closing a bucket, once every eight callbacks or
    more, looks at a window of remembered levels in each of four calls);
    nothing allocates, locks or blocks, and the only system call is the
    clock read. Without a usable sample rate there is no pace: a block is
    answered with the time it is called. The clock is a template parameter: Link's platform clock in the
    plug-in, a scripted one in the tests. */
template <typename Clock>
class HostTimeMapping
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
    /** A busy core or a frequency dip holds callbacks back for up to a tenth
        of a second; starts later than the scatter for longer are a step. */
    static constexpr double lastingSeconds = 0.15;
    /** Each bucket holds at least 1/32 s of audio and eight period starts,
        so that the window's 16 hold half a second (lateness of 100 ms never
        fills it) and 128 callbacks (the earliest of 128 callbacks late by up
        to 5 ms is within 0.3 ms of the line in 999 windows of 1000). */
    static constexpr double bucketSeconds = 1.0 / 32.0;
    static constexpr int callbacksPerBucket = 8;
    static constexpr std::size_t windowBuckets = 16;
    /** Levels remembered for the pace: 128 buckets, four seconds or more. */
    static constexpr std::size_t historyBuckets = 128;
    static constexpr double driftLimit = 1.0e-3;
    /** The least scatter a window's lowest level is given: the clock's
        and the host's own unevenness. */
    static constexpr double levelNoiseMicros = 10.0;
    /** A pace measured this surely (20 ppm) replaces one held from before. */
    static constexpr double settledPace = 2.0e-5;
    /** A level change beyond an eighth of a period (or 1 ms) and of the
        scatter is neither drift nor the noise of the window's lowest
        callback. */
    static constexpr double levelChangeFraction = 0.125;
    static constexpr double levelChangeMicros = 1000.0;

    /** Audio devices play from 1 kHz (1 ms a sample) to 1 MHz (1 µs). */
    static constexpr double lowestRate = 1.0e3;
    static constexpr double highestRate = 1.0e6;
    /** How far from its call an answer may lie: an hour. */
    static constexpr double answerReachMicros = 3.6e9;
    /** Where the count of a host without positions begins: 2^52 samples,
        three thousand years of audio at 48 kHz away from any position a host
        plays, and still counted exactly in a double. */
    static constexpr double countOrigin = 4503599627370496.0;

    explicit HostTimeMapping (Clock clockToUse = {}) : clock (clockToUse) {}

    /** The device's sample rate; a new one is a new device (`forgetDevice`).
        A rate outside what any audio device plays (`lowestRate` to
        `highestRate`) gives no pace to follow: blocks are then answered
        with their call's time, as without a rate. */
    void setSampleRate (double sampleRate) noexcept
    {
        const auto usable = sampleRate >= lowestRate && sampleRate <= highestRate ? sampleRate : 0.0;

        if (usable != rate)
        {
            rate = usable;
            nominalSlope = usable > 0.0 ? 1.0e6 / usable : 0.0;
            forgetDevice();
        }
    }

    /** The host prepared the plug-in again, perhaps on another device: the
        pace measured so far is forgotten with every point. */
    void forgetDevice() noexcept
    {
        measuredSlope = nominalSlope;
        paceOpenness = driftLimit;
        slope = slowestSlope();
        reset();
    }

    /** Forgets every point: the next call starts the mapping afresh, at the
        device's pace as measured so far. */
    void reset() noexcept
    {
        started = false;
        history.clear();
        startsInBuckets.clear();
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
        total of the sizes of the blocks before it, from `countOrigin`. It
        never goes back, so that the sample times of the points since a reset
        always agree. */
    double countedSampleTime (int numSamples) noexcept
    {
        const auto sampleTime = countOrigin + static_cast<double> (countedSamples);
        countedSamples += std::max (numSamples, 0);
        return sampleTime;
    }

    /** Takes a block of `numSamples` samples at `sampleTime`, called now, and
        answers the clock time of the sample time on the device's line. */
    std::chrono::microseconds sampleTimeToHostTime (double sampleTime, int numSamples)
    {
        const auto now = static_cast<std::int64_t> (clock.micros().count());

        if (! (nominalSlope > 0.0) || ! std::isfinite (sampleTime))
            return std::chrono::microseconds (now);

        // No samples, no device time: answered on the line, taken nowhere.
        if (numSamples <= 0)
            return started ? answerAt (sampleTime, now) : std::chrono::microseconds (now);

        if (! started || ! withinReach (sampleTime, now))
            start (sampleTime, now);
        else
            take ({ sampleTime - originSample, static_cast<double> (now - originMicros) });

        return answerAt (sampleTime, now);
    }

    /** A block with samples (Link's filter's interface). */
    std::chrono::microseconds sampleTimeToHostTime (double sampleTime)
    {
        return sampleTimeToHostTime (sampleTime, 1);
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
        double latest = 0.0; // the latest start's departure from the line
    };

    //==============================================================================
    void start (double sampleTime, std::int64_t now) noexcept
    {
        started = true;
        originSample = sampleTime;
        originMicros = now;
        previous = {};
        lastStartsAPeriod = lastAtPace = true;
        anchor = {};
        bucket = { 0.0, 1, {}, 0.0 };
        history.clear();
        startsInBuckets.clear();
        latestInBuckets.clear();
        scatterMicros = 0.0;
        closingSteps = 0;
        recentSizes.clear();
        periodMicros = 0.0;
        lastStartX = 0.0;
        cycles.clear();
        runLength = 0;
        standing = false;
    }

    /** Whether the line answers the sample time within reach of its call. */
    bool withinReach (double sampleTime, std::int64_t now) const noexcept
    {
        const auto fromNow = lineAt (sampleTime - originSample) - static_cast<double> (now - originMicros);
        return std::abs (fromNow) <= answerReachMicros;
    }

    void take (const Point& p) noexcept
    {
        finishClosing();
        const auto advance = p.x - previous.x;

        // A block at the same position as the one before is judged as that
        // one was.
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

        if (recentSizes.count == 0 || std::abs (departure) < std::max (periodMicros, scatterMicros))
        {
            endStepCandidates();
            takeLateness (p, departure);
        }
        else if (lastAtPace)
        {
            takeStepCandidate (p, departure);
        }

        takeStanding (p);
    }

    /** A departure within the period and the scatter: an earlier callback
        lowers the line at once; a later one waits in the window. */
    void takeLateness (const Point& p, double departure) noexcept
    {
        if (departure < 0.0)
        {
            // The line rose at the slowest pace still open; coming down from
            // that is no change of level.
            const auto openRise = (slope - measuredSlope) * (p.x - anchor.x);

            if (-departure > levelChangeLimit() + openRise)
                moveLevel (departure);

            anchor = p;
        }

        bucket.latest = std::max (bucket.latest, departure);
        addToBucket (p);
    }

    /** A departure beyond the period and the scatter: a step once enough
        starts in a row agree on its side. */
    void takeStepCandidate (const Point& p, double departure) noexcept
    {
        const auto late = departure > 0.0;

        if (runLength > 0 && late != runIsLate)
            endStepCandidates();

        if (runLength == 0)
        {
            runIsLate = late;
            runLowest = p;
            runLatest = departure;
        }

        ++runLength;
        runLatest = std::max (runLatest, departure);

        if (residual (p) < residual (runLowest))
            runLowest = p;

        if (runLength >= callbacksToFollowAStep)
        {
            runLength = 0;
            stepTo (runLowest);
        }
    }

    /** Candidates that did not make a step were lateness: the scatter takes
        them up. */
    void endStepCandidates() noexcept
    {
        if (runLength > 0 && runIsLate)
            bucket.latest = std::max (bucket.latest, runLatest);

        runLength = 0;
    }

    /** Starts later than the scatter for `lastingSeconds` of audio: the
        device moved, by less than a period or within lateness of a period. */
    void takeStanding (const Point& p) noexcept
    {
        if (! (p.y - lineAt (p.x) > scatterMicros))
        {
            standing = false;
            return;
        }

        if (! standing)
        {
            standing = true;
            standingFrom = p.x;
            standingLowest = p;
            standingStarts = 0;
        }
        else if (residual (p) < residual (standingLowest))
        {
            standingLowest = p;
        }

        ++standingStarts;

        if (standingStarts >= 2 * callbacksToFollowAStep && p.x - standingFrom >= lastingSeconds * 1.0e6 / nominalSlope)
        {
            standing = false;
            runLength = 0;
            stepTo (standingLowest);
        }
    }

    /** The line moves to a step's least late (or earliest) start. */
    void stepTo (const Point& p) noexcept
    {
        moveLevel (p.y - lineAt (p.x));
        anchor = p;
        addToBucket (p);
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
        return std::max (std::min (levelChangeFraction * periodMicros, levelChangeMicros),
                         levelChangeFraction * scatterMicros);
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

    /** Closing a bucket is spread over four calls, each looking through
        one window of remembered levels at most: this one takes the level up,
        the next measures the pace, the next takes the scatter up, the last
        puts the line through the window's lowest level at that pace. */
    void closeBucket (double x) noexcept
    {
        history.push (bucket.lowest);
        startsInBuckets.push (bucket.callbacks);
        closedLatest = bucket.latest;
        bucket = { x, 0, {}, 0.0 };

        // The oldest bucket has left the window, and with it perhaps the
        // lowest level: a rise beyond noise and drift is a lasting change,
        // which the levels before the window take up too.
        const auto lowest = history[lowestIn (history.count - std::min (history.count, windowBuckets),
                                              history.count)];
        const auto rise = lowest.y - lineAt (lowest.x);

        if (rise > levelChangeLimit())
            moveOlderLevels (rise, windowBuckets);

        anchor = lowest;
        closingSteps = 3;
    }

    /** The rest of a bucket's close, one step a call. */
    void finishClosing() noexcept
    {
        switch (closingSteps)
        {
            case 3: measurePace(); break;
            case 2: takeLatest (closedLatest); break;
            case 1: anchor = history[lowestIn (history.count - std::min (history.count, windowBuckets), history.count)]; break;
            default: return;
        }

        --closingSteps;
    }

    /** The window's scatter: the median of its buckets' latest starts, so
        that one stall does not hide a step for a whole window. The latest
        starts are kept sorted as well, so that the median is read off. */
    void takeLatest (double latest) noexcept
    {
        // The new value takes the leaving one's place (or the end), then
        // moves to where it sorts.
        auto i = latestInBuckets.count;

        if (latestInBuckets.count == windowBuckets)
            i = static_cast<std::size_t> (std::find (sortedLatest.begin(), sortedLatest.end(), latestInBuckets[0])
                                          - sortedLatest.begin()) % windowBuckets;

        latestInBuckets.push (latest);
        sortedLatest[i] = latest;

        for (; i > 0 && sortedLatest[i - 1] > sortedLatest[i]; --i)
            std::swap (sortedLatest[i - 1], sortedLatest[i]);

        for (; i + 1 < latestInBuckets.count && sortedLatest[i + 1] < sortedLatest[i]; ++i)
            std::swap (sortedLatest[i + 1], sortedLatest[i]);

        scatterMicros = sortedLatest[latestInBuckets.count / 2];
    }

    /** The index of the remembered level with the lowest residual in the
        stretch [from, to): looked through afresh each time (a few dozen
        levels, once a bucket), since the residuals' order follows the
        slope, which each closed bucket may refine. */
    std::size_t lowestIn (std::size_t from, std::size_t to) const noexcept
    {
        auto lowest = from;
        auto lowestResidual = residual (history[from]);

        for (auto i = from + 1; i < to; ++i)
        {
            if (const auto r = residual (history[i]); r < lowestResidual)
            {
                lowest = i;
                lowestResidual = r;
            }
        }

        return lowest;
    }

    /** The pace from the lowest level of the newest stretch of remembered
        levels to the lowest of the oldest (each a window, or half of what
        is remembered while less), within the drift limit of the nominal
        pace. The earliest of n starts scattered over the window's scatter
        lies about scatter / n above the line, so the measurement is open by
        that at either end over its length; it replaces the pace held (also
        one from before a fresh start) once it is as sure, or sure to
        `settledPace`. */
    void measurePace() noexcept
    {
        const auto stretch = std::min (history.count / 2, windowBuckets);

        if (stretch == 0)
            return;

        // The newest stretch is the window while there are two, whose lowest
        // level the line passes through.
        const auto older = history[lowestIn (0, stretch)];
        const auto newer = stretch == windowBuckets ? anchor : history[lowestIn (history.count - stretch, history.count)];
        const auto spanMicros = (newer.x - older.x) * nominalSlope;
        const auto noise = std::max (scatterMicros, levelNoiseMicros)
                           * (1.0 / startsIn (0, stretch) + 1.0 / startsIn (history.count - stretch, history.count));
        const auto openness = noise / spanMicros;

        if (! (spanMicros > 0.0) || ! (openness < driftLimit) || (openness > paceOpenness && openness > settledPace))
            return;

        measuredSlope = std::clamp ((newer.y - older.y) / (newer.x - older.x), fastestSlope(), slowestSlope());
        paceOpenness = openness;
        slope = std::min (measuredSlope * (1.0 + openness), slowestSlope());
    }

    double startsIn (std::size_t from, std::size_t to) const noexcept
    {
        int starts = 0;

        for (auto i = from; i < to; ++i)
            starts += startsInBuckets[i];

        return std::max (1.0, static_cast<double> (starts));
    }

    double fastestSlope() const noexcept { return nominalSlope * (1.0 - driftLimit); }
    double slowestSlope() const noexcept { return nominalSlope * (1.0 + driftLimit); }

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

    // The device's pace, kept across fresh starts.
    double measuredSlope = 0.0;
    double paceOpenness = driftLimit; // how far off it may be, relative
    double slope = 0.0;               // the line's: the slowest pace the measurement leaves open

    bool started = false;
    double originSample = 0.0;
    std::int64_t originMicros = 0;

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
    Ring<int, historyBuckets> startsInBuckets;
    Ring<double, windowBuckets> latestInBuckets;
    std::array<double, windowBuckets> sortedLatest {};
    double scatterMicros = 0.0;
    int closingSteps = 0;       // what is left of the last bucket's close
    double closedLatest = 0.0; // its latest start, for the scatter

    int runLength = 0;
    bool runIsLate = false;
    Point runLowest;
    double runLatest = 0.0;

    bool standing = false;
    double standingFrom = 0.0;
    int standingStarts = 0;
    Point standingLowest;
};
