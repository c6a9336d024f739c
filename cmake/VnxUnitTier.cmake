# The unit tier: programs of pure logic that need no display, no network
# namespace, no real time and no built bundle. They link neither Link nor the
# plug-in's code, only what they test: the synchroniser and the host-time
# mapping (headers alone) and the state blob with the three JUCE modules it
# needs. Included by the test suite, and on its own by a configuration with
# VNX_UNIT_TIER_ONLY (scripts/test.sh --quick), which skips JUCE's plug-in
# build and its helper tool, so that the tier builds from cold in a minute.
find_package(GTest REQUIRED)

add_custom_target(vnx_unit_tests)

add_library(vnx_unit_support INTERFACE)
target_include_directories(vnx_unit_support INTERFACE
    "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/Source")
target_link_libraries(vnx_unit_support INTERFACE GTest::gtest_main)

# JUCE's core, events and data structures, compiled from their module files
# as JUCE's own build would, and the state blob on them.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED) # Debian's JUCE inflates with the system's zlib
set(vnx_unit_modules "${VNX_JUCE_DIR}/modules")
add_library(vnx_unit_state_blob STATIC
    "${vnx_unit_modules}/juce_core/juce_core.cpp"
    "${vnx_unit_modules}/juce_core/juce_core_CompilationTime.cpp"
    "${vnx_unit_modules}/juce_events/juce_events.cpp"
    "${vnx_unit_modules}/juce_data_structures/juce_data_structures.cpp"
    "${PROJECT_SOURCE_DIR}/Source/processor/StateBlob.cpp")
target_include_directories(vnx_unit_state_blob SYSTEM PUBLIC "${vnx_unit_modules}")
target_compile_definitions(vnx_unit_state_blob PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=0
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
target_link_libraries(vnx_unit_state_blob PUBLIC vnx_unit_support Threads::Threads ZLIB::ZLIB ${CMAKE_DL_LIBS} rt)
vnx_strict_warnings("${PROJECT_SOURCE_DIR}/Source/processor/StateBlob.cpp")

# vnx_add_unit_test(name SOURCES ... [LABELS ...] [TIMEOUT s]): a program of
# the unit tier (labelled unit), run as it is, outside any namespace.
function(vnx_add_unit_test name)
    cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LABELS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE vnx_unit_support)
    vnx_target_strict_warnings(${name})
    add_dependencies(vnx_unit_tests ${name})
    if(TARGET vnx_tests)
        add_dependencies(vnx_tests ${name})
    endif()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS "unit;${arg_LABELS}")
endfunction()

# The exact calls the synchroniser makes, through a recording session, and
# the host times it hands the session in scripted time.
vnx_add_unit_test(sync_sequence_tests
    SOURCES "${PROJECT_SOURCE_DIR}/tests/sync/SyncSequenceTests.cpp"
            "${PROJECT_SOURCE_DIR}/tests/sync/SyncScriptedTimeTests.cpp"
    LABELS sync)

# The state blob on its own: its restore rules and refusals.
vnx_add_unit_test(state_blob_tests SOURCES "${PROJECT_SOURCE_DIR}/tests/state/StateBlobTests.cpp" LABELS state)
target_link_libraries(state_blob_tests PRIVATE vnx_unit_state_blob)
