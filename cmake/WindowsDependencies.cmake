# What the Windows build links, built from source where the cross compiler's system has no
# library of its own: zstd and LZ4 from the folders that scripts/test-windows unpacks, GoogleTest
# from the sources that Debian ships. zlib is the cross compiler's static one, and CLI11 is
# header-only.
set(FENWOCK_ZSTD_SOURCE "" CACHE PATH "The unpacked zstd sources")
set(FENWOCK_LZ4_SOURCE "" CACHE PATH "The unpacked LZ4 sources")
set(FENWOCK_GTEST_SOURCE /usr/src/googletest CACHE PATH "The GoogleTest sources")
foreach(source IN ITEMS FENWOCK_ZSTD_SOURCE FENWOCK_LZ4_SOURCE)
  if(NOT IS_DIRECTORY "${${source}}")
    message(FATAL_ERROR "${source} has to name the unpacked sources (scripts/test-windows does)")
  endif()
endforeach()

enable_language(C)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The compiler warnings of this project are not those of the libraries.
get_directory_property(project_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")

# zstd's objects go into the static library for the code that calls it, into the component, which
# exports its public API, and into the "zstd.dll" that is loaded by name.
set(zstd_lib ${FENWOCK_ZSTD_SOURCE}/lib)
file(GLOB zstd_sources ${zstd_lib}/common/*.c ${zstd_lib}/compress/*.c ${zstd_lib}/decompress/*.c
                       ${zstd_lib}/dictBuilder/*.c)
add_library(fenwock_zstd_objects OBJECT ${zstd_sources})
target_compile_definitions(fenwock_zstd_objects PRIVATE ZSTD_DISABLE_ASM ZSTD_DLL_EXPORT=1)
target_include_directories(fenwock_zstd_objects INTERFACE ${zstd_lib})
add_library(fenwock_zstd STATIC $<TARGET_OBJECTS:fenwock_zstd_objects>)
target_include_directories(fenwock_zstd PUBLIC ${zstd_lib})
add_library(zstd::zstd ALIAS fenwock_zstd)
add_library(zstd SHARED $<TARGET_OBJECTS:fenwock_zstd_objects>)
set_target_properties(zstd PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

add_library(fenwock_lz4 STATIC ${FENWOCK_LZ4_SOURCE}/lib/lz4.c)
target_include_directories(fenwock_lz4 PUBLIC ${FENWOCK_LZ4_SOURCE}/lib)
add_library(lz4::lz4 ALIAS fenwock_lz4)

if(BUILD_TESTING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own build names its targets GTest::gtest, GTest::gmock and GTest::gtest_main.
  add_subdirectory(${FENWOCK_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_options}")

# The host's header-only command-line parser, from the build machine, without the rest of its
# headers.
find_path(cli11_include CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(cli11_shadow ${PROJECT_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${cli11_shadow})
file(CREATE_LINK ${cli11_include}/CLI ${cli11_shadow}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${cli11_shadow})
