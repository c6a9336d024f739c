// A passive Ableton Link peer that prints, at a fixed interval, what it sees
// of the session (peers, tempo, beat and phase for a quantum) and, with
// --jack, the JACK transport of the host beside it, read at the same moment.
// It never changes the session. Used by the host tests and by try-it.sh.
//
// Link multicasts on every interface: this program refuses to run unless only
// loopback is up (run it through scripts/netns-run.sh), except when it is
// given --real-network, which try-it.sh passes only when its user asks for it.

#include "support/NetworkGuard.h"

#include <ableton/Link.hpp>
#include <jack/jack.h>
#include <jack/transport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <time.h>

namespace
{
    // Set only by the signal handler and checked once per pass of the sampling loop, so a signal
    // ends the run after the current sleep and at most one more printed sample.
    std::atomic<bool> quitRequested { false };

    void requestQuit (int) { quitRequested.store (true); }

    // Command-line settings, with the defaults used when a flag is not given.
    struct Options
    {
        int intervalMs = 1000;
        double seconds = 0.0; // 0 runs until a signal
        double quantum = 4.0;
        bool readJack = false;
        bool keyValue = false;
        bool startStopSync = false;
        bool realNetwork = false;
    };

    // Exits the process with status 2; it handles an unknown flag, a flag missing its value, and
    // values that fail the range check.
    [[noreturn]] void usage (const char* program)
    {
        std::fprintf (stderr,
                      "usage: %s [--interval-ms N] [--seconds S] [--quantum Q] [--jack] [--kv]\n"
                      "          [--start-stop-sync] [--real-network]\n"
                      "  --jack             also print the JACK transport (server from JACK_DEFAULT_SERVER)\n"
                      "  --kv               one line of key=value pairs per sample, for scripts\n"
                      "  --start-stop-sync  enable Link's start/stop sync, to see a peer's playing state\n"
                      "  --real-network     allow real network interfaces (Link reaches your LAN)\n",
                      program);
        std::exit (2);
    }

    Options parseOptions (int argc, char** argv)
    {
        Options options;

        for (int i = 1; i < argc; ++i)
        {
            const std::string arg (argv[i]);
            // Takes the following argument as this flag's value and advances i past it, so the
            // loop does not read it again as a flag; a value-taking flag given last goes to usage.
            const auto value = [&]() -> const char*
            {
                if (i + 1 >= argc)
                    usage (argv[0]);
                return argv[++i];
            };

            // atoi and atof give 0 for text that is not a number, so a bad interval or quantum is
            // caught by the check below, while a bad --seconds means running until a signal.
            if (arg == "--interval-ms")           options.intervalMs = std::atoi (value());
            else if (arg == "--seconds")          options.seconds = std::atof (value());
            else if (arg == "--quantum")          options.quantum = std::atof (value());
            else if (arg == "--jack")             options.readJack = true;
            else if (arg == "--kv")               options.keyValue = true;
            else if (arg == "--start-stop-sync")  options.startStopSync = true;
            else if (arg == "--real-network")     options.realNetwork = true;
            else                                  usage (argv[0]);
        }

        if (options.intervalMs <= 0 || options.quantum <= 0.0 || options.seconds < 0.0)
            usage (argv[0]);

        return options;
    }

    /** The JACK transport as a host shows it, at the moment it is read. */
    struct JackReading
    {
        // Stays false when JACK is not read; printSample then prints no JACK fields at all.
        bool valid = false;
        const char* state = "-";
        jack_nframes_t frame = 0;
        bool hasBbt = false;
        int bar = 0, beat = 0, tick = 0;
        double bpm = 0.0;
        double beats = 0.0; // beats since the start, at the current frame
        double beatsPerBar = 4.0;
        double ticksPerBeat = 1920.0;

