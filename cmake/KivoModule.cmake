# Helpers every module's CMakeLists.txt uses.
#
#   kivo_module(<Target> SOURCES a.cpp b.cpp DEPS <targets...> [PRIVATE_DEPS <targets...>])
#     A static library whose headers are included as "<Module>/File.hpp": every group folder of
#     Sources/ (and Tools/) is an include root, and Sources/ itself for "Platform/<Module>/File.hpp".
#   kivo_test(<Target> [RUNS_SERVER] SOURCES ... DEPS ...)
#     A GoogleTest executable linked with the shared test main (isolated HOME/XDG per process), run
#     by kivo-test-reaper, which ends every process the test leaves behind; RUNS_SERVER makes it
#     depend on the kivo-acp executable it starts.
#   kivo_benchmark(<Target> SOURCES ... DEPS ...)
#   kivo_lay_out_release_link(<executable>)
#     Lays out a program's release link so that its start touches little of its text (below).
#   kivo_resource_bundle(<BundleName> <folder>)
#     Declares a module's resource folder (string tables and the like);
#     kivo_copy_resource_bundles(<executable>) then keeps a copy of every declared folder, named
#     <BundleName>, beside that executable, where KivoLocalization::bundleBesideExecutable finds it.

set(KIVO_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/Sources")
set(KIVO_INCLUDE_ROOTS "${KIVO_SOURCE_ROOT}")
foreach(group IN ITEMS Kernel Kits Contracts UI Features Hosts)
  list(APPEND KIVO_INCLUDE_ROOTS "${KIVO_SOURCE_ROOT}/${group}")
endforeach()
list(APPEND KIVO_INCLUDE_ROOTS "${PROJECT_SOURCE_DIR}/Tools")

# The project's presets and CI turn warnings into errors; a plain configuration (another compiler
# version, other flags) only shows them, so that a new warning does not stop a user's build.
option(KIVO_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's own code as errors" OFF)
set(KIVO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(KIVO_WARNINGS_AS_ERRORS)
  list(APPEND KIVO_WARNINGS -Werror)
endif()
# GCC 12 at -O2 and above reports -Wrestrict on std::string's own inlined copies and
# -Wmaybe-uninitialized inside std::variant and std::optional moves: false positives in libstdc++'s
# inlined code, not findings in ours (clang builds keep both checks).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KIVO_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()

function(kivo_apply_warnings target)
  target_compile_options(${target} PRIVATE ${KIVO_WARNINGS})
endfunction()

# kivo_lay_out_release_link(<executable>)
#   Release links with ld.lld: sections nothing reaches are left out, identical functions whose
#   address nobody takes are folded, and the functions the program's start runs come first, next to
#   each other (start-order-<compiler>.txt beside the target's CMakeLists.txt, one list per compiler
#   since their local and cloned functions have other names; written by scripts/start-order), so
#   that a start faults in a small part of the text instead of nearly all of it. A symbol of the
#   list that no longer exists is ignored, and a compiler without a list gets the rest of the layout
#   only, so a stale or missing list costs memory, never the link.
function(kivo_lay_out_release_link target)
  if(NOT KIVO_LLD AND NOT KIVO_LLD_PLAIN)
    return()
  endif()
  target_link_options(${target} PRIVATE "$<$<CONFIG:Release>:LINKER:--gc-sections;LINKER:--icf=safe>")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(start_order "${CMAKE_CURRENT_SOURCE_DIR}/start-order-gcc.txt")
  else()
    set(start_order "${CMAKE_CURRENT_SOURCE_DIR}/start-order-clang.txt")
  endif()
  if(EXISTS "${start_order}")
    target_link_options(${target} PRIVATE
      "$<$<CONFIG:Release>:LINKER:--symbol-ordering-file=${start_order};LINKER:--no-warn-symbol-ordering>")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${start_order}")
  endif()
  # The relative relocations packed as bitmaps (DT_RELR; glibc 2.36 reads them): the loader touches
  # a few KiB at start instead of a relocation entry per pointer. Where the linker supports it.
  include(CheckLinkerFlag)
  # The check links with the linker chosen above; an older ld.lld only warns of an unknown -z value,
  # so warnings count as failures.
  get_directory_property(link_choice LINK_OPTIONS)
  list(JOIN link_choice " " CMAKE_REQUIRED_FLAGS)
  check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs" KIVO_LD_PACKS_RELR)
  unset(CMAKE_REQUIRED_FLAGS)
  if(KIVO_LD_PACKS_RELR)
    target_link_options(${target} PRIVATE "$<$<CONFIG:Release>:LINKER:-z,pack-relative-relocs>")
  endif()
endfunction()

# Developers sharing one work tree can configure with -DKIVO_SKIP_INCOMPLETE_MODULES=ON to leave out
# modules whose listed sources do not exist yet (a module someone is still writing).
option(KIVO_SKIP_INCOMPLETE_MODULES "Skip modules and tests whose sources are missing" OFF)

function(kivo_sources_missing out)
  set(missing FALSE)
  foreach(source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
    endif()
    if(NOT EXISTS "${source}")
      set(missing TRUE)
    endif()
  endforeach()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

function(kivo_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  kivo_sources_missing(missing ${ARG_SOURCES})
  if(missing AND KIVO_SKIP_INCOMPLETE_MODULES)
    message(STATUS "skipping incomplete module ${target}")
    return()
  endif()
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${KIVO_INCLUDE_ROOTS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kivo_apply_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${KIVO_INCLUDE_ROOTS})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test targets build faster with the test support's precompiled header (GoogleTest, GoogleMock, JSON and
# the standard headers every test file includes) and as unity builds of a few files at a time. A test
# whose files define the same name in their anonymous namespaces goes into KIVO_TEST_UNITY_EXCLUDE
# (set before the tests are added) until the names are told apart.
option(KIVO_TEST_PCH "Build test targets with the shared precompiled header" ON)
option(KIVO_TEST_UNITY "Build test targets as unity builds" ON)
set(KIVO_TEST_UNITY_BATCH 4 CACHE STRING "Test files per unity source")

function(kivo_speed_up_test_build target)
  if(KIVO_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM KivoTestSupport)
  endif()
  if(KIVO_TEST_UNITY AND NOT target IN_LIST KIVO_TEST_UNITY_EXCLUDE)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIVO_TEST_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes the test files a unity source includes for headers and warns about their
      # anonymous-namespace fixtures as if a header defined them.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(kivo_test target)
  cmake_parse_arguments(ARG "RUNS_SERVER" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  kivo_sources_missing(missing ${ARG_SOURCES})
  if(KIVO_SKIP_INCOMPLETE_MODULES)
    foreach(dep IN LISTS ARG_DEPS)
      if(NOT TARGET ${dep} AND NOT dep MATCHES "::")
        set(missing TRUE)
      endif()
    endforeach()
    if(missing)
      message(STATUS "skipping incomplete test ${target}")
      return()
    endif()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE KivoTestSupport ${ARG_DEPS})
  kivo_apply_warnings(${target})
  kivo_speed_up_test_build(${target})
  if(ARG_RUNS_SERVER)
    add_dependencies(${target} kivo-acp)
  endif()
  add_dependencies(${target} kivo-test-reaper)
  add_test(NAME ${target} COMMAND kivo-test-reaper $<TARGET_FILE:${target}>)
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

# Adds every immediate subdirectory of `dir` that has a CMakeLists.txt, in name order, but those
# named after EXCEPT.
function(kivo_add_subdirectories dir)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCEPT)
      continue()
    endif()
    if(IS_DIRECTORY "${dir}/${child}" AND EXISTS "${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${dir}/${child}")
    endif()
  endforeach()
endfunction()

function(kivo_resource_bundle name folder)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  endif()
  set_property(GLOBAL APPEND PROPERTY KIVO_RESOURCE_BUNDLES "${name}")
  set_property(GLOBAL PROPERTY "KIVO_RESOURCE_BUNDLE_${name}" "${folder}")
endfunction()

# Copies again whenever a file of a bundle changes (a new file needs a configure run).
function(kivo_copy_resource_bundles target)
  get_property(bundles GLOBAL PROPERTY KIVO_RESOURCE_BUNDLES)
  foreach(name IN LISTS bundles)
    get_property(folder GLOBAL PROPERTY "KIVO_RESOURCE_BUNDLE_${name}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}-${name}.stamp")
    add_custom_command(OUTPUT "${stamp}"
                       COMMAND "${CMAKE_COMMAND}" -E rm -rf "$<TARGET_FILE_DIR:${target}>/${name}"
                       COMMAND "${CMAKE_COMMAND}" -E copy_directory "${folder}" "$<TARGET_FILE_DIR:${target}>/${name}"
                       COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
                       DEPENDS ${files}
                       VERBATIM)
    add_custom_target("${target}-${name}" DEPENDS "${stamp}")
    add_dependencies(${target} "${target}-${name}")
  endforeach()
endfunction()
