// Debian's LinkHut, a Link peer written by others, on a private JACK server
// with a dummy driver: it must show the host's tempo and beat grid while the
// processor drives the session.
#include "HostDriver.h"
#include "PeerSession.h"
#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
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
                const auto waiter = spawnQuietly ({ "jack_wait", "--server", name, "--wait", "--timeout", "10" });
                ready = waiter > 0 && waitForExit (waiter, 15000) == 0;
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

    /** One status line of LinkHut's terminal display. */
    struct LinkHutStatus
    {
        bool enabled = false;
        int peers = 0;
        double tempo = 0.0;
        double beats = 0.0;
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
                if (waitForExit (pid, 3000) < 0)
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

        /** Reads what LinkHut printed for up to the given time, pumping the
            message loop meanwhile; returns the newest complete status line. */
        std::optional<LinkHutStatus> readStatus (int milliseconds)
        {
            std::optional<LinkHutStatus> newest;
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

                for (auto cut = pending.find_first_of ("\r\n"); cut != std::string::npos; cut = pending.find_first_of ("\r\n"))
                {
                    if (auto status = parse (pending.substr (0, cut)))
                        newest = status;
                    pending.erase (0, cut + 1);
                }

                vnxtest::pumpMessages (1);
            }

            return newest;
        }

    private:
        static std::optional<LinkHutStatus> parse (const std::string& line)
        {
            // enabled | num peers | quantum | start stop sync | tempo | beats | metro
            static const std::regex pattern (R"(^\s*(yes|no)\s*\|\s*(\d+)\s*\|\s*[\d.]+\s*\|[^|]*\|\s*([-\d.]+)\s*\|\s*([-\d.]+)\s*\|)");
            std::smatch m;

            if (! std::regex_search (line, m, pattern))
                return std::nullopt;

            return LinkHutStatus { m[1] == "yes", std::stoi (m[2]), std::stod (m[3]), std::stod (m[4]) };
        }

        pid_t pid = -1;
        int terminal = -1;
        std::string pending;
    };
}

TEST (SyncWithLinkHut, LinkHutShowsTheHostTempoAndGrid)
{
    DummyJackServer jack;
    ASSERT_TRUE (jack.ready) << "jackd with the dummy driver did not start";

    TimeCodeGeneratorAudioProcessor processor (false);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    HostDriver host (processor, HostDriver::Settings {});
    host.setTempo (97.25);
    host.setPlaying (true);
    host.start();

    LinkHutProcess linkHut (jack.name);
    ASSERT_TRUE (linkHut.started());
    ASSERT_TRUE (linkHut.readStatus (1500).has_value()) << "LinkHut printed no status line";
    linkHut.type ("a"); // LinkHut starts with Link off

    ASSERT_TRUE (vnxtest::pumpUntil ([&] { return processor.link.numPeers() == 1; }, 10000));

    // Each status line shows LinkHut's session at the time it printed it;
    // compare it with the host's grid at the time it arrives (within a few
    // tens of milliseconds), so the beat is checked to a tenth of a beat.
    for (const auto bpm : { 97.25, 133.5 })
    {
        SCOPED_TRACE ("host at " + std::to_string (bpm) + " BPM");
        host.setTempo (bpm);

        std::optional<LinkHutStatus> status;
        for (int tries = 0; tries < 50; ++tries)
        {
            status = linkHut.readStatus (200);
            if (status && status->enabled && status->peers == 1 && std::abs (status->tempo - bpm) < 0.006)
                break;
        }

        ASSERT_TRUE (status.has_value());
        EXPECT_TRUE (status->enabled);
        EXPECT_EQ (status->peers, 1);
        EXPECT_NEAR (status->tempo, bpm, 0.006);

        const auto hostBeat = host.hostBeatAt (host.now());
        std::cout << "  LinkHut: enabled " << status->enabled << ", " << status->peers << " peer, tempo "
                  << status->tempo << ", beats " << status->beats << "; host beat " << hostBeat << "\n";
        EXPECT_NEAR (phaseDifference (status->beats, hostBeat), 0.0, 0.1)
            << "LinkHut beats " << status->beats << ", host beat " << hostBeat;
    }
}