        /** bar|beat|tick at the current frame, as a DAW counts them. */
        std::string currentBbt() const
        {
            // Example: beats 9.5 with 4 beats per bar gives bars 2, inBar 1.5 and wholeBeats 1,
            // printed as 3|2|0960 with 1920 ticks per beat.
            const auto bars = std::floor (beats / beatsPerBar);
            const auto inBar = beats - bars * beatsPerBar;
            const auto wholeBeats = std::floor (inBar);
            char text[48];
            std::snprintf (text, sizeof (text), "%d|%d|%04d", static_cast<int> (bars) + 1,
                           static_cast<int> (wholeBeats) + 1,
                           static_cast<int> ((inBar - wholeBeats) * ticksPerBeat));
            return text;
        }
    };

    // Any state other than these three is reported as "other".
    const char* stateName (jack_transport_state_t state)
    {
        switch (state)
        {
            case JackTransportStopped:  return "stopped";
            case JackTransportRolling:  return "rolling";
            case JackTransportStarting: return "starting";
            default:                    return "other";
        }
    }

    class JackTransportReader
    {
    public:
        JackTransportReader()
        {
            jack_status_t status {};
            // With JackNoStartServer the open fails when no server is running, leaving client null
            // so that isOpen reports false and main exits.
            client = jack_client_open ("vnx-link-observer", JackNoStartServer, &status);
        }

        ~JackTransportReader()
        {
            if (client != nullptr)
                jack_client_close (client);
        }

        JackTransportReader (const JackTransportReader&) = delete;
        JackTransportReader& operator= (const JackTransportReader&) = delete;

        bool isOpen() const { return client != nullptr; }

        // JACK's position describes the start of the current cycle, while the transport frame is
        // read separately; the beat count is carried forward from the first to the second so that
        // it matches the frame printed beside it.
        JackReading read() const
        {
            JackReading reading;
            jack_position_t position {};
            const auto state = jack_transport_query (client, &position);
            const auto now = jack_get_current_transport_frame (client);

            // A reading is valid once taken, even when the master publishes no bar and beat.
            reading.valid = true;
            reading.state = stateName (state);
            reading.frame = now;

            // Rate, beats per bar and ticks per beat are all divisors below, so bar and beat data
            // with any of them zero is treated as absent.
            const auto hasBbt = (position.valid & JackPositionBBT) != 0 && position.frame_rate > 0
                             && position.beats_per_bar > 0.0f && position.ticks_per_beat > 0.0;

            if (hasBbt)
            {
                reading.hasBbt = true;
                reading.bar = position.bar;
                reading.beat = position.beat;
                reading.tick = position.tick;
                reading.bpm = position.beats_per_minute;
                reading.beatsPerBar = static_cast<double> (position.beats_per_bar);
                reading.ticksPerBeat = position.ticks_per_beat;

                // Bar and beat are counted from 1. Example: bar 2, beat 3, tick 960 with 4 beats
                // per bar and 1920 ticks per beat gives 4 + 2 + 0.5 = 6.5 beats.
                const auto atCycleStart = static_cast<double> (position.bar - 1) * reading.beatsPerBar
                                        + static_cast<double> (position.beat - 1)
                                        + static_cast<double> (position.tick) / reading.ticksPerBeat;
                // Frames since the cycle start become beats only while rolling: 24000 frames at
                // 48000 Hz and 120 bpm add one beat; a stopped transport adds none.
                const auto framesSince = static_cast<double> (now) - static_cast<double> (position.frame);
                const auto rolling = state == JackTransportRolling;
                reading.beats = atCycleStart
                              + (rolling ? framesSince * position.beats_per_minute / (60.0 * position.frame_rate) : 0.0);
            }

            return reading;
        }

    private:
        jack_client_t* client = nullptr;
    };

    // Key=value output has no header, so scripts can parse every line alike.
    void printHeader (const Options& options)
    {
        if (options.keyValue)
            return;

        std::printf ("%6s %5s %8s %10s %6s", "time", "peers", "tempo", "beat", "phase");
        if (options.readJack)
            std::printf (" | %-8s %10s %12s %8s", "JACK", "frame", "BBT", "bpm");
        std::printf ("\n");
    }

