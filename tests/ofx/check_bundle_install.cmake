# Installs the OpenFX bundle as `make install` does, into a fresh folder, and
# fails unless the installed bundle holds exactly the expected files, each the
# kind of file it must be: ELF or PE binaries, a PNG icon.
# Run as: cmake -DBUILD=<build dir> -DOUT=<folder> -DEXPECTED=<path;path...>
#               -P check_bundle_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component ofx_bundle --prefix "${OUT}"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE reason)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing the bundle into ${OUT} failed: ${reason}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${OUT}" "${OUT}/*")
list(SORT files)
list(SORT EXPECTED)
if(NOT files STREQUAL EXPECTED)
  message(FATAL_ERROR "the installed bundle holds [${files}], expected exactly [${EXPECTED}]")
endif()

foreach(file IN LISTS files)
  file(READ "${OUT}/${file}" head LIMIT 4 HEX)
  if(file MATCHES "/Linux-x86-64/")
    set(kind "7f454c46")  # ELF
  elseif(file MATCHES "/Win64/")
    set(kind "4d5a")      # MZ, a PE image
  elseif(file MATCHES "\\.png$")
    set(kind "89504e47")
  endif()
  if(NOT head MATCHES "^${kind}")
    message(FATAL_ERROR "${OUT}/${file} starts with ${head}, not ${kind}")
  endif()
endforeach()
message(STATUS "the installed bundle holds ${files}")
