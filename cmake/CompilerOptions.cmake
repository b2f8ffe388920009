set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

add_compile_options(-Wall -Wextra -Wconversion -Wshadow -Wno-missing-field-initializers)
# clang's -Wconversion also takes in what GCC's leaves to -Wsign-conversion.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-sign-conversion)
endif()
if(FENWOCK_WERROR)
  add_compile_options(-Werror)
endif()

# Log lines name their source file; keep the builder's folders out of them.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/src/=)

if(NOT WIN32)
  add_compile_options(-fno-semantic-interposition)
endif()

if(FENWOCK_SANITIZE)
  # The vptr check compares type records by address, and every library has its own.
  add_compile_options(-fsanitize=${FENWOCK_SANITIZE} -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${FENWOCK_SANITIZE})
endif()

# Coverage for the fuzzer in all code; only the fuzz targets link its driver.
if(FENWOCK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
