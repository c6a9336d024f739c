#pragma once

/** Whether this process can put windows on a desktop. Hosts may create the
    plug-in with no display at all, or on a display without a window manager
    (render servers, build machines); there the windowing calls that a
    desktop window makes would fail, and on X11 the failure reaches Xlib's
    default error handler, which ends the host. */
class DesktopAvailability
{
public:
    /** True when a display is open, a window manager runs on it, and the
        window-manager atoms that the framework looked up when it opened the
        display exist. Opens the display on first use. */
    static bool canPlaceWindows();

    /** True when a display with at least one screen is open. */
    static bool hasDisplay();

    /** True when a window manager has announced itself on the display. */
    static bool hasWindowManager();

    DesktopAvailability() = delete;

private:
    static bool windowAtomsAreKnown();
};
