# Every outside dependency is a Debian 12 package; scripts/install-deps lists them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Widgets DBus Test Svg)
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET fuse3)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The daemons' word to the service manager (readiness, watchdog) when systemd starts them.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
if(VARNEX_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(VARNEX_BENCH)
    find_package(benchmark REQUIRED)
endif()
if(VARNEX_TESTS OR VARNEX_BENCH)
    # An independent cipher library: cross-checks in the tests and a peer in the benchmarks, never
    # linked into a program.
    pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
endif()
