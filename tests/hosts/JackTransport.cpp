// A JACK timebase master that drives the transport like a DAW does, by
// commands read from stdin, one a line:
//
//   play | stop | tempo BPM | locate FRAME | locate-beat BEATS |
//   freewheel on|off | xruns | quit
//
// "freewheel" switches the server's freewheel mode (the graph runs as fast
// as it can, as for an export) and answers once JACK has; "xruns" answers the
// missed cycles JACK has reported so far, each as the CLOCK_MONOTONIC time in
// seconds at which this client heard of it.
//
// It keeps a 4/4 tempo map in which a tempo change keeps the beat position
// continuous (the beat at the frame of the change stays where it was and
// only the rate changes), as a DAW's tempo automation does. Each command
// answers "ok ..." on stdout once JACK has taken it, or "error ...".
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

    class TimebaseMaster
    {
    public:
        explicit TimebaseMaster (double initialBpm)
            : bpm (initialBpm)
        {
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

            return "ok tempo " + std::to_string (newBpm) + " at frame " + std::to_string (anchorFrame.load());
        }

        std::string locate (jack_nframes_t frame)
        {
            const auto before = callbacks.load();

            if (jack_transport_locate (client, frame) != 0)
                return "error locate";

            if (! waitUntil ([&] { return callbacks.load() != before && lastFrame.load() == frame; }))
                return "error locate: not taken";

            return "ok locate " + std::to_string (frame);
        }

        std::string locateBeat (double beats)
        {
            const auto frame = anchorFrame.load()
                             + (beats - anchorBeats.load()) * 60.0 * sampleRate / bpm.load();

            if (! (frame >= 0.0 && frame < 4.0e9))
                return "error locate-beat: outside the timeline";

            return locate (static_cast<jack_nframes_t> (std::llround (frame)));
        }

        std::string setFreewheel (bool on)
        {
            if (jack_set_freewheel (client, on ? 1 : 0) != 0)
                return "error freewheel";

            if (! waitUntil ([&] { return freewheeling.load() == on; }))
                return "error freewheel: not taken";

            return on ? "ok freewheel on" : "ok freewheel off";
        }

        std::string xruns() const
        {
            const auto count = std::min<std::uint64_t> (xrunCount.load(), xrunTimes.size());
            std::string answer = "ok xruns " + std::to_string (xrunCount.load());

            for (std::uint64_t i = 0; i < count; ++i)
                answer += " " + std::to_string (xrunTimes[i].load());

            return answer;
        }

    private:
        static int xrunCallback (void* self)
        {
            auto& master = *static_cast<TimebaseMaster*> (self);
            timespec now {};
            clock_gettime (CLOCK_MONOTONIC, &now);
            const auto index = master.xrunCount.load();

            if (index < master.xrunTimes.size())
                master.xrunTimes[index].store (static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9);

            master.xrunCount.store (index + 1);
            return 0;
        }

        static void freewheelCallback (int starting, void* self)
        {
            static_cast<TimebaseMaster*> (self)->freewheeling.store (starting != 0);
        }

        static void timebaseCallback (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void* self)
        {
            static_cast<TimebaseMaster*> (self)->fillPosition (*position);
        }

        double beatsAt (double frame) const
        {
            return anchorBeats.load() + (frame - anchorFrame.load()) * bpm.load() / (60.0 * sampleRate);
        }

        void fillPosition (jack_position_t& position)
        {
            const auto frame = static_cast<double> (position.frame);

            if (const auto newBpm = pendingTempo.load(); newBpm > 0.0)
            {
                anchorBeats.store (beatsAt (frame));
                anchorFrame.store (frame);
                bpm.store (newBpm);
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
            position.beats_per_minute = bpm.load();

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
        std::atomic<double> anchorFrame { 0.0 };
        std::atomic<double> anchorBeats { 0.0 };
        std::atomic<double> bpm;
        std::atomic<double> pendingTempo { 0.0 };
        std::atomic<jack_nframes_t> lastFrame { 0 };
        std::atomic<std::uint64_t> callbacks { 0 };

        // Written by JACK's notification thread only; read between commands.
        std::atomic<bool> freewheeling { false };
        std::atomic<std::uint64_t> xrunCount { 0 };
        std::array<std::atomic<double>, 256> xrunTimes {};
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
                                  "locate FRAME, locate-beat BEATS, freewheel on|off, xruns, quit)\n", argv[0]);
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
