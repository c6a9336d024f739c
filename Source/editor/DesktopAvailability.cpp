#include "DesktopAvailability.h"

// The X11 declarations that JUCE keeps behind this switch: whether a window
// manager runs is a property of the display's root window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

bool DesktopAvailability::canPlaceWindows()
{
    return hasDisplay() && hasWindowManager() && windowAtomsAreKnown();
}

bool DesktopAvailability::hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool DesktopAvailability::hasWindowManager()
{
   #if JUCE_LINUX || JUCE_BSD
    if (! hasDisplay())
        return false;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    // An EWMH window manager announces itself with _NET_SUPPORTING_WM_CHECK
    // on the root window.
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

bool DesktopAvailability::windowAtomsAreKnown()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework looks these atoms up once, when it opens the display, and
    // names window properties by them without checking: a display opened
    // before any window manager ran keeps them unknown for good.
    const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();
    return atoms.protocols != None && atoms.state != None;
   #else
    return true;
   #endif
}
