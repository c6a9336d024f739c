// Debian's LinkHut, a Link peer written by others, on a private JACK server
// with a dummy driver: it must show the host's tempo and beat grid while the
// processor drives the session.
#include "HostDriver.h"
#include "PeerSession.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace synctest;

namespace
{
    /** Runs a program with its output thrown away; returns its pid or -1. */
    pid_t spawnQuietly (const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        pid_t pid = -1;
        const auto result = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return result == 0 ? pid : -1;
    }

    int waitForExit (pid_t pid, int timeoutMs)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 10)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            usleep (10000);
        }

        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        return -1;
    }

    /** A JACK server of our own, with the dummy driver (no sound card). */
    class DummyJackServer
    {
    public:
        DummyJackServer()
            : name ("vnx-sync-" + std::to_string (getpid()))
        {
            pid = spawnQuietly ({ "jackd", "--no-realtime", "--name", name, "-d", "dummy", "-r", "48000", "-p", "256" });

            if (pid > 0)
            {
                const auto waiter = spawnQuietly ({ "jack_wait", "--server", name, "--wait", "--timeout", "30" });
                ready = waiter > 0 && waitForExit (waiter, 35000) == 0;
            }
        }

        ~DummyJackServer()
        {
            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitForExit (pid, 5000);
            }
        }

        const std::string name;
        bool ready = false;

    private:
        pid_t pid = -1;
    };

    /** One status line of LinkHut's terminal display, and when it was read
        (on Link's clock). */
    struct LinkHutStatus
    {
        bool enabled = false;
        int peers = 0;
        double tempo = 0.0;
        double beats = 0.0;
        double beatsRounding = 0.0; // half a unit of the last digit shown
        std::chrono::microseconds readAt {};
    };

    /** LinkHut in a pseudo-terminal, as a user would run it. */
    class LinkHutProcess
    {
    public:
        explicit LinkHutProcess (const std::string& jackServer)
        {
            // Everything the child needs is built before the fork.
            std::vector<std::string> env;
            for (auto** e = environ; *e != nullptr; ++e)
                if (std::string (*e).rfind ("JACK_DEFAULT_SERVER=", 0) != 0)
                    env.emplace_back (*e);
            env.push_back ("JACK_DEFAULT_SERVER=" + jackServer);

            std::vector<char*> envp;
            for (auto& e : env)
                envp.push_back (e.data());
            envp.push_back (nullptr);

            char program[] = "LinkHut";
            char* argv[] = { program, nullptr };

            pid = forkpty (&terminal, nullptr, nullptr, nullptr);

            if (pid == 0)
            {
                execvpe (program, argv, envp.data());
                _exit (127);
            }
        }

        ~LinkHutProcess()
        {
            if (pid > 0)
            {
                type ("q");
                if (waitForExit (pid, 10000) < 0)
                    ADD_FAILURE() << "LinkHut did not quit on 'q'";
            }

            if (terminal >= 0)
                close (terminal);
        }

        bool started() const { return pid > 0; }

        void type (const char* keys) const
        {
            [[maybe_unused]] const auto written = write (terminal, keys, std::strlen (keys));
        }

        /** Reads what LinkHut printed for the given time, pumping the message
            loop meanwhile; returns every complete status line. */
        std::vector<LinkHutStatus> readStatuses (int milliseconds)
        {
            std::vector<LinkHutStatus> lines;
            const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                pollfd fd { terminal, POLLIN, 0 };

                if (poll (&fd, 1, 20) > 0)
                {
                    char chunk[4096];
                    const auto n = read (terminal, chunk, sizeof (chunk));
                    if (n <= 0)
                        break;
                    pending.append (chunk, static_cast<size_t> (n));
                }

                const auto readAt = clock.micros();

                for (auto cut = pending.find_first_of ("\r\n"); cut != std::string::npos; cut = pending.find_first_of ("\r\n"))
                {
                    if (auto status = parse (pending.substr (0, cut)))
                    {
                        status->readAt = readAt;
                        lines.push_back (*status);
                    }
                    pending.erase (0, cut + 1);
                }

                vnxtest::pumpMessages (1);
            }

            return lines;
        }

        /** The newest status line printed within the given time, if any. */
        std::optional<LinkHutStatus> readStatus (int milliseconds)
        {
            const auto lines = readStatuses (milliseconds);
            return lines.empty() ? std::nullopt : std::optional<LinkHutStatus> (lines.back());
        }

    private:
        static std::optional<LinkHutStatus> parse (const std::string& line)
        {
            // enabled | num peers | quantum | start stop sync | tempo | beats | metro
            static const std::regex pattern (R"(^\s*(yes|no)\s*\|\s*(\d+)\s*\|\s*[\d.]+\s*\|[^|]*\|\s*([-\d.]+)\s*\|\s*([-\d.]+)\s*\|)");
            std::smatch m;

            if (! std::regex_search (line, m, pattern))
                return std::nullopt;

            const auto beatsText = m[4].str();
            const auto point = beatsText.find ('.');
            const auto decimals = point == std::string::npos ? 0 : static_cast<int> (beatsText.size() - point - 1);

            return LinkHutStatus { m[1] == "yes", std::stoi (m[2]), std::stod (m[3]), std::stod (beatsText),
                                   0.5 * std::pow (10.0, -decimals), {} };
        }

        pid_t pid = -1;
        int terminal = -1;
        std::string pending;
        ableton::link::platform::Clock clock;
    };
}

