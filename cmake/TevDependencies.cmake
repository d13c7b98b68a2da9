# Every outside library the modules use, found once. Modules link the Qt5::*,
# GTest::*, benchmark::*, TBB::*, Eigen3::*, nlohmann_json::*, assimp::* targets
# directly and the tev::* targets defined here for libraries without a CMake package.

find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS
  Core Concurrent Gui Widgets Network Xml Svg OpenGL Qml Quick QuickControls2 Test
  3DCore 3DRender 3DInput 3DLogic 3DExtras LinguistTools)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(TBB REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(assimp REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
find_package(PkgConfig REQUIRED)

pkg_check_modules(TEV_PC_LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(TEV_PC_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(TEV_PC_TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(TEV_PC_JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(TEV_PC_FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
pkg_check_modules(TEV_PC_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(TEV_PC_GLU REQUIRED IMPORTED_TARGET glu)
pkg_check_modules(TEV_PC_OCIO REQUIRED IMPORTED_TARGET OpenColorIO)
pkg_check_modules(TEV_PC_WEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)

add_library(tev::lzma ALIAS PkgConfig::TEV_PC_LZMA)
add_library(tev::lcms2 ALIAS PkgConfig::TEV_PC_LCMS2)
add_library(tev::tinyxml ALIAS PkgConfig::TEV_PC_TINYXML)
add_library(tev::jsoncpp ALIAS PkgConfig::TEV_PC_JSONCPP)
add_library(tev::fftw3 ALIAS PkgConfig::TEV_PC_FFTW3)
add_library(tev::epoxy ALIAS PkgConfig::TEV_PC_EPOXY)
add_library(tev::glu ALIAS PkgConfig::TEV_PC_GLU)
add_library(tev::opencolorio ALIAS PkgConfig::TEV_PC_OCIO)
add_library(tev::webpdemux ALIAS PkgConfig::TEV_PC_WEBPDEMUX)

find_path(TEV_FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(TEV_FREEIMAGE_LIBRARY NAMES freeimage REQUIRED)
add_library(tev::freeimage INTERFACE IMPORTED)
target_include_directories(tev::freeimage SYSTEM INTERFACE "${TEV_FREEIMAGE_INCLUDE_DIR}")
target_link_libraries(tev::freeimage INTERFACE "${TEV_FREEIMAGE_LIBRARY}")

find_path(TEV_STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
add_library(tev::stb INTERFACE IMPORTED)
target_include_directories(tev::stb SYSTEM INTERFACE "${TEV_STB_INCLUDE_DIR}")
find_library(TEV_STB_LIBRARY NAMES stb REQUIRED)
target_link_libraries(tev::stb INTERFACE "${TEV_STB_LIBRARY}")

find_package(JPEG REQUIRED)
add_library(tev::jpeg ALIAS JPEG::JPEG)

find_package(ZLIB REQUIRED)

find_package(OpenEXR 3 REQUIRED CONFIG)

find_package(TIFF REQUIRED)
