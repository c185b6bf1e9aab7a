# Shared build settings and helpers for every component.

add_library(crawler_warnings INTERFACE)
target_compile_options(crawler_warnings INTERFACE -Wall -Wextra)
if(CRAWLER_WERROR)
  target_compile_options(crawler_warnings INTERFACE -Werror)
endif()

if(CRAWLER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CRAWLER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CRAWLER_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Libraries get coverage instrumentation; only fuzz targets link the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Hardening: the flags Debian builds its packages with, for the builds that
# are shipped and measured. A fuzzing build ships nothing, and under the
# sanitizers _FORTIFY_SOURCE is left out: its checked copies of the string
# and memory functions bypass the sanitizers' own, better checks of them.
set(CRAWLER_HARDENED_CONFIGS Release RelWithDebInfo)
set(CRAWLER_FORTIFY OFF)
if(CRAWLER_HARDENING AND NOT CRAWLER_FUZZ)
  string(JOIN "," configs ${CRAWLER_HARDENED_CONFIGS})
  set(hardened "$<CONFIG:${configs}>")
  set(hardening_flags -fstack-protector-strong -fstack-clash-protection -fPIE)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    list(APPEND hardening_flags -fcf-protection)
  endif()
  if(NOT CRAWLER_SANITIZE)
    # 3 sizes objects known only at run time too (g++ 12, glibc 2.36); -U
    # first, so that a compiler that defines it already is not an error
    # under -Werror.
    list(APPEND hardening_flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
    set(CRAWLER_FORTIFY ON)
  endif()
  add_compile_options("$<${hardened}:${hardening_flags}>")
  add_link_options("$<${hardened}:-Wl,-z,relro,-z,now>"
                   "$<$<AND:${hardened},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>")
endif()

# Tests and benchmarks: CTest's BUILD_TESTING (on by default); a fuzzing
# build has the fuzz targets alone.
set(CRAWLER_TESTS OFF)
if(BUILD_TESTING AND NOT CRAWLER_FUZZ)
  set(CRAWLER_TESTS ON)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(CRAWLER_BENCH AND NOT CRAWLER_FUZZ)
  find_package(benchmark REQUIRED)
endif()

# crawler_add_library(NAME SOURCES... [DEPS libs...])
# A component library with its public headers in <dir>/include.
function(crawler_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE crawler_warnings)
endfunction()

# crawler_add_gtest(NAME SOURCES... [DEPS libs...])
# A GoogleTest executable whose cases are registered with CTest one by one.
# Built only with the tests (BUILD_TESTING, not in a fuzzing build).
function(crawler_add_gtest name)
  if(NOT CRAWLER_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock crawler_warnings)
  # Test support is included by its path from the project's root
  # ("tests/support/...", "http/tests/support/..."): one text, one folder.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# crawler_add_fuzzer(NAME SOURCES... [DEPS libs...])
# A libFuzzer target, built only with CRAWLER_FUZZ.
function(crawler_add_fuzzer name)
  if(NOT CRAWLER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} crawler_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# crawler_add_benchmark(NAME SOURCES... [DEPS libs...])
# A Google Benchmark executable; built (not run) by the test script.
function(crawler_add_benchmark name)
  if(NOT CRAWLER_BENCH OR CRAWLER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main crawler_warnings)
endfunction()
