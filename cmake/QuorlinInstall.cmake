# Install layout (FHS):
#   PREFIX/lib/quorlin/     the program, its plugins and the install marker
#                           (the marker makes the copy installed; see
#                           src/settings/InstallLayout.h)
#   PREFIX/share/quorlin/   the sample glossaries (architecture-independent)
#   /etc/quorlin/           the settings file quorlin.conf, a configuration
#                           file of the package (PREFIX/etc/quorlin for any
#                           prefix but /usr)
#   PREFIX/bin/             the quorlin launcher and quorlin-glossary
#   PREFIX/share/...        desktop entry, AppStream metainfo, icons, man
#                           pages, copyright and changelog
include(GNUInstallDirs)
set(QUORLIN_INSTALL_APPDIR "lib/quorlin")
set(QUORLIN_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/quorlin")
set(QUORLIN_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/quorlin")
set(QUORLIN_INSTALL_MARKER "installed-layout.conf")

if(TARGET quorlin)
  install(TARGETS quorlin RUNTIME DESTINATION "${QUORLIN_INSTALL_APPDIR}")
  # The launcher finds the application folder relative to itself, so the
  # same package works under any prefix (and under DESTDIR for tests).
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/packaging/quorlin-launcher" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME quorlin)
  if(TARGET quorlin_websearch)
    install(TARGETS quorlin_websearch LIBRARY DESTINATION "${QUORLIN_INSTALL_APPDIR}/plugins")
  endif()
  get_property(_samples GLOBAL PROPERTY QUORLIN_SAMPLE_GLOSSARIES)
  install(FILES ${_samples} DESTINATION "${QUORLIN_INSTALL_DATADIR}")
  # The settings file and the marker: their places depend on the prefix the
  # install is made for, which is known only when it runs.
  configure_file("${CMAKE_CURRENT_LIST_DIR}/QuorlinInstallLayout.cmake.in"
                 "${CMAKE_BINARY_DIR}/install/QuorlinInstallLayout.cmake" @ONLY)
  install(SCRIPT "${CMAKE_BINARY_DIR}/install/QuorlinInstallLayout.cmake")
  install(FILES packaging/quorlin.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${QUORLIN_GENERATED_DIR}/example.quorlin.Quorlin.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES packaging/icons/quorlin.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  foreach(size 16 24 32 48 64 128 256)
    install(FILES packaging/icons/quorlin-${size}.png
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME quorlin.png)
  endforeach()
  install(FILES "${QUORLIN_GENERATED_DIR}/man/quorlin.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
if(TARGET quorlin-glossary)
  install(TARGETS quorlin-glossary RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${QUORLIN_GENERATED_DIR}/man/quorlin-glossary.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
install(FILES packaging/copyright DESTINATION "${QUORLIN_INSTALL_DOCDIR}")
install(FILES "${QUORLIN_GENERATED_DIR}/changelog.gz" DESTINATION "${QUORLIN_INSTALL_DOCDIR}")

set(CPACK_PACKAGE_NAME quorlin)
set(CPACK_PACKAGE_VENDOR "The Quorlin developers")
set(CPACK_PACKAGE_CONTACT "The Quorlin developers <quorlin@quorlin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "glossary of psychic and tarot terms")
set(CPACK_PACKAGE_DESCRIPTION
"Quorlin is a desktop glossary of psychic, tarot, astrology and numerology
terms. Pick a glossary or all of them, type a keyword or pick a term, and
the term's definition page opens in a browser inside the main window.

Terms can be searched by prefix or by any piece of the word, a keyword can
be handed to a web search, and update files merge new terms into the
glossaries. The package also holds quorlin-glossary, a command-line tool
that creates, fills, inspects and dumps glossary files.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR, so that the prefix the install script sees is /usr
# and the settings file lands in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads or starts at run time without linking it, so the
# dependency scan cannot see it: Qt's SVG icon engine (the application icon
# and the toolbar images are SVG), the X11 platform plugin (in libqt6gui6 on
# Debian 12) and the browser engine's helper process.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libqt6gui6, libqt6webenginecore6-bin")
# The default browser takes the pages the program hands on (xdg-open); the
# Wayland platform plugin lets it run natively in a Wayland session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/install/conffiles")
file(WRITE "${CMAKE_BINARY_DIR}/install/conffiles" "/etc/quorlin/${QUORLIN_SETTINGS_FILE_NAME}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
# The archive's own times (its members' and the control files') are
# SOURCE_DATE_EPOCH too, so that two builds give the same .deb byte for byte.
if(NOT QUORLIN_SOURCE_DATE_EPOCH STREQUAL "")
  file(WRITE "${CMAKE_BINARY_DIR}/install/CPackProjectConfig.cmake"
"if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} \"${QUORLIN_SOURCE_DATE_EPOCH}\")
endif()
")
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/install/CPackProjectConfig.cmake")
endif()
include(CPack)
