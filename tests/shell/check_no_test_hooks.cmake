# Fails if a shipped module holds the worker pool's test hooks: the fault and
# live-object counters, or the calls that set and read them.
# Run as: cmake -DMODULE=<file> -DNM=<nm> -P check_no_test_hooks.cmake
execute_process(
  COMMAND "${NM}" -C "${MODULE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE reason)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${reason}")
endif()
# A stripped module would pass whatever it holds: its own symbols must show.
if(NOT listing MATCHES "PoolCreate")
  message(FATAL_ERROR "${MODULE} lists none of the pool's symbols, so the check cannot tell")
endif()

string(REGEX MATCHALL
  "[^\n]*(SetPoolOsFaults|GetPoolOsCounts|g_[a-z_]*_attempts|g_live_[a-z]*|g_open_handles|g_fail_[a-z_]*)[^\n]*"
  hooks "${listing}")
if(hooks)
  string(REPLACE ";" "\n" hooks "${hooks}")
  message(FATAL_ERROR "${MODULE} holds the pool's test hooks:\n${hooks}")
endif()
message(STATUS "${MODULE} holds no test hooks")
