# What `cmake --install` puts under the prefix: the headers that a host program needs, in
# include/fenwock/Interfaces/ and include/fenwock/Objects/, and in bin/ the component with all that
# it loads by name beside itself (the stand-ins, zstd.dll and rundll32.exe) and the stand-in host.
# On POSIX they all share the platform backend, a shared library beside them.
include(GNUInstallDirs)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/Interfaces ${PROJECT_SOURCE_DIR}/src/Objects
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fenwock
        FILES_MATCHING PATTERN "*.h")

set(fenwock_runtime fenwock-host Fenwock Brondel Drevin Glemtor Wendar Zolbin Pavik Tessik Quintar
                    Wextal Kalmuth Talvesk Nuvolt Hobrin)
if(WIN32)
  list(APPEND fenwock_runtime zstd)
else()
  list(APPEND fenwock_runtime rundll32 fenwock_platform)
  # In the build tree zstd.dll is a link to the system's library; the installed tree gets a copy.
  file(REAL_PATH ${zstd_LINK_LIBRARIES} zstd_library)
  install(FILES ${zstd_library} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zstd.dll)
endif()
install(TARGETS ${fenwock_runtime}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
