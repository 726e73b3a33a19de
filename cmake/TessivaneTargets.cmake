# Helpers that give every target of ours the same flags.

function(tsn_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports -Wrestrict inside libstdc++'s own string code at -O2/-O3 (GCC bug 105329),
    # and -Wmaybe-uninitialized inside std::variant's storage when it is moved at -O3 (and in
    # the AVX2 intrinsics of imaging at the -O1 of the ThreadSanitizer build).
    target_compile_options(${target} PRIVATE -Wno-restrict)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" OR TSN_TSAN)
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
  if(TSN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The LLVM linker links the sanitized test programs several times faster than the default one.
option(TSN_LLD "Link with lld when it is installed" ON)
if(TSN_LLD AND NOT TSN_FUZZ)
  find_program(TSN_LLD_PROGRAM NAMES ld.lld)
  if(TSN_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

option(TSN_UNITY "Compile each library and test program in batches of sources (unity build)" ON)
# The sanitized presets (dev, tsan) take 16: their compiles weigh more, and 16 took 11% less
# processor time off a clean dev build than 8.
set(TSN_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Most of a compile here is our own and the third-party headers, not the source itself: compiled
# in batches, a library's headers are parsed once per batch instead of once per file.
# File-local names (anonymous namespaces, statics) must therefore be unique within a library.
function(tsn_unity target)
  if(TSN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TSN_UNITY_BATCH})
    # A source's own types in an anonymous namespace, used by a class it defines, are fine in
    # a source file; included into a batch they look to GCC as if they were in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

option(TSN_PCH "Precompile the test-framework headers the test programs share" ON)

# GoogleTest and GoogleMock weigh more than most test sources; precompiled once with the standard
# headers the tests use most, they take about half of each test compile off the clean build.
# (For the libraries a precompiled standard header measured slower than none.)
set(TSN_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
                <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
                <unordered_map> <utility> <vector>)

if(TSN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer; the tsan preset builds on its own.
if(TSN_TSAN)
  if(TSN_SANITIZE)
    message(FATAL_ERROR "TSN_TSAN and TSN_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The pixel libraries run every screen test's drawing, filtering and compositing loops. Unoptimised
# and sanitized, those loops (std::fill_n over a new bitmap, the box blur, the perspective warp)
# took most of the test run; at -O1 they run several times faster, still fully sanitized, and
# these two libraries are a small part of the build. Their own tests and every screen test gain.
set(TSN_DEBUG_OPTIMISED_LIBRARIES platform_gfx platform_imaging)

function(tsn_optimise_hot_loops target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND TSN_SANITIZE AND target IN_LIST TSN_DEBUG_OPTIMISED_LIBRARIES)
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# tsn_library(<target> [DEPS <targets...>] [EXCLUDE <files...>])
# One library per folder: every .cpp of the calling folder is compiled (but the EXCLUDE ones,
# which another library of the folder compiles); headers are included from the repository root
# ("platform/base/Log.h").
function(tsn_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    # A folder with headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  tsn_apply_flags(${target})
  tsn_unity(${target})
  tsn_optimise_hot_loops(${target})
endfunction()

# Test programs share one precompiled header: GoogleTest, GoogleMock and the standard headers.
# It is built once, by a small object library whose flags match the test programs'.
set(TSN_TEST_DEFINITIONS TSN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                         TSN_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")

function(tsn_test_pch_target)
  if(TARGET tsn_test_pch OR NOT TSN_PCH)
    return()
  endif()
  add_library(tsn_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
  target_link_libraries(tsn_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_compile_definitions(tsn_test_pch PRIVATE ${TSN_TEST_DEFINITIONS})
  # Most test programs get -pthread through their libraries; all of them take it, so that the
  # precompiled header matches each.
  target_compile_options(tsn_test_pch PRIVATE -pthread)
  tsn_apply_flags(tsn_test_pch)
  target_precompile_headers(tsn_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${TSN_PCH_STD})
endfunction()

# tsn_test(<target> DIR <folder> [DEPS <targets...>])
# tsn_test(<target> SOURCES <files...> [DEPS <targets...>])
# One test program per test folder: every .cpp below <folder>, linked with GoogleTest; or a
# program of the named sources (the ThreadSanitizer build takes the threaded tests alone).
#
# CTest runs each program as a few processes rather than one per case (a sanitized process takes
# a good fraction of a second just to start): the cases are split into shards through
# GoogleTest's sharding variables, about one shard for every dozen source files, so `ctest -j`
# still keeps every core busy. A failing shard prints the failing cases' names and output.
# Each program's shards carry the program's name as a label (`ctest -L test_platform_kit`);
# single cases run with the program itself and --gtest_filter.
# A sanitizer report fails a test even when the process exits 0: a report printed by a thread
# while the main thread ends the process can lose the exit status the report asked for.
set(TSN_SANITIZER_REPORT
    "ERROR: AddressSanitizer;ERROR: LeakSanitizer;WARNING: ThreadSanitizer;SUMMARY: UndefinedBehaviorSanitizer;runtime error: ")

function(tsn_test target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  tsn_test_pch_target()
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/TestProgramEnd.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${TSN_TEST_DEFINITIONS})
  tsn_apply_flags(${target})
  tsn_unity(${target})
  if(TSN_PCH)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM tsn_test_pch)
  endif()

  list(LENGTH sources source_count)
  math(EXPR shards "(${source_count} + 11) / 12")
  # A program whose few sources drive whole screens frame by frame may ask for more.
  if(DEFINED TSN_SHARDS_${target} AND TSN_SHARDS_${target} GREATER shards)
    set(shards ${TSN_SHARDS_${target}})
  endif()
  if(shards EQUAL 1)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${target} TIMEOUT 600
                         FAIL_REGULAR_EXPRESSION "${TSN_SANITIZER_REPORT}")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name "${target}/${index}")
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
      LABELS ${target}
      TIMEOUT 600
      FAIL_REGULAR_EXPRESSION "${TSN_SANITIZER_REPORT}"
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# tsn_uses_html_helper(<target>): the test program's HtmlViews start the page helper the build
# made (tests live elsewhere than the application, beside which the helper is found).
function(tsn_uses_html_helper target)
  if(NOT TARGET ${target})
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/HtmlHelperProgram.cpp)
  target_compile_definitions(${target} PRIVATE TSN_HTML_HELPER="$<TARGET_FILE:tessivane-html>")
  add_dependencies(${target} tessivane-html)
endfunction()

# tsn_uses_html_probe(<target>): the test program runs the sandbox probe (tessivane-html-probe,
# tests/support/HtmlSandboxProbe.cpp: what a taken-over page helper must not do, tried confined
# as the helper is), built for tests only.
function(tsn_uses_html_probe target)
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT TARGET tessivane-html-probe)
    add_executable(tessivane-html-probe ${PROJECT_SOURCE_DIR}/tests/support/HtmlSandboxProbe.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
    target_link_libraries(tessivane-html-probe PRIVATE platform_html_page)
    tsn_apply_flags(tessivane-html-probe)
  endif()
  target_compile_definitions(${target} PRIVATE
                             TSN_HTML_PROBE="$<TARGET_FILE:tessivane-html-probe>")
  add_dependencies(${target} tessivane-html-probe)
endfunction()
