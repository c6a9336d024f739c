// A JACK timebase master that drives the transport like a DAW does, by
// commands read from stdin, one a line:
//
//   play | stop | tempo BPM | locate FRAME | locate-beat BEATS | locate-here |
//   freewheel on|off | xruns | stale | quit
//
// "freewheel" switches the server's freewheel mode (the graph runs as fast
// as it can, as for an export) and answers once JACK has; "xruns" answers the
// missed cycles JACK has reported so far, each as the CLOCK_MONOTONIC time in
// seconds at which this client heard of it.
//
// A timebase master that misses a cycle while rolling (its thread woken too
// late) leaves JACK to publish that cycle's new frame with the bar, beat and
// tick it computed for the cycle before: for one cycle the beat is behind the
// frame. A host that passes the position on only when it changes (jalv) hands
// its plug-in that stale beat and nothing newer until the transport changes
// again. "stale" answers such cycles, timed as xruns are; "locate-here"
// relocates the transport to where it is, so that a fresh position follows.
//
// It keeps a 4/4 tempo map in which a tempo change keeps the beat position
// continuous (the beat at the frame of the change stays where it was and
// only the rate changes), as a DAW's tempo automation does; a locate to a
// frame or beat before a change finds the tempo that was in force there.
// Each command answers "ok ..." on stdout once JACK has taken it, or
// "error ..."; "tempo" answers the frame and the beat of the change.
// It does not touch Link and reaches no network.

#include <jack/jack.h>
#include <jack/transport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>

namespace
{
    constexpr double beatsPerBar = 4.0;
    constexpr double ticksPerBeat = 1920.0;

    /** From `frame` on (and from `beats` on) the tempo is `bpm`. */
    struct TempoSegment
    {
        double frame, beats, bpm;
    };

    class TimebaseMaster
    {
    public:
        explicit TimebaseMaster (double initialBpm)
        {
            segments[0] = { 0.0, 0.0, initialBpm };

            jack_status_t status {};
            client = jack_client_open ("vnx-transport", JackNoStartServer, &status);

            if (client == nullptr)
                return;

            sampleRate = static_cast<double> (jack_get_sample_rate (client));

            if (jack_set_timebase_callback (client, 0, &TimebaseMaster::timebaseCallback, this) != 0
                || jack_set_xrun_callback (client, &TimebaseMaster::xrunCallback, this) != 0
                || jack_set_freewheel_callback (client, &TimebaseMaster::freewheelCallback, this) != 0
                || jack_activate (client) != 0)
            {
                jack_client_close (client);
                client = nullptr;
                return;
            }

            // Publish the bar and beat at the start while stopped.
            jack_transport_locate (client, 0);
        }

        ~TimebaseMaster()
        {
            if (client != nullptr)
            {
                jack_release_timebase (client);
                jack_client_close (client);
            }
        }

        TimebaseMaster (const TimebaseMaster&) = delete;
        TimebaseMaster& operator= (const TimebaseMaster&) = delete;

        bool isOpen() const { return client != nullptr; }

        std::string play()
        {
            jack_transport_start (client);
            return waitForState (JackTransportRolling) ? "ok play" : "error play: transport did not roll";
        }

        std::string stop()
        {
            jack_transport_stop (client);
            return waitForState (JackTransportStopped) ? "ok stop" : "error stop: transport did not stop";
        }

        std::string setTempo (double newBpm)
        {
            if (! (newBpm > 0.0))
                return "error tempo: not a tempo";

            const auto before = callbacks.load();
            pendingTempo.store (newBpm);

            // A stopped transport calls the timebase master only for a new position.
            if (jack_transport_query (client, nullptr) != JackTransportRolling)
                jack_transport_locate (client, jack_get_current_transport_frame (client));

            if (! waitUntil ([&] { return pendingTempo.load() == 0.0 && callbacks.load() != before; }))
                return "error tempo: not taken";

            const auto& change = segments[segmentCount.load() - 1];
            return "ok tempo " + std::to_string (newBpm) + " at frame " + std::to_string (change.frame)
                 + " beat " + std::to_string (change.beats);
        }

        std::string locate (jack_nframes_t frame)
        {
            const auto before = callbacks.load();
            relocating.store (true);

            if (jack_transport_locate (client, frame) != 0)
                return "error locate";

            if (! waitUntil ([&] { return callbacks.load() != before && ! relocating.load(); }))
                return "error locate: not taken";

            return "ok locate " + std::to_string (frame);
        }

