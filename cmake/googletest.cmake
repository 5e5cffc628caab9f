# GoogleTest from Debian's sources, built once per tree with the tree's own compiler (mingw-w64 for
# the Windows tree), for every folder whose tests use it.
include_guard(GLOBAL)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Built with its own warning flags, not the tree's (cmake/build_options.cmake).
get_directory_property(quillet_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${quillet_compile_options}")
include(GoogleTest)
