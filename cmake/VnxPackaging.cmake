# The Debian package (CPack's DEB generator, scripts/package.sh): the VST3 and
# LV2 bundles and the Standalone program where Debian's plug-in packages put
# them, stripped, with the runtime dependencies that dpkg-shlibdeps reads off
# the binaries. The install rules are those of one component, "plugin", so
# that the package holds nothing of JUCE's own install rules.

set(VNX_PACKAGE_NAME "vennex-ableton-link")
set(VNX_PACKAGE_MAINTAINER "Vennex <packages@vennex.audio>")
set(vnx_doc_dir "share/doc/${VNX_PACKAGE_NAME}")
set(vnx_packaging "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(vnx_generated "${CMAKE_CURRENT_BINARY_DIR}/packaging")

get_target_property(vnx_product VennexAbletonLink JUCE_PRODUCT_NAME)
if(DEFINED JUCE_TARGET_ARCHITECTURE)
    set(vnx_vst3_arch "${JUCE_TARGET_ARCHITECTURE}-linux")
else()
    set(vnx_vst3_arch "${CMAKE_SYSTEM_PROCESSOR}-linux")
endif()
set(vnx_vst3_dest "lib/vst3/${vnx_product}.vst3")
set(vnx_lv2_dest "lib/lv2/${vnx_product}.lv2")

# Folders the package makes are 755 whatever the umask of the one who builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The bundles as the build lays them out (their metadata and resources), and
# their binaries, which the strip step below finds in place.
install(DIRECTORY "$<TARGET_FILE_DIR:VennexAbletonLink_VST3>/../../"
        DESTINATION "${vnx_vst3_dest}" COMPONENT plugin)
install(DIRECTORY "$<TARGET_FILE_DIR:VennexAbletonLink_LV2>/"
        DESTINATION "${vnx_lv2_dest}" COMPONENT plugin)
install(PROGRAMS "$<TARGET_FILE:VennexAbletonLink_Standalone>"
        DESTINATION bin RENAME "${VNX_PACKAGE_NAME}" COMPONENT plugin)

# Only targets installed as targets are stripped by an install with --strip
# (and by CPack), and the bundles are folders: strip their binaries here, as
# Debian's own packaging does (debug symbols and the comment go, the dynamic
# symbols that hosts look up stay).
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(vnx_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        foreach(binary
                \"\${vnx_root}/${vnx_vst3_dest}/Contents/${vnx_vst3_arch}/$<TARGET_FILE_NAME:VennexAbletonLink_VST3>\"
                \"\${vnx_root}/${vnx_lv2_dest}/$<TARGET_FILE_NAME:VennexAbletonLink_LV2>\"
                \"\${vnx_root}/bin/${VNX_PACKAGE_NAME}\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    --strip-unneeded \"\${binary}\"
                            RESULT_VARIABLE vnx_strip_result)
            if(NOT vnx_strip_result EQUAL 0)
                message(FATAL_ERROR \"strip failed on \${binary}\")
            endif()
        endforeach()
    endif()" COMPONENT plugin)

# What Debian asks of every package: the licences, the changelog (gzip -9n,
# so that the same source gives the same package) and a manual page for the
# program.
string(TIMESTAMP VNX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${vnx_packaging}/changelog.in" "${vnx_generated}/changelog" @ONLY)
foreach(vnx_doc changelog)
    execute_process(COMMAND gzip -9nc "${vnx_generated}/${vnx_doc}"
                    OUTPUT_FILE "${vnx_generated}/${vnx_doc}.gz")
endforeach()
execute_process(COMMAND gzip -9nc "${vnx_packaging}/${VNX_PACKAGE_NAME}.1"
                OUTPUT_FILE "${vnx_generated}/${VNX_PACKAGE_NAME}.1.gz")
install(FILES "${vnx_packaging}/copyright" "${vnx_generated}/changelog.gz"
        DESTINATION "${vnx_doc_dir}" COMPONENT plugin)
install(FILES "${vnx_generated}/${VNX_PACKAGE_NAME}.1.gz" DESTINATION share/man/man1 COMPONENT plugin)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};plugin;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME "${VNX_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Vennex")
set(CPACK_PACKAGE_CONTACT "${VNX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "${VNX_PACKAGE_NAME}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VNX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vennex.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# And the libraries the binaries open at run time (see the template).
file(GENERATE OUTPUT "${vnx_generated}/VnxCPackDepends.cmake"
     INPUT "${CMAKE_CURRENT_SOURCE_DIR}/cmake/VnxCPackDepends.cmake.in")
set(CPACK_PROJECT_CONFIG_FILE "${vnx_generated}/VnxCPackDepends.cmake")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The first line is the summary; CPack indents the rest as Debian's
# description format wants it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ableton Link sync for your DAW's transport (VST3 and LV2 plug-in)
Insert this instrument plug-in on a track of your DAW and every Ableton
Link app and device on your local network plays in time with it: they
follow the DAW's tempo and its beat grid, and, when you tick the setting,
start and stop with it. The DAW stays the leader; the plug-in never
changes its tempo.
.
The plug-in makes no sound. Its small window shows whether Link is on, a
beat flash, the DAW's tempo and how many Link apps it sees, and has an
offset for the latency of your audio interface.
.
This package holds the VST3 plug-in, the LV2 plug-in and the standalone
program vennex-ableton-link.")

include(CPack)
