# A test program's version resource (tests/wine/helpers/versioned.rc) with the file version
# major.minor.patch.build, compiled by windres once per folder into an object that out names.
#   quillet_test_version_resource(out major minor patch build)
include_guard(GLOBAL)
function(quillet_test_version_resource out major minor patch build)
    find_program(QUILLET_MINGW_WINDRES x86_64-w64-mingw32-windres REQUIRED)
    set(id ${major}_${minor}_${patch}_${build})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/version_${id}.o)
    get_property(made DIRECTORY PROPERTY QUILLET_TEST_VERSION_RESOURCE_${id})
    if(NOT made)
        set(rc ${CMAKE_SOURCE_DIR}/tests/wine/helpers/versioned.rc)
        add_custom_command(OUTPUT ${object}
            COMMAND ${QUILLET_MINGW_WINDRES} -DQV_MAJOR=${major} -DQV_MINOR=${minor} -DQV_PATCH=${patch}
                    -DQV_BUILD=${build} -i ${rc} -o ${object}
            DEPENDS ${rc} VERBATIM)
        set_property(DIRECTORY PROPERTY QUILLET_TEST_VERSION_RESOURCE_${id} TRUE)
    endif()
    set(${out} ${object} PARENT_SCOPE)
endfunction()
