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

# wb_include_root(<var> <folder>): sets <var> to an include root in the build
# tree that holds only <folder> of the source tree (a link to it), so that
# code is included as <folder>/<header>.h without the rest of the source
# root coming into view.
function(wb_include_root var folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# wb_library(<name> [FOLDER <folder>] SOURCES ...): a static library of one
# layer. It exports the include root of its own folder only; the folders of
# the libraries it links come with them. So a library sees itself and the
# layers below it, and an include of a higher layer fails to compile. A
# library without FOLDER builds on the folder of one it links (app on
# app_core, which share app/).
function(wb_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_FOLDER)
    wb_include_root(root ${ARG_FOLDER})
    target_include_directories(${name} PUBLIC ${root})
  endif()
endfunction()

# Folders join the build once they hold a CMakeLists.txt.
macro(wb_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
