# A plug-in lives inside someone else's process: its shared object exports its
# format's entry points and nothing else, so that another plug-in or the host
# carrying other copies of JUCE, Link or asio never binds to ours (nor ours to
# theirs), and so that nothing pins it in memory after the host unloads it.

# The entry points of each format's binary, as the hosts look them up.
set(VNX_EXPORTS_VST3 GetPluginFactory)
if(APPLE)
    list(APPEND VNX_EXPORTS_VST3 bundleEntry bundleExit)
else()
    list(APPEND VNX_EXPORTS_VST3 ModuleEntry ModuleExit)
endif()
# JUCE's LV2 build step (juce_lv2_helper) writes the bundle's metadata through
# lv2_descriptor as well; the editor lives in the same binary.
set(VNX_EXPORTS_LV2 lv2_descriptor lv2ui_descriptor)
set(VNX_EXPORTS_AU JuceAUFactory Vennex_Ableton_LinkAUFactory)

# vnx_export_only(target symbol...)
# Links the target with a list of the symbols it exports: a version script
# on ELF platforms (everything else local), an exported-symbols list on Apple.
function(vnx_export_only target)
    set(list_dir "${CMAKE_CURRENT_BINARY_DIR}/exports")
    if(APPLE)
        list(TRANSFORM ARGN PREPEND "_" OUTPUT_VARIABLE symbols)
        string(JOIN "\n" content ${symbols})
        set(list_file "${list_dir}/${target}.exp")
        file(CONFIGURE OUTPUT "${list_file}" CONTENT "${content}\n" @ONLY)
        target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${list_file}")
    else()
        string(JOIN ";\n    " globals ${ARGN})
        set(list_file "${list_dir}/${target}.ver")
        file(CONFIGURE OUTPUT "${list_file}"
             CONTENT "{\n  global:\n    ${globals};\n  local:\n    *;\n};\n" @ONLY)
        target_link_options(${target} PRIVATE "LINKER:--version-script=${list_file}")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${list_file}")
endfunction()

# vnx_no_unique_symbols(target...)
# GCC gives the statics of inline functions and templates (asio has many) the
# binding STB_GNU_UNIQUE: the dynamic loader then binds them process-wide and
# never unloads the object that carries them. Clang never emits that binding.
function(vnx_no_unique_symbols)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        foreach(target IN LISTS ARGN)
            target_compile_options(${target} PRIVATE -fno-gnu-unique)
        endforeach()
    endif()
endfunction()
