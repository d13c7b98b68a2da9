# Helpers shared by every module: warnings, sanitizers, static module libraries,
# shared libraries with an export list, and one test program per module.

option(TEV_WERROR "Treat compiler warnings in our code as errors" OFF)
option(TEV_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

function(tev_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(TEV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # The sanitizers' instrumentation hides initialisations from GCC's flow
  # analysis, so this warning fires on sound code (inside Boost and the
  # standard library) only in a sanitizer build.
  if(TEV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# Debug information is most of the size of every linked program (several
# hundred megabytes each for the test programs); compressed it keeps a build
# folder within a few gigabytes and gdb still reads it.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:--compress-debug-sections=zstd" TEV_LINKER_COMPRESSES_DEBUG)
# Not in the fuzz build, whose symbolizer (clang's) reads no zstd sections.
if(TEV_LINKER_COMPRESSES_DEBUG AND NOT TEV_FUZZ)
  add_link_options(LINKER:--compress-debug-sections=zstd)
endif()

# The module libraries are only ever linked inside the build folder: as thin
# archives they name their objects instead of holding a second copy of them,
# which keeps a sanitizer build folder beside the normal one on the disk.
if(CMAKE_AR MATCHES "(^|/)(x86_64-linux-gnu-)?(gcc-)?ar$")
  foreach(language C CXX)
    set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

if(TEV_SANITIZE)
  add_compile_options(-fsanitize=${TEV_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TEV_SANITIZE})
endif()

# The fuzz build (fuzz/, scripts/fuzz.sh): every library instrumented for
# coverage and checked by the address and undefined-behaviour sanitizers; the
# fuzz programs add libFuzzer's driver (tev_add_fuzz_target). Undefined
# behaviour stops the run, so that it counts as a finding like a crash.
set(TEV_FUZZ_SANITIZERS address,undefined)
if(TEV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TEV_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(TEV_SANITIZE)
    message(FATAL_ERROR "TEV_FUZZ brings its own sanitizers; leave TEV_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,${TEV_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TEV_FUZZ_SANITIZERS})
endif()

# tev_add_module(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [QT])
# A static library whose public headers are included as "<folder>/<Header>.h"
# (the parent of the module folder is the include root).
function(tev_add_module target)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  get_filename_component(include_root "${CMAKE_CURRENT_SOURCE_DIR}" DIRECTORY)
  target_include_directories(${target} PUBLIC "${include_root}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  tev_set_warnings(${target})
endfunction()

# tev_add_shared_library(<target> OUTPUT_NAME <name> EXPORTS <file.map> SOURCES ... [LIBS ...])
# A shared library that exports only the symbols its version script lists and
# binds its own calls to itself, so it can share a process with a library
# exporting the same names.
function(tev_add_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${ARG_EXPORTS}" -Wl,-Bsymbolic -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ARG_EXPORTS}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  tev_set_warnings(${target})
  # For the check of their thread-local data (tests/support/StaticTls.cmake).
  set_property(GLOBAL APPEND PROPERTY TEV_SHARED_LIBRARIES ${target})
endfunction()

# Runs a command on a private Xvfb: windows of parallel tests never share a
# display, so none takes another's keyboard focus.
set(TEV_OWN_DISPLAY "${PROJECT_SOURCE_DIR}/tests/support/own-display")

# A test program's bound ends a hang and nothing else: one still running
# after this long is taken for hung, whatever it set for itself. Beside twice
# as many busy processes as processors (and the other lane of CI) programs that
# passed case after case ran past their own bounds of 600 s.
set(TEV_TEST_HANG_BOUND 2400)

# tev_bound_folder_tests()
# At the end of the calling folder, every test it added gets a TIMEOUT of at
# least TEV_TEST_HANG_BOUND; its own, when longer, stays. The test's program
# is told its TIMEOUT (TEV_TEST_TIMEOUT), so that one still running shortly
# before CTest ends it writes every thread's stack (support/FailureReport.h).
function(tev_bound_folder_tests)
  get_property(scheduled DIRECTORY PROPERTY TEV_HANG_BOUND_SCHEDULED)
  if(scheduled)
    return()
  endif()
  set_property(DIRECTORY PROPERTY TEV_HANG_BOUND_SCHEDULED TRUE)
  cmake_language(DEFER CALL _tev_raise_folder_bounds)
endfunction()

function(_tev_raise_folder_bounds)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout OR timeout LESS TEV_TEST_HANG_BOUND)
      set(timeout ${TEV_TEST_HANG_BOUND})
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TEV_TEST_TIMEOUT=${timeout}")
  endforeach()
endfunction()

# tev_add_test(<module> SOURCES ... [LIBS ...] [TIMEOUT seconds] [GUI | WIDGETS | OWN_MAIN]
#              [OWN_DISPLAY] [ASAN_OPTIONS option=value ...])
# One GoogleTest program per module, run by CTest under the module's label.
# GUI tests get a QGuiApplication, WIDGETS tests a QApplication; OWN_MAIN
# programs bring their own `main`. GUI, WIDGETS and OWN_DISPLAY programs run
# on an X display of their own (TEV_OWN_DISPLAY), the others on the one the
# test script provides.
# In an address-sanitizer build the test runs as tev_sanitize_test says, with
# the module's own ASAN_OPTIONS.
function(tev_add_test module)
  cmake_parse_arguments(ARG "GUI;WIDGETS;OWN_MAIN;OWN_DISPLAY" "TIMEOUT" "SOURCES;LIBS;ASAN_OPTIONS" ${ARGN})
  set(target ${module}_tests)
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE tev_test_support)
  elseif(ARG_WIDGETS)
    target_link_libraries(${target} PRIVATE tev_test_main_widgets)
  elseif(ARG_GUI)
    target_link_libraries(${target} PRIVATE tev_test_main_gui)
  else()
    target_link_libraries(${target} PRIVATE tev_test_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  # Tests in stage folders include the helpers kept at the test folder's top.
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${target} PRIVATE
    TEV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    TEV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${target} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  tev_set_warnings(${target})
  # A program that hangs is still stopped (tev_bound_folder_tests).
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${TEV_TEST_HANG_BOUND})
  endif()
  if(ARG_GUI OR ARG_WIDGETS OR ARG_OWN_DISPLAY)
    add_test(NAME ${module} COMMAND "${TEV_OWN_DISPLAY}" $<TARGET_FILE:${target}> --gtest_color=no)
  else()
    add_test(NAME ${module} COMMAND ${target} --gtest_color=no)
  endif()
  set_tests_properties(${module} PROPERTIES LABELS ${module} TIMEOUT ${ARG_TIMEOUT})
  tev_bound_folder_tests()
  tev_sanitize_test(${target} ${module} ASAN_OPTIONS ${ARG_ASAN_OPTIONS})
endfunction()

# tev_sanitize_test(<target> <test> [ASAN_OPTIONS option=value ...])
# In an address-sanitizer build the test runs with TEV_ASAN_OPTIONS plus its
# own ASAN_OPTIONS and with TEV_LSAN_SUPPRESSIONS as leak suppressions, and
# its program links TEV_ASAN_TEST_LIBS (all three set by
# tests/CMakeLists.txt). Test programs with an entry point of their own call
# it themselves.
function(tev_sanitize_test target test)
  cmake_parse_arguments(ARG "" "" "ASAN_OPTIONS" ${ARGN})
  if(NOT TEV_SANITIZE STREQUAL "address")
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${TEV_ASAN_TEST_LIBS})
  set(asan_options ${TEV_ASAN_OPTIONS} ${ARG_ASAN_OPTIONS})
  list(JOIN asan_options ":" asan_options)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "ASAN_OPTIONS=${asan_options}"
    "LSAN_OPTIONS=suppressions=${TEV_LSAN_SUPPRESSIONS}")
endfunction()

# tev_add_fuzz_target(<name> SOURCES ... [LIBS ...])
# A libFuzzer program <name>_fuzz in the build folder's fuzz/ folder.
function(tev_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_fuzz ${ARG_SOURCES})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name}_fuzz PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
  set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  tev_set_warnings(${name}_fuzz)
endfunction()

# tev_add_benchmark(<name> SOURCES ... [LIBS ...])
function(tev_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  tev_set_warnings(${name})
endfunction()
