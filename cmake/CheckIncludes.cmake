# Fails when an include under SOURCE_DIR points the wrong way:
#   cmake -DSOURCE_DIR=<src> -P CheckIncludes.cmake
#
# A folder includes only from itself and from the folders listed before it; the three mergers never
# include each other, nor do the two image libraries; the backends behind Platform/ are included
# only from Platform/, and no file outside Platform/ includes a system header of either platform.
# Nothing in src/ includes the stand-ins of suite/.

set(layers
  Interfaces
  Objects
  Platform
  Utility
  crypto
  Compression
  Include
  Fenwock/mergecommonlib
  ExchangeBackup/ImageProc
  FileBackup/mod.Glemtor
  Fenwock/Database
  Fenwock/FileImage
  Fenwock/TorvelFenwockLib
  Fenwock/Fenwock)
set(siblings  # each a group of folders that never include each other
  "ExchangeBackup/ImageProc|FileBackup/mod.Glemtor"
  "Fenwock/Database|Fenwock/FileImage|Fenwock/TorvelFenwockLib")
set(system_header
  "<(windows|win[a-z0-9]*|shellapi|wtsapi32|unistd|fcntl|dlfcn|dirent|spawn|pthread|signal|termios|poll|sys/[^>]*)\\.h>")

# The index in `layers` of the folder that holds PATH (relative to SOURCE_DIR), or -1.
function(layer_of path out)
  set(found -1)
  set(index 0)
  foreach(layer IN LISTS layers)
    if(path MATCHES "^${layer}/")
      set(found ${index})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(are_siblings first second out)
  set(result FALSE)
  foreach(group IN LISTS siblings)
    if(NOT first STREQUAL second AND first MATCHES "^(${group})$" AND second MATCHES "^(${group})$")
      set(result TRUE)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "No sources below ${SOURCE_DIR}")
endif()
set(faults "")
foreach(source IN LISTS sources)
  layer_of("${source}" own)
  if(own EQUAL -1)
    list(APPEND faults "${source}: lies in no folder of the layers")
    continue()
  endif()
  list(GET layers ${own} own_layer)
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      layer_of("${target}" other)
      if(other EQUAL -1)
        list(APPEND faults "${source}: \"${target}\" lies in no folder of the layers")
        continue()
      endif()
      list(GET layers ${other} other_layer)
      are_siblings("${own_layer}" "${other_layer}" siblings_found)
      if(other GREATER own)
        list(APPEND faults "${source}: \"${target}\" lies below ${own_layer}")
      elseif(siblings_found)
        list(APPEND faults "${source}: \"${target}\" belongs to a sibling of ${own_layer}")
      elseif(target MATCHES "^Platform/(Posix|Windows)/" AND NOT own_layer STREQUAL "Platform")
        list(APPEND faults "${source}: \"${target}\" is a backend behind Platform/")
      endif()
    elseif(line MATCHES "${system_header}" AND NOT own_layer STREQUAL "Platform")
      list(APPEND faults "${source}: ${CMAKE_MATCH_0} is a system header of one platform")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that point the wrong way:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files include only the way the layers allow")
