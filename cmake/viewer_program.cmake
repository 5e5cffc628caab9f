# The viewer program, quillet(.exe), for both trees. On Windows it is a GUI program (no console window)
# that carries the icon and the version resource of a release.
#
#   quillet_add_viewer(TARGET [OUTPUT_DIRECTORY DIR] [VERSION X.Y.Z] [PACKAGED ON|OFF] [UPDATE_HOST HOST])
#
# Without VERSION, PACKAGED and UPDATE_HOST the program has the tree's identity, that of quillet_core.
# With any of them it gets one of its own: version.cpp and runtime.cpp compiled again against a
# build_config.h of its own and linked as object files ahead of quillet_core. The linker takes a member
# of a static library only for a symbol still undefined, so quillet_core's copies of those two are
# never linked in. The Windows suite makes its test releases of other versions this way.
function(quillet_add_viewer target)
    cmake_parse_arguments(arg "" "OUTPUT_DIRECTORY;VERSION;PACKAGED;UPDATE_HOST" "" ${ARGN})
    set(sources ${CMAKE_SOURCE_DIR}/src/main.cpp)
    set(generated ${CMAKE_BINARY_DIR}/generated/${target})
    set(own_identity OFF)
    foreach(field VERSION PACKAGED UPDATE_HOST)
        if(DEFINED arg_${field})
            set(QUILLET_${field} "${arg_${field}}")
            set(own_identity ON)
        endif()
    endforeach()
    if(own_identity)
        configure_file(${CMAKE_SOURCE_DIR}/src/app/build_config.h.in ${generated}/build_config.h @ONLY)
        add_library(${target}_identity OBJECT ${CMAKE_SOURCE_DIR}/src/app/version.cpp
            ${CMAKE_SOURCE_DIR}/src/app/runtime.cpp)
        target_include_directories(${target}_identity BEFORE PRIVATE ${generated})
        target_link_libraries(${target}_identity PRIVATE quillet_core)
        list(APPEND sources $<TARGET_OBJECTS:${target}_identity>)
    endif()

    if(WIN32)
        # FILEVERSION takes four numbers.
        string(REPLACE "." ";" numbers "${QUILLET_VERSION}")
        list(LENGTH numbers count)
        while(count LESS 4)
            list(APPEND numbers 0)
            math(EXPR count "${count} + 1")
        endwhile()
        list(JOIN numbers "," viewer_version_numbers)
        set(viewer_version ${QUILLET_VERSION})
        set(viewer_icon ${CMAKE_SOURCE_DIR}/src/assets/icon2.ico)
        configure_file(${CMAKE_SOURCE_DIR}/src/app/quillet.rc.in ${generated}/quillet.rc @ONLY)
        list(APPEND sources ${generated}/quillet.rc)
    endif()

    add_executable(${target} WIN32 ${sources})
    target_link_libraries(${target} PRIVATE quillet_core)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME quillet)
    if(arg_OUTPUT_DIRECTORY)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
    endif()
    if(QUILLET_PACKAGED)
        # The packaged program looks for its resources next to itself.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/src/assets
                    $<TARGET_FILE_DIR:${target}>/assets)
    endif()
endfunction()
