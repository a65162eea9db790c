# The compiler and linker flags Debian's own package builds use, asked of
# dpkg-buildflags with every hardening feature on: the stack protector,
# _FORTIFY_SOURCE, full RELRO with now-binding and PIE (Debian's compilers
# make PIE by default). The `package` preset includes this file after
# project() through CMAKE_PROJECT_INCLUDE, so the flags reach every target.
#
# Two more mappings keep the build reproducible wherever it happens: the
# source folder and the build folder both appear as "." in the debug
# information and in __FILE__, so two build folders give the same bytes.
find_program(VEXLO_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VEXLO_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "The package build needs dpkg-buildflags (Debian package dpkg-dev)")
endif()

function(vexlo_dpkg_buildflag flag out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VEXLO_DPKG_BUILDFLAGS} --get ${flag}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed (${status})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

vexlo_dpkg_buildflag(CPPFLAGS vexlo_cppflags)
vexlo_dpkg_buildflag(CFLAGS vexlo_cflags)
vexlo_dpkg_buildflag(CXXFLAGS vexlo_cxxflags)
vexlo_dpkg_buildflag(LDFLAGS vexlo_ldflags)

# The later mapping wins where both match (a build folder inside the sources).
set(vexlo_maps "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
set(CMAKE_C_FLAGS "${CMAKE_C_FLAGS} ${vexlo_cppflags} ${vexlo_cflags} ${vexlo_maps}")
set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${vexlo_cppflags} ${vexlo_cxxflags} ${vexlo_maps}")
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${vexlo_ldflags}")
# dpkg-buildflags chooses the optimisation (-O2), as in Debian's builds;
# the build type adds only NDEBUG.
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
message(STATUS "Debian build flags: ${vexlo_cppflags} ${vexlo_cxxflags} ${vexlo_ldflags}")
