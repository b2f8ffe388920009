# fenwock_add_library(<name> SOURCES <file>... [LINK <target>...])
# The static library of one folder.
function(fenwock_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_library(${name} STATIC ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC ${arg_LINK})
endfunction()

# fenwock_add_module(<name> SOURCES <file>... EXPORTS <symbol>... [LINK <target>...])
# A shared library that is loaded by name and exports the given symbols and nothing else.
function(fenwock_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;EXPORTS;LINK")
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  # Siblings are looked for by their name with ".dll", on every system.
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")

  if(WIN32)
    list(JOIN arg_EXPORTS "\n" symbols)
    file(CONFIGURE OUTPUT ${name}.def CONTENT "EXPORTS\n${symbols}\n")
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  else()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
    file(CONFIGURE OUTPUT ${script} CONTENT "{ global: ${arg_EXPORTS}; local: *; };\n")
    target_link_options(${name} PRIVATE LINKER:--version-script=${script})
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${script})
  endif()
endfunction()
