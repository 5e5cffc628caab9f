# quillet_core, the viewer's code as one static library, for the Linux tree and the Windows one. The
# tree has found Qt and MuPDF and set QUILLET_MAIN_SOURCE before it includes this.
set(CMAKE_AUTOMOC ON)
configure_file(${CMAKE_SOURCE_DIR}/src/app/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)

add_library(quillet_core STATIC)
target_include_directories(quillet_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quillet_core PUBLIC
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Pdf Qt6::PdfWidgets Qt6::PrintSupport Qt6::Network
    PRIVATE mupdf::mupdf)
target_compile_definitions(quillet_core PUBLIC QT_NO_KEYWORDS)

add_subdirectory(${CMAKE_SOURCE_DIR}/src/app ${CMAKE_BINARY_DIR}/src/app)
add_subdirectory(${CMAKE_SOURCE_DIR}/src/platform ${CMAKE_BINARY_DIR}/src/platform)
add_subdirectory(${CMAKE_SOURCE_DIR}/src/viewer ${CMAKE_BINARY_DIR}/src/viewer)
add_subdirectory(${CMAKE_SOURCE_DIR}/src/printing ${CMAKE_BINARY_DIR}/src/printing)
add_subdirectory(${CMAKE_SOURCE_DIR}/src/update ${CMAKE_BINARY_DIR}/src/update)
