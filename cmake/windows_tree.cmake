# The Windows tree, cross-built with mingw-w64 (cmake/mingw-w64.cmake) and run under Wine
# through CTest's emulator. First the Qt-free parts: the Win32 platform code, the updater and
# their tests, which need neither Qt nor MuPDF.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# Wide-character Win32 API everywhere; no min/max macros from <windows.h>.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# GoogleTest from Debian's sources. Guarded: the updater's tests may pull it in as well.
if(NOT TARGET gtest)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# CLI11 is header-only, but its Debian home is /usr/include, and -I/usr/include would put glibc's
# headers in front of mingw's. A private copy of just CLI/ avoids that.
set(QUILLET_CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/third_party/cli11)
file(COPY /usr/include/CLI DESTINATION ${QUILLET_CLI11_INCLUDE_DIR})

add_subdirectory(src/platform/windows)
add_subdirectory(src/updater)
add_subdirectory(tests/updater)
add_subdirectory(tests/wine)

# The Qt parts, when the Windows dependencies are given (QUILLET_WINDOWS_DEPS, the folder that
# scripts/build-windows-deps prints): everything of the viewer that builds without Qt PDF, linked
# against the cross-built Qt DLLs, with its tests run under Wine.
set(QUILLET_WINDOWS_DEPS "" CACHE PATH "Folder holding qt6-mingw/ and mupdf/ for the Windows build")
if(NOT QUILLET_WINDOWS_DEPS)
    message(STATUS "QUILLET_WINDOWS_DEPS not set: building the Qt-free Windows parts only")
    return()
endif()

set(QUILLET_QT_MINGW ${QUILLET_WINDOWS_DEPS}/qt6-mingw)
if(NOT EXISTS ${QUILLET_QT_MINGW}/lib/cmake/Qt6/Qt6Config.cmake)
    message(FATAL_ERROR "No Qt for Windows in ${QUILLET_QT_MINGW} (run scripts/build-windows-deps)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLET_QT_MINGW})
list(APPEND CMAKE_PREFIX_PATH ${QUILLET_QT_MINGW})
# Qt's build tools (moc) come from the Linux Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Network Test)

include(cmake/mupdf_mingw.cmake)

set(CMAKE_AUTOMOC ON)
configure_file(src/app/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)

add_library(quillet_core STATIC)
target_include_directories(quillet_core PUBLIC src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quillet_core PUBLIC
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport Qt6::Network
    PRIVATE mupdf::mupdf)
target_compile_definitions(quillet_core PUBLIC QT_NO_KEYWORDS)

# Qt PDF cannot be cross-built, but its headers are the same on every platform: those of the
# Linux packages serve the compile-only check of the files that need it (src/viewer). Only the
# two modules are exposed, so that every other Qt header still comes from the Windows Qt.
set(qtpdf_headers ${CMAKE_BINARY_DIR}/qtpdf-headers)
set(QUILLET_QTPDF_INCLUDE_DIRS ${qtpdf_headers})
foreach(module QtPdf QtPdfWidgets)
    if(NOT EXISTS /usr/include/x86_64-linux-gnu/qt6/${module})
        message(FATAL_ERROR "The ${module} headers of the Linux packages are missing")
    endif()
    file(MAKE_DIRECTORY ${qtpdf_headers})
    file(CREATE_LINK /usr/include/x86_64-linux-gnu/qt6/${module} ${qtpdf_headers}/${module} SYMBOLIC)
    list(APPEND QUILLET_QTPDF_INCLUDE_DIRS ${qtpdf_headers}/${module})
endforeach()

add_subdirectory(src/app)
add_subdirectory(src/platform)
add_subdirectory(src/viewer)
add_subdirectory(src/printing)
add_subdirectory(src/update)

# What the Qt programs need beside them under Wine: the Qt DLLs, the platform plugins and the
# mingw runtime (the Qt DLLs link it dynamically).
set(QUILLET_WINDOWS_RUNTIME_DIR ${CMAKE_BINARY_DIR}/windows-bin)
set(QUILLET_MINGW_RUNTIME_DLLS
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
set(QUILLET_QT_DLLS)
foreach(module Core Gui Widgets PrintSupport Network Test)
    list(APPEND QUILLET_QT_DLLS ${QUILLET_QT_MINGW}/bin/Qt6${module}.dll)
endforeach()
file(COPY ${QUILLET_MINGW_RUNTIME_DLLS} ${QUILLET_QT_DLLS} DESTINATION ${QUILLET_WINDOWS_RUNTIME_DIR})
file(COPY ${QUILLET_QT_MINGW}/plugins/platforms/qwindows.dll ${QUILLET_QT_MINGW}/plugins/platforms/qoffscreen.dll
     DESTINATION ${QUILLET_WINDOWS_RUNTIME_DIR}/platforms)

add_subdirectory(tests/wine_qt)
