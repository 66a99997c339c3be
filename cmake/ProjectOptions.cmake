# SPDX-License-Identifier: MIT
# Warnings, sanitizers and the helper every target of this project uses.

add_compile_options(-Wall -Wextra -Werror)
# GCC 12 reports false -Wrestrict overlaps inside std::string at -O3
# (GCC bug 105329); the Release build would fail on correct code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(WB_SANITIZE STREQUAL "address")
  set(WB_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(WB_SANITIZE STREQUAL "thread")
  set(WB_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT WB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "WB_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(WB_SANITIZER_FLAGS)
  add_compile_options(${WB_SANITIZER_FLAGS})
  add_link_options(${WB_SANITIZER_FLAGS})
endif()

# wb_library(<name> SOURCES ...): a static library of one subsystem folder,
# included as <folder>/<header>.h from the source root.
function(wb_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Folders join the build once they hold a CMakeLists.txt.
macro(wb_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
