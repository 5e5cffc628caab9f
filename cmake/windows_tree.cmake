# The Qt-free Windows tree: the Win32 platform code, the updater and their tests, cross-built
# with mingw-w64 (cmake/mingw-w64.cmake) and run under Wine through CTest's emulator.
# Neither Qt nor MuPDF is needed here.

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
