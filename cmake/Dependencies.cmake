# Third-party libraries, all from Debian 12 packages (installed by scripts/setup).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Boost 1.81 lives beside the distribution default (1.74); ask for it by version.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)

find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
# Modules that use ICU link ICU::uc and ICU::i18n, defined here ahead of FindICU (which then leaves
# them to us). A program whose target property KIVO_STATIC_ICU is on links, in its release build,
# Debian's static archives of both (and of the data library) in their place, so that it carries only
# the ICU code it calls: the shared libraries cost 1.6 MiB of resident memory at start even when
# nothing is called, mostly their relocations and symbol tables read while binding them.
add_library(ICU::uc INTERFACE IMPORTED)
add_library(ICU::i18n INTERFACE IMPORTED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
get_filename_component(_kivo_icu_directory "${ICU_UC_LIBRARY}" DIRECTORY)
set(_kivo_icu_archives
    "${_kivo_icu_directory}/libicui18n.a" "${_kivo_icu_directory}/libicuuc.a" "${_kivo_icu_directory}/libicudata.a")
set(_kivo_static_icu "$<AND:$<CONFIG:Release>,$<BOOL:$<TARGET_PROPERTY:KIVO_STATIC_ICU>>>")
foreach(_kivo_archive IN LISTS _kivo_icu_archives)
  if(NOT EXISTS "${_kivo_archive}")
    set(_kivo_static_icu 0)
  endif()
endforeach()
foreach(_kivo_component uc i18n)
  string(TOUPPER "${_kivo_component}" _kivo_upper)
  set_target_properties(ICU::${_kivo_component} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ICU_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES
      "$<${_kivo_static_icu}:${_kivo_icu_archives};${CMAKE_DL_LIBS};Threads::Threads>;$<$<NOT:${_kivo_static_icu}>:${ICU_${_kivo_upper}_LIBRARY}>")
endforeach()
find_package(SQLite3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
# simdjson reads the events of vendor streams (one small JSON document each) on the hot path.
find_package(simdjson REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist++-2.0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

if(KIVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KIVO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
