# Warnings are errors in this project's own sources; JUCE's and Link's headers
# come in as system includes and keep their own warnings.
set(VNX_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Werror)

function(vnx_strict_warnings)
    foreach(src IN LISTS ARGN)
        if(src MATCHES "\\.(cpp|cc|cxx)$")
            set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${VNX_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()

function(vnx_target_strict_warnings target)
    get_target_property(srcs ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(src IN LISTS srcs)
        if(src MATCHES "\\.(cpp|cc|cxx)$")
            if(NOT IS_ABSOLUTE "${src}")
                set(src "${dir}/${src}")
            endif()
            set_property(SOURCE "${src}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${VNX_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
