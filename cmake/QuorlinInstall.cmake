# Install layout:
#   PREFIX/lib/quorlin/   the application folder: program, settings file,
#                         plugins and the sample glossaries
#   PREFIX/bin/           the quorlin launcher and quorlin-glossary
#   PREFIX/share/...      desktop entry, AppStream metainfo, icons, man page
include(GNUInstallDirs)
set(QUORLIN_INSTALL_APPDIR "lib/quorlin")

if(TARGET quorlin)
  install(TARGETS quorlin RUNTIME DESTINATION "${QUORLIN_INSTALL_APPDIR}")
  # The launcher finds the application folder relative to itself, so the
  # same package works under any prefix (and under DESTDIR for tests).
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/packaging/quorlin-launcher" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME quorlin)
  # Installed copies are run by every user of the machine: the settings file
  # must be readable by them, so it goes in world-readable (0644).
  install(FILES "${QUORLIN_SETTINGS_FILE}" DESTINATION "${QUORLIN_INSTALL_APPDIR}"
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(DIRECTORY "${QUORLIN_APP_DIR}/" DESTINATION "${QUORLIN_INSTALL_APPDIR}"
          FILES_MATCHING PATTERN "*.dll"
          PATTERN "plugins" EXCLUDE)
  install(DIRECTORY "${QUORLIN_APP_DIR}/plugins/" DESTINATION "${QUORLIN_INSTALL_APPDIR}/plugins"
          OPTIONAL FILES_MATCHING PATTERN "*.so")
  install(FILES packaging/quorlin.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${QUORLIN_GENERATED_DIR}/example.quorlin.Quorlin.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES packaging/icons/quorlin.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  foreach(size 16 24 32 48 64 128 256)
    install(FILES packaging/icons/quorlin-${size}.png
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME quorlin.png)
  endforeach()
endif()
if(TARGET quorlin-glossary)
  install(TARGETS quorlin-glossary RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${QUORLIN_GENERATED_DIR}/man/quorlin-glossary.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_PACKAGE_NAME quorlin)
set(CPACK_PACKAGE_VENDOR "The Quorlin developers")
set(CPACK_PACKAGE_CONTACT "The Quorlin developers <quorlin@quorlin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop glossary of psychic and tarot terms")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
