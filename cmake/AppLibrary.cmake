# Each subsystem folder builds two static libraries: the core, named after the folder (rules,
# models, repositories, services; it never links Qt Widgets), and "<folder>_ui" (windows and
# widgets), which links the core and the UI libraries of earlier subsystems. Sources are
# collected from the folder, so adding a module does not mean editing a shared list; a module
# goes to the UI library when its name is listed under UI_MODULES. The link lists name only
# earlier subsystems, so a call in the wrong direction fails to build.
function(app_add_library name)
    cmake_parse_arguments(ARG "" "" "LIBS;UI_LIBS;UI_MODULES;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()

    set(core_sources "")
    set(ui_sources "")
    set(listed_modules "")
    foreach(source IN LISTS sources)
        get_filename_component(module "${source}" NAME_WE)
        if(module IN_LIST ARG_UI_MODULES)
            list(APPEND ui_sources "${source}")
            list(APPEND listed_modules "${module}")
        else()
            list(APPEND core_sources "${source}")
        endif()
    endforeach()
    foreach(module IN LISTS ARG_UI_MODULES)
        if(NOT module IN_LIST listed_modules)
            message(FATAL_ERROR "${name}: the UI module ${module} has no source in the folder")
        endif()
    endforeach()

    set(has_cpp FALSE)
    foreach(source IN LISTS core_sources)
        if(source MATCHES "\\.cpp$")
            set(has_cpp TRUE)
        endif()
    endforeach()
    if(has_cpp)
        add_library(${name} STATIC ${core_sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
        app_precompile_headers(${name} CORE)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()

    if(ui_sources)
        add_library(${name}_ui STATIC ${ui_sources})
        target_link_libraries(${name}_ui PUBLIC ${name} ${ARG_UI_LIBS} Qt6::Widgets)
        app_precompile_headers(${name}_ui UI)
    endif()

    # Remembered for the include gate below.
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    set_property(GLOBAL APPEND PROPERTY APP_CORE_SOURCES ${core_sources})
    foreach(module IN LISTS ARG_UI_MODULES)
        set_property(GLOBAL APPEND PROPERTY APP_UI_HEADERS "${folder}/${module}.h")
    endforeach()
    set_property(GLOBAL PROPERTY APP_UI_MODULES_${name} ${ARG_UI_MODULES})
endfunction()

# The core libraries never see a window: a core source that includes a Qt Widgets or Print
# Support header (by any spelling), or a header of a UI module, stops the configuration.
# Plain "#include <QWidget>" already fails to compile there, since the core does not link
# Qt Widgets; this catches the spellings that would slip through the shared include root.
function(app_check_core_includes)
    get_property(core_sources GLOBAL PROPERTY APP_CORE_SOURCES)
    get_property(ui_headers GLOBAL PROPERTY APP_UI_HEADERS)
    set(problems "")
    foreach(source IN LISTS core_sources)
        if(NOT source MATCHES "\\.(cpp|h)$")
            continue()
        endif()
        get_filename_component(dir "${source}" DIRECTORY)
        get_filename_component(folder "${dir}" NAME)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1"
                header "${line}")
            set(bad FALSE)
            if(header MATCHES "^Qt(Widgets|PrintSupport)/")
                set(bad TRUE)
            elseif(header MATCHES "^[a-z]+/[^/]+$")
                if(header IN_LIST ui_headers)
                    set(bad TRUE)
                endif()
            elseif(line MATCHES "\"" AND NOT header MATCHES "/")
                if("${folder}/${header}" IN_LIST ui_headers)
                    set(bad TRUE)
                endif()
            endif()
            if(bad)
                file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${source}")
                list(APPEND problems "${shown}: ${header}")
            endif()
        endforeach()
    endforeach()
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "A core library includes a window header:\n  ${text}\n"
            "Move the code that needs it into the folder's UI library.")
    endif()
endfunction()
