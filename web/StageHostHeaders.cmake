# Emscripten's toolchain searches only its own sysroot, so the header-only pcg-cpp that Debian
# installs under /usr/include is copied into the build folder at configure time and the engine
# finds it there. Nothing else of the host is visible to the web build.
find_path(PYRELUX_HOST_PCG_DIR pcg_random.hpp
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PYRELUX_HOST_PCG_DIR)
  message(FATAL_ERROR "pcg_random.hpp not found: install libpcg-cpp-dev (scripts/install-deps)")
endif()

set(staged_include ${CMAKE_BINARY_DIR}/staged/include)
file(GLOB pcg_headers ${PYRELUX_HOST_PCG_DIR}/pcg_*.hpp)
file(COPY ${pcg_headers} DESTINATION ${staged_include})
set(PCG_INCLUDE_DIR ${staged_include} CACHE PATH "pcg-cpp headers, staged for the web build" FORCE)
