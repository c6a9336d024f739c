#pragma once

#include <string>
#include <vector>

namespace vnxtest
{
    /** Names of the network interfaces that are up and are not loopback. */
    std::vector<std::string> nonLoopbackInterfacesUp();

    /** Exits the process with a clear message unless only loopback is up:
        a binary that can enable Link must never reach a real network. */
    void refuseUnlessNetworkIsolated (const char* programName);
}
