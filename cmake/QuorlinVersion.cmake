# The one version of the program, from project(VERSION): a generated header
# (QuorlinVersion.h, target quorlin_version) for the sources, and the same
# numbers configured into the man pages, the metainfo and the package.
set(QUORLIN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(QUORLIN_RELEASE_DATE "2026-12-18" CACHE STRING "Release date of this version (YYYY-MM-DD)")
configure_file("${CMAKE_CURRENT_LIST_DIR}/QuorlinVersion.h.in" "${QUORLIN_GENERATED_DIR}/QuorlinVersion.h" @ONLY)
add_library(quorlin_version INTERFACE)
target_include_directories(quorlin_version INTERFACE "${QUORLIN_GENERATED_DIR}")

if(NOT QUORLIN_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-[0-9][0-9]$")
  message(FATAL_ERROR "QUORLIN_RELEASE_DATE must read YYYY-MM-DD, not '${QUORLIN_RELEASE_DATE}'")
endif()
set(_months January February March April May June July August September October November December)
math(EXPR _month "${CMAKE_MATCH_2} - 1")
list(GET _months ${_month} _month_name)
set(QUORLIN_RELEASE_MONTH "${_month_name} ${CMAKE_MATCH_1}")

# The man pages and the AppStream metainfo carry the version and release date.
set(QUORLIN_MAN_PAGES quorlin-glossary.1)
if(QUORLIN_BUILD_GUI)
  list(APPEND QUORLIN_MAN_PAGES quorlin.1)
endif()
foreach(_page IN LISTS QUORLIN_MAN_PAGES)
  if(EXISTS "${CMAKE_SOURCE_DIR}/docs/${_page}.in")
    configure_file("${CMAKE_SOURCE_DIR}/docs/${_page}.in" "${QUORLIN_GENERATED_DIR}/man/${_page}" @ONLY)
  endif()
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/packaging/example.quorlin.Quorlin.metainfo.xml.in"
               "${QUORLIN_GENERATED_DIR}/example.quorlin.Quorlin.metainfo.xml" @ONLY)
