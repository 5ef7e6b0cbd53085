# Toolchain for the shipped 32-bit Windows program: MinGW-w64 i686 (posix threads), run under Wine.
set(QOR_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

find_program(QOR_WINE wine)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QOR_WINE}")