    /** CLOCK_MONOTONIC in seconds (what Python's time.monotonic reads). */
    double monotonicSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }

    // Prints one sample, either as key=value pairs or as a row matching the header's column
    // widths; JACK fields follow only when a reading was taken.
    void printSample (const Options& options, double elapsed, std::size_t peers, double tempo,
                      double beat, double phase, bool playing, const JackReading& jack, double mono, double readMicros)
    {
        if (options.keyValue)
        {
            // mono: when the sample was taken; read_us: how long reading JACK
            // and Link's clock took (a preempted read compares two moments).
            std::printf ("t=%.4f mono=%.4f read_us=%.0f peers=%zu tempo=%.6f beat=%.6f phase=%.6f playing=%d",
                         elapsed, mono, readMicros, peers, tempo, beat, phase, playing ? 1 : 0);
            if (jack.valid)
            {
                std::printf (" jack_state=%s jack_frame=%u", jack.state, jack.frame);
                if (jack.hasBbt)
                    std::printf (" jack_bar=%d jack_beat=%d jack_tick=%d jack_bpm=%.6f jack_beats=%.6f",
                                 jack.bar, jack.beat, jack.tick, jack.bpm, jack.beats);
            }
        }
        else
        {
            std::printf ("%6.1f %5zu %8.2f %10.3f %6.3f", elapsed, peers, tempo, beat, phase);
            if (jack.valid)
            {
                const auto bbt = jack.hasBbt ? jack.currentBbt() : std::string ("-");
                std::printf (" | %-8s %10u %12s %8.2f", jack.state, jack.frame, bbt.c_str(), jack.bpm);
            }
        }

        std::printf ("\n");
        // Flushed per sample so a script reading through a pipe sees each line as soon as it is
        // printed.
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (! options.realNetwork)
        vnxtest::refuseUnlessNetworkIsolated (argv[0]);

    // Both signals only set the flag, so the loop still reaches link.enable (false) and returns
    // normally.
    std::signal (SIGINT, requestQuit);
    std::signal (SIGTERM, requestQuit);

    std::unique_ptr<JackTransportReader> jack;

    if (options.readJack)
    {
        jack = std::make_unique<JackTransportReader>();

        if (! jack->isOpen())
        {
            std::fprintf (stderr, "%s: no JACK server to read the transport from\n", argv[0]);
            return 1;
        }
    }

    // Start/stop sync is set before the session is enabled, so the first samples already reflect a
    // peer's playing state when asked for.
    ableton::Link link (120.0);
    link.enableStartStopSync (options.startStopSync);
    link.enable (true);

    printHeader (options);

    const auto interval = std::chrono::milliseconds (options.intervalMs);
    const auto start = std::chrono::steady_clock::now();
    // Deadlines advance by a fixed step rather than from the time the work finished, so time spent
    // printing does not make the samples drift; the first comes one interval after start.
    auto next = start + interval;

    while (! quitRequested.load())
    {
        std::this_thread::sleep_until (next);
        next += interval;

        // The monotonic time, the JACK read and Link's clock are taken back to back, and
        // readMicros measures that span, so a slow or preempted read shows in the output.
        const auto readStart = std::chrono::steady_clock::now();
        const auto mono = monotonicSeconds();
        const auto reading = jack != nullptr ? jack->read() : JackReading {};
        const auto now = link.clock().micros();
        const auto readMicros = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - readStart).count();
        // Beat and phase are computed at the Link time read right after JACK, not at the moment of
        // capture, so they describe the same instant as the JACK reading.
        const auto state = link.captureAppSessionState();
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        printSample (options, elapsed, link.numPeers(), state.tempo(),
                     state.beatAtTime (now, options.quantum), state.phaseAtTime (now, options.quantum),
                     state.isPlaying(), reading, mono, readMicros);

        // Checked after printing, so the last sample is the first one at or past the limit.
        if (options.seconds > 0.0 && elapsed >= options.seconds)
            break;
    }

    // The session is disabled before exit, both when the time limit is reached and after a signal.
    link.enable (false);
    return 0;
}
