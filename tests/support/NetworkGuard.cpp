/*
 * Lists the network interfaces that are up and are not loopback, and ends the process with exit
 * status 3 when there are any, printing their names and how to run inside a private network
 * namespace. getifaddrs gives one entry for each address, so an interface with several addresses
 * appears several times and is collected only once.
 */
#include "NetworkGuard.h"

#include <cstdio>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>

namespace vnxtest
{
    std::vector<std::string> nonLoopbackInterfacesUp()
    {
        std::vector<std::string> names;
        ifaddrs* list = nullptr;

        // On failure a placeholder name is returned in place of a real list, so the guard refuses
        // to run rather than going on unchecked.
        if (getifaddrs (&list) != 0)
            return { "<getifaddrs failed>" };

        for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
        {
            const auto flags = entry->ifa_flags;
            const bool up = (flags & IFF_UP) != 0;
            const bool loopback = (flags & IFF_LOOPBACK) != 0;

            if (up && ! loopback)
            {
                std::string name (entry->ifa_name);
                bool seen = false;
                // A linear search for duplicates, which keeps the names in the order they were
                // first seen.
                for (const auto& n : names)
                    seen = seen || n == name;
                if (! seen)
                    names.push_back (name);
            }
        }

        // Reached only when getifaddrs succeeded; the failure path returns before any list exists.
        freeifaddrs (list);
        return names;
    }

    void refuseUnlessNetworkIsolated (const char* programName)
    {
        const auto names = nonLoopbackInterfacesUp();

        if (names.empty())
            return;

        std::string joined;
        for (const auto& n : names)
            joined += (joined.empty() ? "" : ", ") + n;

        std::fprintf (stderr,
                      "%s: refusing to run: network interface(s) %s are up.\n"
                      "This program can enable Ableton Link, which multicasts on every interface.\n"
                      "Run it in a private network namespace with only loopback up, e.g.\n"
                      "  scripts/netns-run.sh %s\n",
                      programName, joined.c_str(), programName);
        // Status 3 differs from the 0 or 1 that the test main returns, so a refusal can be told
        // apart from failing tests.
        std::exit (3);
    }
}
