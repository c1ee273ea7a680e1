# Cross-building the core and the command-line tools for 64-bit Windows with
# Debian's MinGW-w64 compilers (package g++-mingw-w64-x86-64-posix: GCC with
# posix threads, so std::thread works). Each .exe is linked statically and
# stands alone; CTest runs the programs through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt for Windows (scripts/build-qt-windows.sh) lies outside the MinGW root:
# its folder is a root of its own.
if(PTGSZLAH_QT_MINGW)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PTGSZLAH_QT_MINGW})
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine, quiet and in the project's prefix (cmake/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
