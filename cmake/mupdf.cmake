# MuPDF for the Linux tree: the pinned Debian source with the patches the Windows tree carries too,
# built once by scripts/build-mupdf into a cache folder outside the clone (QUILLET_MUPDF_PREFIX names
# a folder built already), linked against the system's libraries.
if(TARGET mupdf::mupdf)
    return()
endif()
set(QUILLET_MUPDF_PREFIX "" CACHE PATH "Folder holding include/mupdf and lib/libmupdf.a (scripts/build-mupdf)")
set(_mupdf_root ${QUILLET_MUPDF_PREFIX})
if(NOT _mupdf_root)
    get_filename_component(_mupdf_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-mupdf ABSOLUTE)
    execute_process(COMMAND bash ${_mupdf_script} --print-prefix
        OUTPUT_VARIABLE _mupdf_root OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _mupdf_result)
    if(NOT _mupdf_result EQUAL 0)
        message(FATAL_ERROR "scripts/build-mupdf failed")
    endif()
    # A changed patch or build definition builds anew at the next build.
    file(GLOB _mupdf_inputs ${CMAKE_CURRENT_LIST_DIR}/mupdf-patches/*.patch)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_mupdf_inputs} ${_mupdf_script}
        ${CMAKE_CURRENT_LIST_DIR}/windows-deps/mupdf/CMakeLists.txt)
    unset(_mupdf_inputs)
endif()
if(NOT EXISTS ${_mupdf_root}/include/mupdf/fitz.h OR NOT EXISTS ${_mupdf_root}/lib/libmupdf.a)
    message(FATAL_ERROR "No MuPDF in ${_mupdf_root}: run scripts/build-mupdf")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET harfbuzz freetype2 libopenjp2 libjpeg zlib)
find_library(JBIG2DEC_LIB NAMES jbig2dec REQUIRED)

add_library(mupdf::mupdf INTERFACE IMPORTED)
target_include_directories(mupdf::mupdf INTERFACE ${_mupdf_root}/include)
target_link_libraries(mupdf::mupdf INTERFACE ${_mupdf_root}/lib/libmupdf.a ${JBIG2DEC_LIB}
    PkgConfig::MUPDF_DEPS m)
unset(_mupdf_root)
unset(_mupdf_script)
unset(_mupdf_result)
