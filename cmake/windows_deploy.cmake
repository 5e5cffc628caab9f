# What a Qt program of the Windows tree needs beside it: the Qt DLLs and plugins of the cross-built Qt and
# the DLLs of the mingw runtime, which the Qt DLLs link dynamically.
#
# The plugins Quillet needs: the Windows platform, the native widget style, .ico icons (the window icon)
# and TLS through Windows' own Schannel (an https download). Qt 6 prints through QtPrintSupport itself;
# print support plugins are taken too if the Qt has any.
set(QUILLET_QT_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll
    tls/qschannelbackend.dll)
file(GLOB print_support_plugins RELATIVE ${QUILLET_QT_MINGW}/plugins ${QUILLET_QT_MINGW}/plugins/printsupport/*.dll)
list(APPEND QUILLET_QT_PLUGINS ${print_support_plugins})
# The folders where the mingw runtime DLLs lie, asked of the compiler rather than guessed.
set(QUILLET_MINGW_RUNTIME_DIRS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
    endif()
    get_filename_component(dir ${path} DIRECTORY)
    get_filename_component(dir ${dir} REALPATH)
    list(APPEND QUILLET_MINGW_RUNTIME_DIRS ${dir})
    list(APPEND QUILLET_MINGW_RUNTIME_DLLS ${dir}/${dll})
endforeach()
list(REMOVE_DUPLICATES QUILLET_MINGW_RUNTIME_DIRS)
find_program(QUILLET_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(QUILLET_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)

# The test programs' folder, filled when the tree is configured: the DLLs of the viewer's Qt modules and of
# the extra ones given, the plugins (and the offscreen platform, for the suites that need no display) and
# the mingw runtime.
function(quillet_deploy_windows_runtime dir)
    set(dlls ${QUILLET_MINGW_RUNTIME_DLLS})
    foreach(module Core Gui Widgets Pdf PdfWidgets PrintSupport Network ${ARGN})
        list(APPEND dlls ${QUILLET_QT_MINGW}/bin/Qt6${module}.dll)
    endforeach()
    file(COPY ${dlls} DESTINATION ${dir})
    foreach(plugin ${QUILLET_QT_PLUGINS} platforms/qoffscreen.dll)
        get_filename_component(category ${plugin} DIRECTORY)
        file(COPY ${QUILLET_QT_MINGW}/plugins/${plugin} DESTINATION ${dir}/${category})
    endforeach()
endfunction()

# Target <target>_deploy: a fresh folder holding the program (stripped of its debugging information),
# every DLL it and the plugins import from Qt and the mingw runtime (followed import by import, as
# windeployqt does), the plugins and assets/.
# With ALL it is made with the tree's default targets.
function(quillet_deploy_viewer target folder)
    cmake_parse_arguments(arg "ALL" "" "" ${ARGN})
    set(all)
    if(arg_ALL)
        set(all ALL)
    endif()
    list(JOIN QUILLET_QT_PLUGINS "|" plugins)
    list(JOIN QUILLET_MINGW_RUNTIME_DIRS "|" runtime_dirs)
    file(GLOB assets ${CMAKE_SOURCE_DIR}/src/assets/*)
    # Made again only when the program, the assets or the step change.
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_deploy.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOUT=${folder}
                -DQT=${QUILLET_QT_MINGW} "-DPLUGINS=${plugins}" "-DRUNTIME_DIRS=${runtime_dirs}"
                -DASSETS=${CMAKE_SOURCE_DIR}/src/assets -DOBJDUMP=${QUILLET_MINGW_OBJDUMP}
                -DSTRIP=${QUILLET_MINGW_STRIP}
                -P ${CMAKE_SOURCE_DIR}/cmake/windows_deploy_viewer.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${target} ${assets} ${CMAKE_SOURCE_DIR}/cmake/windows_deploy_viewer.cmake VERBATIM)
    add_custom_target(${target}_deploy ${all} DEPENDS ${stamp})
endfunction()
