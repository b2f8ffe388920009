find_package(Threads REQUIRED)

if(WIN32)
  include(cmake/WindowsDependencies.cmake)
  return()
endif()

find_package(ZLIB REQUIRED)
find_package(CLI11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(zstd REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(lz4 REQUIRED IMPORTED_TARGET liblz4)
add_library(zstd::zstd ALIAS PkgConfig::zstd)
add_library(lz4::lz4 ALIAS PkgConfig::lz4)

# The copy of zstd that is loaded by name at run time.
file(MAKE_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
file(CREATE_LINK ${zstd_LINK_LIBRARIES} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/zstd.dll SYMBOLIC)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()
