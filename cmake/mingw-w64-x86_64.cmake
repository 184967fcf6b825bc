# Cross toolchain for the 64-bit Windows module and test runners, built with MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_vox_triple x86_64-w64-mingw32)
# The posix thread model gives the host's std::thread fallback; its runtime is
# linked statically, so nothing but system DLLs is imported.
find_program(_vox_cxx NAMES ${_vox_triple}-g++-posix ${_vox_triple}-g++ REQUIRED)
find_program(_vox_cc NAMES ${_vox_triple}-gcc-posix ${_vox_triple}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${_vox_cxx})
set(CMAKE_C_COMPILER ${_vox_cc})
set(CMAKE_RC_COMPILER ${_vox_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_vox_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine with a prefix inside the build tree; CTest and
# test discovery put this in front of them.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
