# cmake -DREADELF=<readelf> -DLIBRARIES=<file>|<file>... -P StaticTls.cmake
# Fails when one of the shared libraries has thread-local data outside the
# static thread-local block (a TLS segment without the STATIC_TLS flag).
# Every library of ours is loaded at run time, where such data becomes a block
# allocated on each thread's first use, whose bounds a sanitizer build's leak
# check misreads at exit (see tests/CMakeLists.txt); with the initial-exec
# model the C library places it in the static block instead.
string(REPLACE "|" ";" libraries "${LIBRARIES}")
set(dynamic "")
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${READELF}" -lW -dW "${library}"
    OUTPUT_VARIABLE headers ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${library}: ${error}")
  endif()
  if(headers MATCHES "\n +TLS +0x" AND NOT headers MATCHES "STATIC_TLS")
    list(APPEND dynamic "${library}")
  endif()
endforeach()
list(LENGTH libraries count)
if(dynamic)
  list(JOIN dynamic "\n  " named)
  message(FATAL_ERROR "thread-local data outside the static block (give it __attribute__((tls_model(\"initial-exec\")))):\n  ${named}")
endif()
message(STATUS "${count} shared libraries keep their thread-local data in the static block")
