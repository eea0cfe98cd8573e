# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64, wine64).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The executables link the C++ runtime, libgcc and winpthread in, so they need no DLL beside
# them. Tests run the executables through Wine (cmake/wine-run.sh) when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(marlun_mingw x86_64-w64-mingw32)
# The posix thread model: std::thread, std::mutex and the sleeps of <thread> work in full (the
# win32 model's runtime lacks some of them, and GoogleTest needs them).
find_program(CMAKE_C_COMPILER NAMES ${marlun_mingw}-gcc-posix ${marlun_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${marlun_mingw}-g++-posix ${marlun_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${marlun_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${marlun_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL of the compiler's runtime is needed at run time: libgcc, libstdc++ and winpthread are
# linked in whole.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(MARLUN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MARLUN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
