#include "DesktopAvailability.h"

// The X11 declarations that JUCE keeps behind this switch: the window
// manager's presence is a property of the display's root window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

bool DesktopAvailability::canPlaceWindows()
{
    return hasDisplay() && hasWindowManager();
}

bool DesktopAvailability::hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool DesktopAvailability::hasWindowManager()
{
   #if JUCE_LINUX || JUCE_BSD
    // Without a window manager some atoms that JUCE's window code sets do not
    // exist, and the resulting X error would reach Xlib's default handler,
    // which ends the host. An EWMH window manager announces itself with
    // _NET_SUPPORTING_WM_CHECK on the root window.
    if (! hasDisplay())
        return false;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto check = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_SUPPORTING_WM_CHECK");

    if (check == None)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));
    const juce::XWindowSystemUtilities::GetXProperty property (display, root, check, 0, 1, false, XA_WINDOW);

    return property.success && property.actualType == XA_WINDOW && property.actualFormat == 32 && property.numItems == 1;
   #else
    return true;
   #endif
}
