# quorlin_update_import (no Qt): the update import and the removal of
# killed writers' temporary files, shared by the program (through
# quorlin_update_core) and quorlin-glossary import. Included by the top
# level before the tool, so that it is there with or without Qt.
find_package(Threads REQUIRED)
set(_update_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(quorlin_update_import STATIC
  ${_update_dir}/UpdateImport.cpp
  ${_update_dir}/UpdateImport.h
  ${_update_dir}/StaleTemporaries.cpp
  ${_update_dir}/GlossaryFolder.h
)
target_include_directories(quorlin_update_import PUBLIC ${_update_dir})
target_link_libraries(quorlin_update_import PUBLIC quorlin_store quorlin_tasks quorlin_text Threads::Threads)
quorlin_warnings(quorlin_update_import)
