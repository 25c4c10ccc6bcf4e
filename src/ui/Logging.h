#pragma once
// The program's log categories, one per subsystem. Every failure a handler
// skips leaves one warning line in its category. All of them are off unless
// QT_LOGGING_RULES turns them on (for example QT_LOGGING_RULES="quorlin.*=true").
//
//   quorlin.store   a glossary file that the store could not open, read or write (logged by its callers)
//   quorlin.lookup  the term index, the display and search decisions, the web-search hand-off
//   quorlin.update  the dictionary update
//   quorlin.viewer  the definition viewer and its browser
//   quorlin.links   site links, the farewell screen, the connection check
//   quorlin.shell   the main window and the start-up
//   quorlin.userdata the history, the favourites and the remembered settings: files set aside, writes that failed
#include <QLoggingCategory>

namespace quorlin::log {
Q_DECLARE_LOGGING_CATEGORY(store)
Q_DECLARE_LOGGING_CATEGORY(lookup)
Q_DECLARE_LOGGING_CATEGORY(update)
Q_DECLARE_LOGGING_CATEGORY(viewer)
Q_DECLARE_LOGGING_CATEGORY(links)
Q_DECLARE_LOGGING_CATEGORY(shell)
Q_DECLARE_LOGGING_CATEGORY(userdata)
} // namespace quorlin::log
