# Sourced by sanitize.sh and fuzz.sh: how the sanitizer runtimes report, and
# what the programs of the sanitizer builds need loaded.

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizers/tsan.supp"

# JUCE opens the X11 libraries with dlopen and closes them when it shuts
# down; what their globals still hold (Xlib's and Xcursor's caches) then looks
# unreachable to LeakSanitizer, and the unloaded code can be neither named nor
# suppressed. Loading them up front (LD_PRELOAD) keeps them in place to the
# end, so those caches stay reachable and real leaks still show.
vnx_x11_preload="libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1"
