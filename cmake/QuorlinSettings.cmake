# Build settings: the addresses are written into one file beside the
# executable (installed: /etc/quorlin/quorlin.conf, which an admin may edit),
# read once at start by the program and by quorlin-glossary. The glossaries'
# password is built into both programs (src/settings, BuiltInSettings.cpp.in)
# and is not in that file. Nothing of this is a literal in the C++ sources.
set(QUORLIN_MAKER_HOST "www.quorlin.example" CACHE STRING "Host of the maker's web site")
set(QUORLIN_SEARCH_ENGINE "http://www.google.com" CACHE STRING "Search engine home address (scheme and host, no slash)")
set(QUORLIN_WEBSEARCH_CLIENT_ID "pub-0000000000000000" CACHE STRING "Publisher account id for the web-search form")
set(QUORLIN_VIEWER_DEFAULT_ADDRESS "http://${QUORLIN_MAKER_HOST}" CACHE STRING "Address the viewer opens when it has nothing else")
set(QUORLIN_SITE_PAGE_BASE "http://${QUORLIN_MAKER_HOST}/quorlin/ssd.php" CACHE STRING "The maker's page dispatcher")
set(QUORLIN_PRODUCT_PAGE_ADDRESS "http://${QUORLIN_MAKER_HOST}/quorlin/" CACHE STRING "The product's page on the maker's site")
set(QUORLIN_BROWSER_HOME_PAGE "" CACHE STRING "Viewer's Home page (empty: the viewer default address)")
set(QUORLIN_BROWSER_SEARCH_PAGE "" CACHE STRING "Viewer's Search page (empty: the search engine address)")
# The glossary files' password is one for every build: the shipped files
# and every per-user copy of them carry it, so no build or edited settings
# file can make them unreadable. A packager may set another one at configure
# time (18 letters and digits, as the shipped files use, up to 20 characters).
set(QUORLIN_COMMITTED_DATABASE_PASSWORD "qDUw1ZKNLd5WZuCAn6")
set(QUORLIN_DATABASE_PASSWORD "" CACHE STRING "Password of the glossary files (empty: the one committed with the sources)")
if(QUORLIN_DATABASE_PASSWORD STREQUAL "")
  set(QUORLIN_EFFECTIVE_PASSWORD "${QUORLIN_COMMITTED_DATABASE_PASSWORD}")
else()
  set(QUORLIN_EFFECTIVE_PASSWORD "${QUORLIN_DATABASE_PASSWORD}")
endif()
if(NOT QUORLIN_EFFECTIVE_PASSWORD MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "QUORLIN_DATABASE_PASSWORD must be letters and digits only")
endif()
string(LENGTH "${QUORLIN_EFFECTIVE_PASSWORD}" _pw_length)
if(_pw_length GREATER 20)
  message(FATAL_ERROR "QUORLIN_DATABASE_PASSWORD may have at most 20 characters, not ${_pw_length}")
endif()
unset(QUORLIN_GENERATED_PASSWORD CACHE)
if(QUORLIN_BROWSER_HOME_PAGE STREQUAL "")
  set(_home "${QUORLIN_VIEWER_DEFAULT_ADDRESS}")
else()
  set(_home "${QUORLIN_BROWSER_HOME_PAGE}")
endif()
if(QUORLIN_BROWSER_SEARCH_PAGE STREQUAL "")
  set(_search "${QUORLIN_SEARCH_ENGINE}")
else()
  set(_search "${QUORLIN_BROWSER_SEARCH_PAGE}")
endif()

set(QUORLIN_SETTINGS_FILE_NAME "quorlin.conf")
set(_settings_text
"# Quorlin settings: the addresses the program opens and hands on.
# The glossaries' password is built into the program; a DatabasePassword line
# here (as earlier versions wrote it) only helps re-protect glossary copies
# made under that earlier password.
ViewerDefaultAddress=${QUORLIN_VIEWER_DEFAULT_ADDRESS}
WebSearchSentinel=${QUORLIN_SEARCH_ENGINE}
WebSearchClientId=${QUORLIN_WEBSEARCH_CLIENT_ID}
SitePageBase=${QUORLIN_SITE_PAGE_BASE}
ProductPageAddress=${QUORLIN_PRODUCT_PAGE_ADDRESS}
BrowserHomePage=${_home}
BrowserSearchPage=${_search}
")
set(QUORLIN_SETTINGS_FILE "${CMAKE_BINARY_DIR}/app/${QUORLIN_SETTINGS_FILE_NAME}")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/app")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/settings.tmp" CONTENT "${_settings_text}" @ONLY)
file(COPY_FILE "${CMAKE_BINARY_DIR}/settings.tmp" "${QUORLIN_SETTINGS_FILE}" ONLY_IF_DIFFERENT)
file(REMOVE "${CMAKE_BINARY_DIR}/settings.tmp")
file(CHMOD "${QUORLIN_SETTINGS_FILE}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
