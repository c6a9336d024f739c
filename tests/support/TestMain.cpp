// The main of every test binary: refuses to run outside a private network
// namespace, then runs the tests on a JUCE message thread (this thread).
#include "NetworkGuard.h"

#include <gtest/gtest.h>

// The X11 declarations that JUCE keeps behind this switch.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    int unexpectedXErrors = 0;

   #if JUCE_LINUX || JUCE_BSD
    /** Reports an X error and lets the process go on. A window that is gone
        (destroyed while events or queries about it were on their way) is
        the window server's news, not a fault; any other error is one, and
        fails the run at its end. */
    int reportXError (::Display*, XErrorEvent* event)
    {
        const auto windowGone = event->error_code == BadWindow;
        unexpectedXErrors += windowGone ? 0 : 1;
        std::fprintf (stderr, "[ x11 ] the X server reported error %d for request %d on resource 0x%lx (%s)\n",
                      (int) event->error_code, (int) event->request_code, (unsigned long) event->resourceid,
                      windowGone ? "a window already gone, not fatal" : "a FAULT");
        return 0;
    }
   #endif

    /** Every test binary is a host: like real hosts (and JUCE's own
        applications), it keeps an X error from ending the process. Xlib's
        default handler exits on any error, and the window server reports
        one that nobody caused wrongly when a window is destroyed while
        events or queries about it are on their way (seen on a busy machine:
        BadWindow for a tree query just after a window went). JUCE installs
        its own handler only in applications, never in a plug-in, so a host
        without one dies of such a race. */
    void keepXErrorsFromEndingTheProcess()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (std::getenv ("DISPLAY") != nullptr && juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
            juce::X11Symbols::getInstance()->xSetErrorHandler (reportXError);
       #endif
    }
}

int main (int argc, char** argv)
{
    vnxtest::refuseUnlessNetworkIsolated (argc > 0 ? argv[0] : "test");
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    keepXErrorsFromEndingTheProcess();
    const auto result = RUN_ALL_TESTS();

    if (unexpectedXErrors > 0)
    {
        std::fprintf (stderr, "[ x11 ] %d X error(s) other than a window already gone: failing\n", unexpectedXErrors);
        return 1;
    }

    return result;
}
