# The optional parts of the build: the simulator, the tests, the benchmarks
# and the fuzz targets. The tool itself needs only the standard library and
# the platform; each part needs more, and is one cache entry VEXLO_<PART>:
#
#   AUTO  (default) built when what it needs is found; otherwise skipped with
#         one configure message that says what is missing
#   ON    required: something missing is a configure error (the presets and
#         CI use this, so that a missing test package fails the run)
#   OFF   not built
#
# Included once, from the top CMakeLists.txt, before the parts' folders.
#
# vexlo_part(PART DESCRIPTION) declares VEXLO_<PART>, and sets
# VEXLO_<PART>_FIND to REQUIRED when the part is forced on and to QUIET
# otherwise, for the part's find_package() calls.
#
# vexlo_decide_part(PART DESCRIPTION [NEED FOUND]...) sets VEXLO_BUILD_<PART>
# from the pairs of a need's name and the variable that tells whether it was
# found, and says so when the part is skipped.

macro(vexlo_part part description)
  set(VEXLO_${part} AUTO CACHE STRING "Build ${description}: AUTO (when what it needs is found), ON or OFF")
  set_property(CACHE VEXLO_${part} PROPERTY STRINGS AUTO ON OFF)
  if(VEXLO_${part} AND NOT VEXLO_${part} STREQUAL "AUTO")
    set(VEXLO_${part}_FIND REQUIRED)
  else()
    set(VEXLO_${part}_FIND QUIET)
  endif()
endmacro()

function(vexlo_decide_part part description)
  set(VEXLO_BUILD_${part} OFF PARENT_SCOPE)
  if(NOT VEXLO_${part})
    message(STATUS "Skipping ${description}: VEXLO_${part} is ${VEXLO_${part}}")
    return()
  endif()
  set(missing)
  set(needs ${ARGN})
  while(needs)
    list(POP_FRONT needs need found)
    if(NOT ${found})
      list(APPEND missing "${need}")
    endif()
  endwhile()
  if(NOT missing)
    set(VEXLO_BUILD_${part} ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN missing ", " missing)
  if(VEXLO_${part} STREQUAL "AUTO")
    message(STATUS "Skipping ${description}: needs ${missing} (VEXLO_${part}=ON makes this an error)")
  else()
    message(FATAL_ERROR "VEXLO_${part} is ${VEXLO_${part}}, but what ${description} needs is missing: ${missing}")
  endif()
endfunction()

vexlo_part(SIM "the simulator")
vexlo_part(TESTS "the tests")
vexlo_part(BENCH "the benchmarks")
vexlo_part(FUZZ "the fuzz targets")

if(VEXLO_SIM)
  find_package(nlohmann_json 3 ${VEXLO_SIM_FIND})
endif()
vexlo_decide_part(SIM "the simulator" nlohmann-json nlohmann_json_FOUND)

if(VEXLO_TESTS)
  find_package(GTest ${VEXLO_TESTS_FIND})
  find_package(Python3 ${VEXLO_TESTS_FIND} COMPONENTS Interpreter)
endif()
# A package manager's GoogleTest on a Mac is built for one architecture, so
# a universal build of the tests cannot link.
set(vexlo_one_architecture ON)
list(LENGTH CMAKE_OSX_ARCHITECTURES vexlo_architectures)
if(APPLE AND vexlo_architectures GREATER 1)
  set(vexlo_one_architecture OFF)
endif()
vexlo_decide_part(TESTS "the tests" "the simulator" VEXLO_BUILD_SIM GoogleTest GTest_FOUND
                  "Python 3" Python3_FOUND "one architecture in CMAKE_OSX_ARCHITECTURES"
                  vexlo_one_architecture)

if(VEXLO_BENCH)
  find_package(Python3 ${VEXLO_BENCH_FIND} COMPONENTS Interpreter)
  find_program(VEXLO_HYPERFINE hyperfine)
endif()
vexlo_decide_part(BENCH "the benchmarks" "the simulator" VEXLO_BUILD_SIM "Python 3" Python3_FOUND
                  hyperfine VEXLO_HYPERFINE)

# libFuzzer comes with clang alone (not with Apple's): a fuzz target links.
if(VEXLO_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
  ]] VEXLO_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
vexlo_decide_part(FUZZ "the fuzz targets" "clang with libFuzzer" VEXLO_HAVE_LIBFUZZER
                  "the tests" VEXLO_BUILD_TESTS nlohmann-json nlohmann_json_FOUND)
