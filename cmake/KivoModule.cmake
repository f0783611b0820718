# Helpers every module's CMakeLists.txt uses.
#
#   kivo_module(<Target> SOURCES a.cpp b.cpp DEPS <targets...> [PRIVATE_DEPS <targets...>])
#     A static library whose headers are included as "<Module>/File.hpp" from the Sources/ root.
#   kivo_test(<Target> SOURCES ... DEPS ...)
#     A GoogleTest executable linked with the shared test main (isolated HOME/XDG per process).
#   kivo_benchmark(<Target> SOURCES ... DEPS ...)

set(KIVO_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/Sources")

set(KIVO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(kivo_apply_warnings target)
  target_compile_options(${target} PRIVATE ${KIVO_WARNINGS})
endfunction()

function(kivo_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${KIVO_SOURCE_ROOT}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kivo_apply_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${KIVO_SOURCE_ROOT}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(kivo_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE KivoTestSupport ${ARG_DEPS})
  kivo_apply_warnings(${target})
  add_test(NAME ${target} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

function(kivo_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE benchmark::benchmark ${ARG_DEPS})
  kivo_apply_warnings(${target})
endfunction()

# Adds every immediate subdirectory of `dir` that has a CMakeLists.txt, in name order.
function(kivo_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${dir}/${child}" AND EXISTS "${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${dir}/${child}")
    endif()
  endforeach()
endfunction()
