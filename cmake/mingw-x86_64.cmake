# Toolchain for 64-bit Windows builds of the same code: MinGW-w64 x86_64, run under Wine's
# 64-bit loader. The tests use it on machines that cannot execute 32-bit code.
set(QOR_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

find_program(QOR_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QOR_WINE64 wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QOR_WINE64}")