        std::string locateBeat (double beats)
        {
            const auto frame = frameAt (beats);

            if (! (frame >= 0.0 && frame < 4.0e9))
                return "error locate-beat: outside the timeline";

            return locate (static_cast<jack_nframes_t> (std::llround (frame)));
        }

        std::string locateHere()
        {
            return locate (jack_get_current_transport_frame (client));
        }

        std::string setFreewheel (bool on)
        {
            if (jack_set_freewheel (client, on ? 1 : 0) != 0)
                return "error freewheel";

            if (! waitUntil ([&] { return freewheeling.load() == on; }))
                return "error freewheel: not taken";

            return on ? "ok freewheel on" : "ok freewheel off";
        }

        std::string xruns() const { return xrunLog.answer ("xruns"); }
        std::string staleCycles() const { return staleLog.answer ("stale"); }

    private:
        /** Times of events, written by one thread and read between commands. */
        struct EventLog
        {
            std::atomic<std::uint64_t> count { 0 };
            std::array<std::atomic<double>, 4096> times {}; // the count goes on beyond them

            void recordNow()
            {
                timespec now {};
                clock_gettime (CLOCK_MONOTONIC, &now);
                const auto index = count.load();

                if (index < times.size())
                    times[index].store (static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9);

                count.store (index + 1);
            }

            std::string answer (const std::string& name) const
            {
                const auto recorded = std::min<std::uint64_t> (count.load(), times.size());
                std::string text = "ok " + name + " " + std::to_string (count.load());

                for (std::uint64_t i = 0; i < recorded; ++i)
                    text += " " + std::to_string (times[i].load());

                return text;
            }
        };

        static int xrunCallback (void* self)
        {
            static_cast<TimebaseMaster*> (self)->xrunLog.recordNow();
            return 0;
        }

        static void freewheelCallback (int starting, void* self)
        {
            static_cast<TimebaseMaster*> (self)->freewheeling.store (starting != 0);
        }

        static void timebaseCallback (jack_transport_state_t state, jack_nframes_t nframes,
                                      jack_position_t* position, int newPosition, void* self)
        {
            auto& master = *static_cast<TimebaseMaster*> (self);
            master.noteMissedCycles (state, nframes, *position, newPosition != 0);
            master.fillPosition (*position);
        }

        /** While rolling, each call is for the frame one period on from the
            last; a frame further on means JACK published the cycles between
            without us, with our last beat. A locate we asked for moves the
            frame too: JACK calls first with the new frame (not flagged as
            new), then flags it as new; either call (or both, when we miss
            cycles) ends the locate. */
        void noteMissedCycles (jack_transport_state_t state, jack_nframes_t nframes,
                               const jack_position_t& position, bool newPosition)
        {
            const auto rolling = state == JackTransportRolling;
            const auto nextFrame = lastFrame.load() + (lastCallRolling ? nframes : 0);

            if (relocating.load())
            {
                if (newPosition || position.frame != nextFrame)
                    relocating.store (false);
            }
            else if (rolling && lastCallRolling && ! newPosition && position.frame > nextFrame)
            {
                staleLog.recordNow();
            }

            lastCallRolling = rolling;
        }

        /** The tempo map's segment in force at a frame, or at a beat. */
        template <typename Before>
        const TempoSegment& segmentWhere (Before before) const
        {
            auto i = segmentCount.load();
            while (i > 1 && ! before (segments[i - 1]))
                --i;
            return segments[i - 1];
        }

        double beatsAt (double frame) const
        {
            const auto& s = segmentWhere ([&] (const TempoSegment& t) { return t.frame <= frame; });
            return s.beats + (frame - s.frame) * s.bpm / (60.0 * sampleRate);
        }

        double frameAt (double beats) const
        {
            const auto& s = segmentWhere ([&] (const TempoSegment& t) { return t.beats <= beats; });
            return s.frame + (beats - s.beats) * 60.0 * sampleRate / s.bpm;
        }

        double bpmAt (double frame) const
        {
            return segmentWhere ([&] (const TempoSegment& t) { return t.frame <= frame; }).bpm;
        }

        /** A tempo change at a frame replaces whatever the map said from there on. */
        void changeTempoAt (double frame, double newBpm)
        {
            const TempoSegment segment { frame, beatsAt (frame), newBpm };
            auto count = segmentCount.load();

            while (count > 1 && segments[count - 1].frame >= frame)
                --count;

            count = std::min (count, segments.size() - 1);
            segments[count] = segment;
            segmentCount.store (count + 1);
        }

