# SPDX-License-Identifier: MIT
# Copies SOURCE to DESTINATION only when DESTINATION does not exist yet, so a
# rebuild never overwrites a file the user has edited (the sample start page
# in Web/ beside the built program).
#   cmake -DSOURCE=<file> -DDESTINATION=<file> -P copy_if_absent.cmake
if(NOT DEFINED SOURCE OR NOT DEFINED DESTINATION)
  message(FATAL_ERROR "copy_if_absent: SOURCE and DESTINATION are required")
endif()
if(NOT EXISTS "${DESTINATION}" AND NOT IS_SYMLINK "${DESTINATION}")
  get_filename_component(folder "${DESTINATION}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${SOURCE}" "${DESTINATION}")
endif()
