# The Windows side, cross-built with MinGW-w64 into <build>/windows where the
# cross toolchain is installed: the OpenFX binary, straight into the bundle's
# Contents/Win64/, and Voxamere.aex; with the Windows tests, also the programs
# they run under Wine (tests/windows/).
#
# Options (Linux builds)
#   VOX_WINDOWS        ON when MinGW-w64 is found, in builds without sanitizers
#   VOX_WINDOWS_TESTS  ON when tests are built and Wine and icoutils are found too
find_program(VOX_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(VOX_MINGW_CXX AND VOX_SANITIZE STREQUAL "")
  set(_vox_windows_default ON)
else()
  set(_vox_windows_default OFF)
endif()
option(VOX_WINDOWS "Cross-build the Windows binaries with MinGW-w64" ${_vox_windows_default})

find_program(VOX_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
find_program(VOX_MINGW_NM NAMES x86_64-w64-mingw32-nm)
find_program(VOX_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(VOX_WRESTOOL NAMES wrestool)
if(VOX_WINDOWS AND VOX_BUILD_HOST AND VOX_BUILD_TESTS AND VOX_MINGW_OBJDUMP AND VOX_MINGW_NM
   AND VOX_WINE AND VOX_WRESTOOL)
  set(_vox_windows_tests_default ON)
else()
  set(_vox_windows_tests_default OFF)
endif()
option(VOX_WINDOWS_TESTS "Cross-build the Windows tests and run them under Wine"
       ${_vox_windows_tests_default})
# A build without tests, such as `make demo`'s, keeps the choice for the next one.
if(NOT (VOX_WINDOWS AND VOX_BUILD_HOST AND VOX_BUILD_TESTS))
  set(VOX_WINDOWS_TESTS OFF)
endif()
if(NOT VOX_WINDOWS)
  return()
endif()

include(ExternalProject)
set(VOX_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(VOX_WINDOWS_AEX ${VOX_WINDOWS_DIR}/Voxamere.aex)
set(VOX_WINDOWS_OFX ${VOX_OFX_BUNDLE}/Contents/Win64/Voxamere.ofx)
set(_vox_byproducts ${VOX_WINDOWS_AEX} ${VOX_WINDOWS_OFX})
if(VOX_WINDOWS_TESTS)
  list(APPEND _vox_byproducts ${VOX_WINDOWS_DIR}/render_scene.exe)
endif()
ExternalProject_Add(vox_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VOX_WINDOWS_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVOX_BUILD_HOST=${VOX_WINDOWS_TESTS}
    -DVOX_BUILD_BENCH=OFF
    -DVOX_WERROR=${VOX_WERROR}
  CMAKE_CACHE_ARGS
    -DVOX_MAKER_LINE:STRING=${VOX_MAKER_LINE}
    -DVOX_OFX_BUNDLE:PATH=${VOX_OFX_BUNDLE}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_vox_byproducts}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
add_dependencies(voxamere_ofx_bundle vox_windows)