        void fillPosition (jack_position_t& position)
        {
            const auto frame = static_cast<double> (position.frame);

            if (const auto newBpm = pendingTempo.load(); newBpm > 0.0)
            {
                changeTempoAt (frame, newBpm);
                pendingTempo.store (0.0);
            }

            const auto beats = std::max (0.0, beatsAt (frame));
            const auto bar = std::floor (beats / beatsPerBar);
            const auto inBar = beats - bar * beatsPerBar;
            const auto beat = std::floor (inBar);

            position.valid = JackPositionBBT;
            position.bar = static_cast<int32_t> (bar) + 1;
            position.beat = static_cast<int32_t> (beat) + 1;
            position.tick = static_cast<int32_t> (std::floor ((inBar - beat) * ticksPerBeat));
            position.bar_start_tick = bar * beatsPerBar * ticksPerBeat;
            position.beats_per_bar = static_cast<float> (beatsPerBar);
            position.beat_type = 4.0f;
            position.ticks_per_beat = ticksPerBeat;
            position.beats_per_minute = bpmAt (frame);

            lastFrame.store (position.frame);
            callbacks.fetch_add (1);
        }

        template <typename Condition>
        static bool waitUntil (Condition condition)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

            while (! condition())
            {
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return true;
        }

        bool waitForState (jack_transport_state_t wanted) const
        {
            return waitUntil ([&] { return jack_transport_query (client, nullptr) == wanted; });
        }

        jack_client_t* client = nullptr;
        double sampleRate = 48000.0;

        // The tempo map, written by the timebase callback (JACK's process
        // thread); the command thread only reads it, between commands.
        // A segment is written before the count that publishes it.
        std::array<TempoSegment, 64> segments {};
        std::atomic<std::size_t> segmentCount { 1 };
        std::atomic<double> pendingTempo { 0.0 };
        std::atomic<jack_nframes_t> lastFrame { 0 };
        std::atomic<std::uint64_t> callbacks { 0 };

        bool lastCallRolling = false; // the process thread's own
        std::atomic<bool> relocating { false };

        // Written by JACK's notification thread only; read between commands.
        std::atomic<bool> freewheeling { false };
        EventLog xrunLog;

        // Written by the process thread only; read between commands.
        EventLog staleLog;
    };

    std::string runCommand (TimebaseMaster& master, const std::string& line)
    {
        std::istringstream words (line);
        std::string command;
        words >> command;

        if (command == "play")
            return master.play();
        if (command == "stop")
            return master.stop();
        if (command == "xruns")
            return master.xruns();
        if (command == "stale")
            return master.staleCycles();
        if (command == "locate-here")
            return master.locateHere();

        if (command == "freewheel")
        {
            std::string mode;
            words >> mode;
            if (mode == "on" || mode == "off")
                return master.setFreewheel (mode == "on");
            return "error freewheel: on or off";
        }

        double value = 0.0;
        const bool hasValue = static_cast<bool> (words >> value);

        if (command == "tempo" && hasValue)
            return master.setTempo (value);
        if (command == "locate" && hasValue && value >= 0.0 && value < 4.0e9)
            return master.locate (static_cast<jack_nframes_t> (value));
        if (command == "locate-beat" && hasValue)
            return master.locateBeat (value);

        return "error unknown command: " + line;
    }
}

int main (int argc, char** argv)
{
    double bpm = 120.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--bpm" && i + 1 < argc)
        {
            bpm = std::atof (argv[++i]);
        }
        else
        {
            std::fprintf (stderr, "usage: %s [--bpm N]   (commands on stdin: play, stop, tempo BPM, "
                                  "locate FRAME, locate-beat BEATS, locate-here, freewheel on|off, xruns, stale, quit)\n", argv[0]);
            return 2;
        }
    }

    TimebaseMaster master (bpm > 0.0 ? bpm : 120.0);

    if (! master.isOpen())
    {
        std::fprintf (stderr, "%s: cannot become JACK timebase master (is the server running?)\n", argv[0]);
        return 1;
    }

    std::cout << "ready" << std::endl;

    for (std::string line; std::getline (std::cin, line);)
    {
        if (line.empty())
            continue;
        if (line == "quit")
            break;
        std::cout << runCommand (master, line) << std::endl;
    }

    return 0;
}
