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

# The release date as a Debian changelog wants it: "Fri, 18 Dec 2026 00:00:00 +0000".
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${QUORLIN_RELEASE_DATE}")
set(_y ${CMAKE_MATCH_1})
math(EXPR _m "${CMAKE_MATCH_2}")
math(EXPR _d "${CMAKE_MATCH_3}")
if(_m LESS 3)
  math(EXPR _m "${_m} + 12")
  math(EXPR _y "${_y} - 1")
endif()
# Zeller's congruence: 0 Saturday, 1 Sunday, ... 6 Friday.
math(EXPR _wd "(${_d} + (13 * (${_m} + 1)) / 5 + ${_y} % 100 + (${_y} % 100) / 4 + (${_y} / 100) / 4 + 5 * (${_y} / 100)) % 7")
set(_weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET _weekdays ${_wd} _weekday)
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${QUORLIN_RELEASE_DATE}")
math(EXPR _mi "${CMAKE_MATCH_2} - 1")
list(GET _months ${_mi} _month_long)
string(SUBSTRING "${_month_long}" 0 3 _month_short)
set(QUORLIN_RELEASE_RFC2822 "${_weekday}, ${CMAKE_MATCH_3} ${_month_short} ${CMAKE_MATCH_1} 00:00:00 +0000")
configure_file("${CMAKE_SOURCE_DIR}/packaging/changelog.in" "${QUORLIN_GENERATED_DIR}/changelog" @ONLY)

# Man pages and the changelog go in compressed, as Debian has them
# (gzip -9n: no name, no time stamp, the same bytes every build).
set(QUORLIN_COMPRESSED_DOCS "")
foreach(_doc IN LISTS QUORLIN_MAN_PAGES ITEMS changelog)
  if(_doc STREQUAL "changelog")
    set(_in "${QUORLIN_GENERATED_DIR}/changelog")
  else()
    set(_in "${QUORLIN_GENERATED_DIR}/man/${_doc}")
  endif()
  add_custom_command(OUTPUT "${_in}.gz"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$1.gz\"" sh "${_in}"
    DEPENDS "${_in}"
    COMMENT "Compressing ${_doc}"
    VERBATIM)
  list(APPEND QUORLIN_COMPRESSED_DOCS "${_in}.gz")
endforeach()
add_custom_target(quorlin_compressed_docs ALL DEPENDS ${QUORLIN_COMPRESSED_DOCS})
