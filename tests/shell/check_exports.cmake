# Fails unless the module's dynamic symbol table defines exactly the expected
# names (default MainEntry).
# Run as: cmake -DMODULE=<file> -DNM=<nm> [-DEXPECTED=a;b] -P check_exports.cmake
if(NOT DEFINED EXPECTED)
  set(EXPECTED MainEntry)
endif()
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

list(SORT names)
list(SORT EXPECTED)
if(NOT names STREQUAL EXPECTED)
  message(FATAL_ERROR "${MODULE} exports [${names}], expected exactly [${EXPECTED}]")
endif()
message(STATUS "${MODULE} exports exactly ${EXPECTED}")
