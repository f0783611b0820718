# Third-party libraries, all from Debian 12 packages (installed by scripts/setup).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Boost 1.81 lives beside the distribution default (1.74); ask for it by version.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)

find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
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
