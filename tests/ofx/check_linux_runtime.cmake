# Fails unless the Linux OpenFX binary can load on systems older than the one
# that built it: no C++ runtime of the system (it is built in), no library but
# the C library's own family and the compiler's unwinder, and no symbol version
# newer than GLIBC_MAX of the C library or GCC_MAX of the unwinder.
# Run as: cmake -DMODULE=<file> -DOBJDUMP=<objdump> -DGLIBC_MAX=<x.y> -DGCC_MAX=<x.y.z>
#               -P check_linux_runtime.cmake
cmake_minimum_required(VERSION 3.25)
set(system_libraries libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 libgcc_s.so.1
    ld-linux-x86-64.so.2)

function(dump option out)
  execute_process(
    COMMAND "${OBJDUMP}" ${option} "${MODULE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE reason)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${option} failed on ${MODULE}: ${reason}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

set(faults "")
dump(-p headers)
string(REGEX MATCHALL "NEEDED +[^\n]+" entries "${headers}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^NEEDED +" "" library "${entry}")
  list(APPEND needed ${library})
  if(NOT library IN_LIST system_libraries)
    list(APPEND faults "needs ${library}")
  endif()
endforeach()

dump(-T symbols)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(versions_seen 0)
set(cxx_runtime "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "[ (](GLIBCXX|CXXABI|GLIBC|GCC)_([0-9][0-9.]*)\\)? +([^ ]+)$")
    continue()
  endif()
  set(family ${CMAKE_MATCH_1})
  set(version ${CMAKE_MATCH_2})
  set(symbol "${CMAKE_MATCH_3}@${family}_${version}")
  math(EXPR versions_seen "${versions_seen} + 1")
  if(family STREQUAL "GLIBCXX" OR family STREQUAL "CXXABI")
    list(APPEND cxx_runtime "${symbol}")
  elseif(family STREQUAL "GLIBC" AND version VERSION_GREATER GLIBC_MAX)
    list(APPEND faults "needs ${symbol}, newer than GLIBC_${GLIBC_MAX}")
  elseif(family STREQUAL "GCC" AND version VERSION_GREATER GCC_MAX)
    list(APPEND faults "needs ${symbol}, newer than GCC_${GCC_MAX}")
  endif()
endforeach()
# A listing in another layout would pass whatever the binary needs.
if(versions_seen EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -T lists no versioned symbol of ${MODULE}, so the check cannot tell")
endif()

if(cxx_runtime)
  list(LENGTH cxx_runtime count)
  list(GET cxx_runtime 0 example)
  list(APPEND faults "takes ${count} symbols from the system's C++ runtime, such as ${example}")
endif()
if(faults)
  list(REMOVE_DUPLICATES faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "${MODULE} would not load on an older system:\n  ${faults}")
endif()
string(REPLACE ";" " " needed "${needed}")
message(STATUS "${MODULE} needs only ${needed}; no version above GLIBC_${GLIBC_MAX} and GCC_${GCC_MAX}")