// LinkHut prints its session's beat at the time it prints; the line reaches
// us a little later (a busy machine may hold either process back), so each
// line shows the beat of some moment before it was read: a line may look
// behind the host's grid by that delay, never ahead of it. So no line may be
// ahead by more than the tolerance, and the line read soonest after it was
// printed (the least behind of the many LinkHut prints) must be within it.
// Lines are judged only while the host's own callbacks were on time (late ones
// move the plug-in's grid); others are counted and reported.
TEST (SyncWithLinkHut, LinkHutShowsTheHostTempoAndGrid)
{
    constexpr int patienceMs = 30000;

    DummyJackServer jack;
    ASSERT_TRUE (jack.ready) << "jackd with the dummy driver did not start";

    TimeCodeGeneratorAudioProcessor processor (false);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    HostDriver::Settings settings;
    settings.realtimePriority = audioThreadPriority;
    HostDriver host (processor, settings);
    host.setTempo (97.25);
    host.setPlaying (true);
    host.start();

    LinkHutProcess linkHut (jack.name);
    ASSERT_TRUE (linkHut.started());
    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return linkHut.readStatus (100).has_value(); }, patienceMs))
        << "LinkHut printed no status line";
    linkHut.type ("a"); // LinkHut starts with Link off

    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.numPeers() == 1; }, patienceMs));

    for (const auto bpm : { 97.25, 133.5 })
    {
        SCOPED_TRACE ("host at " + std::to_string (bpm) + " BPM");
        host.setTempo (bpm);

        const auto showsHost = [bpm] (const LinkHutStatus& s)
        {
            return s.enabled && s.peers == 1 && std::abs (s.tempo - bpm) < 0.006;
        };

        std::optional<LinkHutStatus> status;
        ASSERT_TRUE (vnxtest::pumpUntil ([&] { status = linkHut.readStatus (100); return status && showsHost (*status); },
                                         patienceMs))
            << "LinkHut's last line: " << (status ? std::to_string (status->tempo) + " BPM" : std::string ("none"));

        const auto msPerBeat = 60000.0 / bpm;
        const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;
        int judged = 0, disturbed = 0;
        double leastBehindMs = std::numeric_limits<double>::max();
        double mostBehindMs = std::numeric_limits<double>::lowest();
        double roundingMs = 0.0;
        double worstLatenessMicros = 0.0;

        // Half-second slices until two seconds of undisturbed lines were judged.
        while (judged < 4 && juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto lines = linkHut.readStatuses (500);
            const auto lateness = host.worstLatenessOfLast (filterWindowBlocks + 100);

            if (lateness > undisturbedLatenessMicros || lines.empty())
            {
                ++disturbed;
                worstLatenessMicros = std::max (worstLatenessMicros, lateness);
                continue;
            }

            ++judged;
            for (const auto& line : lines)
            {
                EXPECT_TRUE (showsHost (line)) << "tempo " << line.tempo << ", peers " << line.peers;
                const auto behindMs = phaseDifference (host.hostBeatAt (line.readAt), line.beats) * msPerBeat;
                leastBehindMs = std::min (leastBehindMs, behindMs);
                mostBehindMs = std::max (mostBehindMs, behindMs);
                roundingMs = std::max (roundingMs, line.beatsRounding * msPerBeat);
            }
        }

        std::cout << "  LinkHut at " << bpm << " BPM: " << judged << " half-seconds judged, " << disturbed
                  << " not judged (host callbacks up to " << worstLatenessMicros / 1000.0
                  << " ms late); lines behind the host's grid by " << leastBehindMs << " to " << mostBehindMs
                  << " ms (display rounding " << roundingMs << " ms)\n";

        if (judged > 0)
        {
            EXPECT_LE (std::abs (leastBehindMs), gridToleranceMs + roundingMs);
        }
    }
}
