# The dynamic loader looks each symbol up in the libraries of the executable one after
# another, in the order the executable names them, until one defines it. Nearly every lookup
# of the start (the program's own, Qt's and those of the plugins Qt loads) is for the C and C++
# runtime or for Qt Core, Gui and Widgets; named first, they are found at the first tries instead
# of after the database, compression and cryptography libraries. The sanitizers' runtimes must
# come first themselves, so their builds keep the default order.
foreach(runtime libc.so.6 libstdc++.so.6)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The compiler answers a name it does not know with the name itself.
    if(IS_ABSOLUTE "${path}")
        list(APPEND APP_START_RUNTIMES "${path}")
    endif()
endforeach()

function(app_link_start_order target)
    if(KOLVARINA_SANITIZE OR KOLVARINA_TSAN)
        return()
    endif()
    # Ahead of everything else on the link line, whatever the target links after.
    target_link_options(${target} PRIVATE
        ${APP_START_RUNTIMES} $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui>
        $<TARGET_LINKER_FILE:Qt6::Widgets>)
endfunction()
