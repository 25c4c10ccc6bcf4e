# Reproducible builds: two builds of the same sources, in any two folders,
# make the same files.
#  - SOURCE_DATE_EPOCH (from the environment, else the last commit's time)
#    is the only time a build writes: the glossary files build-set makes
#    carry it as their creation date.
#  - Resources are compiled without file times (rcc format version 1).
#  - In the optimised builds without debug information (the package's), the
#    source and build folders are mapped away in everything the compiler
#    writes (__FILE__, the symbols that strip leaves). The debug builds keep
#    them, for the debugger.
#  - Man pages and the changelog carry the release date and are compressed
#    without name or time (QuorlinVersion.cmake).
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(QUORLIN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(QUORLIN_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE QUORLIN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _git_status ERROR_QUIET)
    if(NOT _git_status EQUAL 0)
      set(QUORLIN_SOURCE_DATE_EPOCH "")
    endif()
  endif()
endif()
if(NOT QUORLIN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No SOURCE_DATE_EPOCH and no commit time: generated glossaries carry the build time")
  set(QUORLIN_SOURCE_DATE_EPOCH "")
endif()

set(QUORLIN_RCC_OPTIONS --format-version 1)

add_compile_options("$<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=;-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
