# Fails unless the module's dynamic symbol table defines exactly MainEntry.
# Run as: cmake -DMODULE=<file> -DNM=<nm> -P check_exports.cmake
execute_process(
  COMMAND "${NM}" -D --defined-only "${MODULE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE reason)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${reason}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()

if(NOT names STREQUAL "MainEntry")
  message(FATAL_ERROR "${MODULE} exports [${names}], expected exactly [MainEntry]")
endif()
message(STATUS "${MODULE} exports exactly MainEntry")
