# Shared part of the MinGW-w64 toolchains; the including file sets QOR_ARCH (i686 or x86_64).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QOR_ARCH})

set(CMAKE_C_COMPILER ${QOR_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOR_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${QOR_ARCH}-w64-mingw32-windres)

# The cross-built libraries: given on the command line, from the environment, or the cache's
# current set for this architecture.
if(NOT QOR_DEPS_PREFIX)
  if(DEFINED ENV{QOR_DEPS_PREFIX})
    set(QOR_DEPS_PREFIX "$ENV{QOR_DEPS_PREFIX}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(QOR_DEPS_PREFIX "$ENV{XDG_CACHE_HOME}/qor-mini/deps/${QOR_ARCH}/current")
  else()
    set(QOR_DEPS_PREFIX "$ENV{HOME}/.cache/qor-mini/deps/${QOR_ARCH}/current")
  endif()
endif()
set(QOR_DEPS_PREFIX "${QOR_DEPS_PREFIX}" CACHE PATH "Prefix of the cross-built dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QOR_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${QOR_DEPS_PREFIX}" /usr/${QOR_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
