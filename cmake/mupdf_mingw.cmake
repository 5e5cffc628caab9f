# MuPDF for the Windows tree: the static libraries that scripts/build-windows-deps builds into
# ${QUILLET_WINDOWS_DEPS}/mupdf, as the same target that cmake/mupdf.cmake defines for Linux.
# The paths are given whole: the toolchain's find root would hide a cache folder outside it.
if(TARGET mupdf::mupdf)
    return()
endif()
if(NOT QUILLET_WINDOWS_DEPS)
    message(FATAL_ERROR "QUILLET_WINDOWS_DEPS must name the folder printed by "
        "'scripts/build-windows-deps --print-prefix'")
endif()

set(_mupdf_root ${QUILLET_WINDOWS_DEPS}/mupdf)
if(NOT EXISTS ${_mupdf_root}/include/mupdf/fitz.h)
    message(FATAL_ERROR "No MuPDF headers in ${_mupdf_root}/include: run scripts/build-windows-deps")
endif()

# Dependents after what depends on them: a static link resolves left to right.
set(_mupdf_libs)
foreach(_lib mupdf harfbuzz freetype openjp2 jbig2dec jpeg z)
    set(_file ${_mupdf_root}/lib/lib${_lib}.a)
    if(NOT EXISTS ${_file})
        message(FATAL_ERROR "${_file} is missing: run scripts/build-windows-deps")
    endif()
    list(APPEND _mupdf_libs ${_file})
endforeach()

add_library(mupdf::mupdf INTERFACE IMPORTED)
target_include_directories(mupdf::mupdf INTERFACE ${_mupdf_root}/include)
# harfbuzz is C++: a C program linking this would also need libstdc++ (our programs are C++).
target_link_libraries(mupdf::mupdf INTERFACE ${_mupdf_libs})
unset(_lib)
unset(_file)
unset(_mupdf_libs)
unset(_mupdf_root)
