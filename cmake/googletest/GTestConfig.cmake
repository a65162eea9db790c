# GoogleTest for the cross build: Debian ships it as sources only, so it is
# built here with the same compiler as the tests, once per build folder. Its
# own build names the targets GTest::gtest and GTest::gtest_main.
set(_vexlo_gtest_source /usr/src/googletest)
if(NOT EXISTS ${_vexlo_gtest_source}/CMakeLists.txt)
  set(GTest_FOUND FALSE)
  return()
endif()
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest with the tool" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "Build GoogleMock" FORCE)
  add_subdirectory(${_vexlo_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
