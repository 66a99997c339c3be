# SPDX-License-Identifier: MIT
# The post-build step that puts the sample start page into Web/: it copies
# into an empty folder and never overwrites a page the user has edited, not
# even one older than the sample.
#   cmake -DSCRIPT=<copy_if_absent.cmake> -DWORK=<scratch folder> -P copy_if_absent_test.cmake

function(run_step destination)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${WORK}/sample.htm -DDESTINATION=${destination}
                          -P ${SCRIPT} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the copy step failed for ${destination}: ${result}")
  endif()
endfunction()

function(expect_text file expected)
  file(READ "${file}" text)
  if(NOT text STREQUAL expected)
    message(FATAL_ERROR "${file} holds \"${text}\", expected \"${expected}\"")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/sample.htm" "sample")

# A fresh build: the folder and the page appear.
run_step("${WORK}/fresh/Web/index.htm")
expect_text("${WORK}/fresh/Web/index.htm" "sample")

# A rebuild after the user edited the page keeps the edit, even when the
# sample is newer than the page.
file(WRITE "${WORK}/edited/Web/index.htm" "my own page")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
file(TOUCH_NOCREATE "${WORK}/sample.htm")
run_step("${WORK}/edited/Web/index.htm")
expect_text("${WORK}/edited/Web/index.htm" "my own page")

# An empty page is the user's too.
file(WRITE "${WORK}/empty/Web/index.htm" "")
run_step("${WORK}/empty/Web/index.htm")
expect_text("${WORK}/empty/Web/index.htm" "")

file(REMOVE_RECURSE "${WORK}")
