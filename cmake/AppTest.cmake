# One GoogleTest executable per subsystem library (or per large module). Every test case becomes
# a CTest test of its own, so cases run in parallel processes and never share singletons.
# The test main pins the time zone, the locale and the offscreen platform itself: discovered
# tests cannot carry a list of environment variables, and a test started by hand must see the
# same environment as one started by CTest. Tests of a core library get a QCoreApplication (a
# QGuiApplication with GUI, for the ones that lay out text), tests of a UI library the
# program's own QApplication.

function(app_add_test name)
    cmake_parse_arguments(ARG "UI;GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(ARG_UI)
        set(main testsupport_ui)
    elseif(ARG_GUI)
        set(main testsupport_gui)
    else()
        set(main testsupport)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} GTest::gtest GTest::gmock)
    if(ARG_UI)
        app_precompile_headers(${name} UI_TEST)
    else()
        app_precompile_headers(${name} CORE_TEST)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The tests of one subsystem folder, in two executables: "<subsystem>_tests" for the tests of
# the core library and "<subsystem>_ui_tests" for those of its UI library. A test file
# uX_test.cpp belongs to the UI executable when uX is a UI module of the subsystem or the file
# is listed under UI_TESTS. The other sources of the folder go into both executables, except
# those listed under UI_SUPPORT, which only the window tests use.
function(app_add_subsystem_tests subsystem)
    cmake_parse_arguments(ARG "GUI" "" "LIBS;UI_LIBS;UI_TESTS;UI_SUPPORT" ${ARGN})
    get_property(ui_modules GLOBAL PROPERTY APP_UI_MODULES_${subsystem})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    set(core_tests "")
    set(ui_tests "")
    set(shared "")
    set(ui_only "")
    foreach(source IN LISTS sources)
        get_filename_component(file "${source}" NAME)
        get_filename_component(stem "${source}" NAME_WE)
        if(stem MATCHES "_test$")
            string(REGEX REPLACE "_test$" "" module "${stem}")
            if(module IN_LIST ui_modules OR file IN_LIST ARG_UI_TESTS)
                list(APPEND ui_tests "${source}")
            else()
                list(APPEND core_tests "${source}")
            endif()
        elseif(file IN_LIST ARG_UI_SUPPORT)
            list(APPEND ui_only "${source}")
        else()
            list(APPEND shared "${source}")
        endif()
    endforeach()
    set(gui "")
    if(ARG_GUI)
        set(gui GUI)
    endif()
    if(core_tests)
        app_add_test(${subsystem}_tests ${gui} SOURCES ${core_tests} ${shared} LIBS ${ARG_LIBS})
    endif()
    if(ui_tests)
        app_add_test(${subsystem}_ui_tests UI SOURCES ${ui_tests} ${shared} ${ui_only}
            LIBS ${ARG_UI_LIBS} ${ARG_LIBS})
    endif()
endfunction()
