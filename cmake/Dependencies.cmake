# Imports the cross-built libraries from the dependency prefix as targets.

if(NOT EXISTS "${QOR_DEPS_PREFIX}/.complete")
  message(FATAL_ERROR "No dependency set at ${QOR_DEPS_PREFIX}; run scripts/deps.sh first.")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${QOR_DEPS_PREFIX}")

# A new dependency set (another cache key beside this one) makes every path found in an earlier
# set stale: forget those, so the libraries are looked up again instead of linking the old set.
get_filename_component(qor_deps_sets "${QOR_DEPS_PREFIX}" DIRECTORY)
get_cmake_property(qor_cached CACHE_VARIABLES)
foreach(variable IN LISTS qor_cached)
  get_property(value CACHE ${variable} PROPERTY VALUE)
  string(FIND "${value}" "${qor_deps_sets}/" in_sets)
  string(FIND "${value}" "${QOR_DEPS_PREFIX}" in_current)
  if(NOT in_sets EQUAL -1 AND in_current EQUAL -1)
    unset(${variable} CACHE)
  endif()
endforeach()

find_package(ZLIB REQUIRED)
find_library(QOR_MINIZIP_LIBRARY minizip REQUIRED)
add_library(qor::minizip STATIC IMPORTED)
set_target_properties(qor::minizip PROPERTIES
  IMPORTED_LOCATION "${QOR_MINIZIP_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QOR_DEPS_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
# 7-Zip's LZMA decoder, for the ZIP reader's LZMA items.
find_library(QOR_LZMADEC_LIBRARY lzmadec REQUIRED)
add_library(qor::lzmadec STATIC IMPORTED)
set_target_properties(qor::lzmadec PROPERTIES
  IMPORTED_LOCATION "${QOR_LZMADEC_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QOR_DEPS_PREFIX}/include")

find_package(jsoncpp CONFIG REQUIRED)
find_package(log4cplus CONFIG REQUIRED)
find_package(tinyxml2 CONFIG REQUIRED)

set(OPENSSL_ROOT_DIR "${QOR_DEPS_PREFIX}")
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED)
find_package(CURL CONFIG REQUIRED)

find_package(GTest CONFIG REQUIRED)

# The archive tool the installer carries in its resources, and the ZIP archive of it that the
# dependency build packs for them.
set(QOR_7ZIP_EXE "${QOR_DEPS_PREFIX}/bin/7z.exe")
set(QOR_7ZIP_DLL "${QOR_DEPS_PREFIX}/bin/7z.dll")
set(QOR_7ZIP_TOOLS_ARCHIVE "${QOR_DEPS_PREFIX}/bin/7zTools.rbz")
