# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers.
#
# The POSIX-thread variant of the compilers: the win32-thread one has no
# std::mutex, which GoogleTest needs. Executables are linked statically, so
# each is one .exe that needs no runtime DLLs next to it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXLO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXLO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXLO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXLO_MINGW_PREFIX}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXLO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine CACHE FILEPATH "Runs the Windows executables here")

# Debian's header-only nlohmann-json, seen through a package file that shows
# the compiler nothing else of the build machine's headers.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/nlohmann_json CACHE PATH "nlohmann-json for the cross build")

# GoogleTest, built from Debian's sources with this compiler.
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/googletest CACHE PATH "GoogleTest for the cross build")
