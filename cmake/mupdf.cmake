# Debian ships MuPDF as static archives only and its mupdf.pc is stale (wrong version, no
# harfbuzz, no dependent packages), so the link line is assembled here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET harfbuzz freetype2 libopenjp2 libjpeg zlib)
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_library(MUJS_LIB NAMES mujs REQUIRED)
find_library(JBIG2DEC_LIB NAMES jbig2dec REQUIRED)
find_library(GUMBO_LIB NAMES gumbo REQUIRED)
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)

add_library(mupdf::mupdf INTERFACE IMPORTED)
target_include_directories(mupdf::mupdf INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(mupdf::mupdf INTERFACE
    ${MUPDF_LIB} ${MUPDF_THIRD_LIB} ${MUJS_LIB} ${JBIG2DEC_LIB} ${GUMBO_LIB}
    PkgConfig::MUPDF_DEPS m)
