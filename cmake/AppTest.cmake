# One GoogleTest executable per subsystem (or per large module). Every test case becomes a
# CTest test of its own, so cases run in parallel processes and never share singletons.
# The test main pins the time zone, the locale and the offscreen platform itself: discovered
# tests cannot carry a list of environment variables, and a test started by hand must see the
# same environment as one started by CTest.

function(app_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The tests of one subsystem: every *_test.cpp of tests/<subsystem>/ in one executable.
function(app_add_subsystem_tests name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(sources)
        app_add_test(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
    endif()
endfunction()
