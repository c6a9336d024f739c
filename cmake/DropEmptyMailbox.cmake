# Removes the author mailbox that JUCE's LV2 metadata writes even when the
# plug-in has no e-mail address (foaf:mbox <>), which hosts show as one.
# usage: cmake -D TTL=<bundle>/dsp.ttl -P DropEmptyMailbox.cmake
file(READ "${TTL}" text)
string(REGEX REPLACE "[\t ]*foaf:mbox <> ;\n" "" cleaned "${text}")
if(NOT cleaned STREQUAL text)
    file(WRITE "${TTL}" "${cleaned}")
endif()
