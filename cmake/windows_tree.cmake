# The Windows tree, cross-built with mingw-w64 (cmake/mingw-w64.cmake) and run under Wine
# through CTest's emulator. First the Qt-free parts: the Win32 platform code, the updater and
# their tests, which need neither Qt nor MuPDF.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# Wide-character Win32 API everywhere; no min/max macros from <windows.h>.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# CLI11 is header-only, but its Debian home is /usr/include, and -I/usr/include would put glibc's
# headers in front of mingw's. A private copy of just CLI/ avoids that.
set(QUILLET_CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/third_party/cli11)
file(COPY /usr/include/CLI DESTINATION ${QUILLET_CLI11_INCLUDE_DIR})

add_subdirectory(src/platform/windows)
add_subdirectory(src/updater)
add_subdirectory(tests/updater)
add_subdirectory(tests/wine)

# The viewer and its Qt parts, when the Windows dependencies are given (QUILLET_WINDOWS_DEPS, the folder
# that scripts/build-windows-deps prints), linked against the cross-built Qt DLLs, with their tests run
# under Wine.
set(QUILLET_WINDOWS_DEPS "" CACHE PATH "Folder holding qt6-mingw/ and mupdf/ for the Windows build")
if(NOT QUILLET_WINDOWS_DEPS)
    message(STATUS "QUILLET_WINDOWS_DEPS not set: building the Qt-free Windows parts only")
    return()
endif()

# The toolchain links the Qt-free programs statically (the updater must start alone in a temporary
# folder); the Qt programs from here on link the mingw runtime as DLLs, like the Qt DLLs they share it
# with, so that one process holds one copy of it.
string(REPLACE "-static" "" CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS}")

set(QUILLET_QT_MINGW ${QUILLET_WINDOWS_DEPS}/qt6-mingw)
if(NOT EXISTS ${QUILLET_QT_MINGW}/lib/cmake/Qt6Pdf/Qt6PdfConfig.cmake)
    message(FATAL_ERROR "No Qt with Qt PDF for Windows in ${QUILLET_QT_MINGW} (run scripts/build-windows-deps)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLET_QT_MINGW})
list(APPEND CMAKE_PREFIX_PATH ${QUILLET_QT_MINGW})
# Qt's build tools (moc) come from the Linux Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Pdf PdfWidgets PrintSupport Network Test)

include(cmake/mupdf_mingw.cmake)

# A development build runs under Wine, which sees the Unix root as drive Z:.
set(QUILLET_MAIN_SOURCE Z:${CMAKE_SOURCE_DIR}/src/main.cpp)
include(cmake/quillet_core.cmake)

# What the Qt programs need beside them under Wine, as an installation has it beside quillet.exe: the
# Qt DLLs, the plugins and the mingw runtime (the Qt DLLs link it dynamically).
set(QUILLET_WINDOWS_RUNTIME_DIR ${CMAKE_BINARY_DIR}/windows-bin)
include(cmake/windows_deploy.cmake)
quillet_deploy_windows_runtime(${QUILLET_WINDOWS_RUNTIME_DIR} Test)

# The viewer beside them, and the folder a release installs (scripts/release stages it): quillet.exe
# with only what it needs, target quillet_deploy.
quillet_add_viewer(quillet OUTPUT_DIRECTORY ${QUILLET_WINDOWS_RUNTIME_DIR})
quillet_deploy_viewer(quillet ${CMAKE_BINARY_DIR}/deploy)

add_subdirectory(tests)
add_subdirectory(tests/wine_qt)
add_subdirectory(tests/wine/end_to_end)
add_subdirectory(bench)
