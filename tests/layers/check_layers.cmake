# SPDX-License-Identifier: MIT
# Builds each layer probe listed in PROBES (lines "<target> ALLOWED|FORBIDDEN
# <header>...") in BUILD_DIR: allowed probes must compile, forbidden ones
# must fail for want of their header and nothing else.
#   cmake -DBUILD_DIR=<dir> -DCONFIG=<config> -DPROBES=<file> -P check_layers.cmake

file(STRINGS ${PROBES} lines)
set(failures "")
foreach(line IN LISTS lines)
  separate_arguments(words UNIX_COMMAND "${line}")
  list(POP_FRONT words target verdict)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --config ${CONFIG} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(verdict STREQUAL "ALLOWED")
    if(result EQUAL 0)
      message(STATUS "compiles as it should: ${target}")
    else()
      list(APPEND failures "${target} should compile:\n${output}")
    endif()
    continue()
  endif()
  # GCC: "fatal error: http/uri.h: No such file or directory";
  # Clang: "fatal error: 'http/uri.h' file not found".
  string(REGEX REPLACE "^<(.*)>$" "\\1" name "${words}")
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" pattern "${name}")
  if(result EQUAL 0)
    list(APPEND failures "${target} compiled, but ${name} should be out of its sight")
  elseif(output MATCHES "(^|[ '])${pattern}(: No such file or directory|' file not found)")
    message(STATUS "fails as it should (${name} not found): ${target}")
  else()
    list(APPEND failures "${target} failed, but not for want of ${name}:\n${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH lines count)
message(STATUS "all ${count} layer probes behave")
