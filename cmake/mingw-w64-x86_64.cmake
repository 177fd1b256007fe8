# Cross-building the Windows programs with mingw-w64 (64-bit, POSIX thread model):
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
# The test programs run under wine through ctest (cmake/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLU_MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix compilers: the -win32 thread model has no std::thread, std::mutex or
# std::condition_variable.
set(CMAKE_C_COMPILER ${PLU_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLU_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PLU_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLU_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A program (or test library) needs no DLL beside it: the C++ runtime, libgcc and winpthreads
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and build-time helpers) run under wine, each build folder with a prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
